// An exported bookmarks file, and the same bytes as a Chromium profile's bookmarks (JSON):
// every row read is a web link without a fragment.

#include "FuzzSupport.h"

#include "check/AddressRules.h"
#include "import/Bookmarks.h"
#include "import/BrowserProfiles.h"

namespace {
void CheckRows(const TImportRows &rows)
{
    for (const TImportRow &row : rows) {
        FUZZ_CHECK(row.Checked);
        FUZZ_CHECK(StartsWithWebScheme(row.URL));
        FUZZ_CHECK(!row.URL.contains(QLatin1Char('#')));
        FUZZ_CHECK(ImportableAddress(row.URL) == row.URL);
        FUZZ_CHECK(row.Name.size() <= MaxImportText && row.URL.size() <= MaxImportText);
        FUZZ_CHECK(row.Folder.size() <= MaxFolderPath);
    }
}

void ReadAsChromium(const QByteArray &bytes)
{
    const QString fileName = Fuzz::WriteScratchFile(QStringLiteral("Bookmarks"), bytes);
    TImportRows rows;
    QString error;
    if (ReadChromiumBookmarks(fileName, rows, error))
        CheckRows(rows);
    else
        FUZZ_CHECK(!error.isEmpty() && rows.isEmpty());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ReadAsChromium(bytes);
    const QString fileName = Fuzz::WriteScratchFile(QStringLiteral("bookmarks.html"), bytes);
    TImportRows rows = {{QStringLiteral("before"), QStringLiteral("http://before.example/"), true}};
    const TBookmarksResult result = ReadBookmarksFile(fileName, rows);
    if (result != TBookmarksResult::Ok) {
        FUZZ_CHECK(rows.size() == 1);
        FUZZ_CHECK(!BookmarksErrorText(result).isEmpty());
        return 0;
    }
    // Each row stands for an anchor of its own (a carriage return may be dropped in reading).
    FUZZ_CHECK(rows.size() <= QByteArray(bytes).replace('\r', QByteArray()).count("<A HREF=\""));
    CheckRows(rows);
    return 0;
}
