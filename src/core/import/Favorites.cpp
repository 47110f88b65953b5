#include "import/Favorites.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

QString ReadShortcutURL(const QString &fileName)
{
    QFile file;
    if (OpenRegularFile(file, fileName, nullptr, QIODevice::ReadOnly | QIODevice::Text)
        != TOpenResult::Opened)
        return {};
    // Lines come in pieces of at most 1023 characters; a piece that starts a line anew
    // is what is looked at.
    for (;;) {
        const QByteArray piece = file.readLine(1024);
        if (piece.isEmpty())
            return {};
        if (piece.startsWith("URL=")) {
            QByteArray address = piece.mid(4);
            if (address.endsWith('\n'))
                address.chop(1);
            return QString::fromUtf8(address);
        }
    }
}

namespace {

// Returns the length of the shortcut extension of `name` (".url" or ".desktop", in any
// letter case), or 0.
int ShortcutSuffix(const QString &name)
{
    if (name.endsWith(QLatin1String(".url"), Qt::CaseInsensitive))
        return 4;
    if (name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return 8;
    return 0;
}

bool Walk(const QString &folder, TImportRows &rows, QSet<QString> &entered)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || entered.contains(canonical))
        return true; // already walked (a link back) or gone: nothing more here
    entered.insert(canonical);

    // Folders whatever their attributes; files that are hidden are left out.
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden
                                                            | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (!Walk(entry.filePath(), rows, entered))
                return false;
            continue;
        }
        if (name.startsWith(QLatin1Char('.')) || !entry.isFile())
            continue;
        const int suffix = ShortcutSuffix(name);
        if (suffix == 0)
            continue;
        const QString address = ImportableAddress(ReadShortcutURL(entry.filePath()));
        if (!address.isEmpty())
            rows.append({name.left(name.size() - suffix), address, true});
    }
    return true;
}

} // namespace

bool ImportFavorites(const QString &folder, TImportRows &rows)
{
    QSet<QString> entered;
    return Walk(folder, rows, entered);
}
