// An Internet shortcut (.url or .desktop file), read alone and in a folder walk.

#include "FuzzSupport.h"

#include "check/AddressRules.h"
#include "import/Favorites.h"

// Written inside the folder that ImportFavorites walks, so the single row checked below is named
// after the file, without its extension.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString folder = Fuzz::ScratchFolder() + QStringLiteral("/Favorites");
    QDir().mkpath(folder);
    const QString fileName = Fuzz::WriteScratchFile(QStringLiteral("Favorites/Link.url"), bytes);
    const QString address = ReadShortcutURL(fileName);
    FUZZ_CHECK(address.size() <= 1024);
    FUZZ_CHECK(!address.contains(QLatin1Char('\n')));

    TImportRows rows;
    FUZZ_CHECK(ImportFavorites(folder, rows));
    const QString importable = ImportableAddress(address);
    // The walk gives a row exactly when the address read alone has an importable form; an empty
    // ImportableAddress means no row.
    FUZZ_CHECK(rows.size() == (importable.isEmpty() ? 0 : 1));
    if (!rows.isEmpty()) {
        FUZZ_CHECK(rows.first().Name == QStringLiteral("Link"));
        FUZZ_CHECK(rows.first().URL == importable);
        FUZZ_CHECK(StartsWithWebScheme(importable));
    }
    return 0;
}
