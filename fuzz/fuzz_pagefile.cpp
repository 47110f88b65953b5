// The page list file: the program's own load (which keeps a damaged file aside), the import
// preview, and an import into a list. A list that loads writes back to records that load to
// the same bytes again.

#include "FuzzSupport.h"

#include "common/Utils.h"
#include "import/ListFileRows.h"
#include "model/PageList.h"
#include "model/ValueStream.h"

#include <QDir>

namespace {
QByteArray Records(const TPageList &list)
{
    QByteArray data;
    TValueWriter writer(data);
    for (int i = 0; i < list.Count(); ++i)
        list.Items(i)->WriteTo(writer);
    return data;
}

// Removes the copies that a damaged list leaves beside itself.
void RemoveDamagedCopies()
{
    QDir dir(Fuzz::ScratchFolder());
    for (const QString &name : dir.entryList({QStringLiteral("*.damaged*")}, QDir::Files))
        dir.remove(name);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::AnswerMessages(MsgResult::No);
    SetPagesFileOption(Fuzz::ScratchFolder() + QStringLiteral("/WebPages.dat"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fileName = Fuzz::WriteScratchFile(QStringLiteral("WebPages.dat"), bytes);
    FUZZ_CHECK(fileName == PageListFileName());

    TImportRows rows;
    TListFileRead read;
    const bool rowsRead = ReadListFileRows(fileName, rows, read);
    FUZZ_CHECK(rowsRead == (read.Error.isEmpty() && !read.LaterFormat));

    TPageList list;
    const bool loaded = list.LoadPages(AskUser);
    RemoveDamagedCopies();
    if (!loaded || list.LaterVersionFound)
        return 0;
    // What the load takes, the preview shows too.
    FUZZ_CHECK(rowsRead);
    FUZZ_CHECK(rows.size() == list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        FUZZ_CHECK(rows.at(i).URL == list.Items(i)->URL);
        FUZZ_CHECK(list.Items(i)->Description.size() <= TWebPage::MaxDescription);
    }

    // Written back and read again, the records stay the same.
    const QByteArray written = Records(list);
    TValueReader reader(written);
    TPageList again;
    QByteArray rewritten;
    TValueWriter writer(rewritten);
    for (int i = 0; i < list.Count(); ++i) {
        TWebPage page;
        page.ReadFrom(reader, 1);
        FUZZ_CHECK(reader.Ok());
        page.WriteTo(writer);
    }
    FUZZ_CHECK(reader.Remaining() == 0);
    FUZZ_CHECK(rewritten == written);

    // The same file imported, every row ticked, over a list that holds a page.
    TPageList target;
    auto page = std::make_unique<TWebPage>();
    page->URL = QStringLiteral("http://kept.example/");
    target.Add(page.release());
    TListTransfer import;
    import.FileName = fileName;
    import.Overwrite = size % 2 == 0;
    import.Marks = QList<bool>(rows.size(), true);
    FUZZ_CHECK(target.LoadPages(AskUser, &import));
    FUZZ_CHECK(target.Count() == rows.size() + (import.Overwrite ? 0 : 1));
    return 0;
}
