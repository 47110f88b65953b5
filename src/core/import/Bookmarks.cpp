#include "import/Bookmarks.h"

#include "check/UpdateLog.h"
#include "platform/RegularFile.h"

#include <QFile>

namespace {
// The longest piece of a line read at once; the rest of a longer line is the next piece.
constexpr qint64 PieceLength = 32767;
} // namespace

TBookmarksResult ReadBookmarksFile(const QString &fileName, TImportRows &rows)
{
    QFile file;
    if (OpenRegularFile(file, fileName, nullptr, QIODevice::ReadOnly | QIODevice::Text)
        != TOpenResult::Opened)
        return TBookmarksResult::CannotOpen;
    const QByteArray first = file.readLine(PieceLength + 1);
    if (first.isEmpty())
        return TBookmarksResult::CannotRead;
    if (first != "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n")
        return TBookmarksResult::NotBookmarks;

    rows.clear();
    static const QByteArray anchor = QByteArrayLiteral("<A HREF=\"");
    for (;;) {
        const QByteArray line = file.readLine(PieceLength + 1);
        if (line.isEmpty())
            break;
        const qsizetype open = line.indexOf(anchor);
        if (open < 0)
            continue;
        const qsizetype begin = open + anchor.size();
        const qsizetype close = line.indexOf('"', begin);
        if (close < 0)
            continue;
        const QString address =
                ImportableAddress(QString::fromUtf8(line.constData() + begin, close - begin));
        if (address.isEmpty())
            continue;
        const qsizetype nameStart = line.indexOf("\">", close);
        if (nameStart < 0)
            continue;
        const qsizetype nameEnd = line.indexOf("</A>", nameStart + 2);
        if (nameEnd < 0)
            continue;
        const QString name = DecodeEntities(
                QString::fromUtf8(line.constData() + nameStart + 2, nameEnd - nameStart - 2));
        rows.append({name, address, true});
    }
    return TBookmarksResult::Ok;
}

QString BookmarksErrorText(TBookmarksResult result)
{
    switch (result) {
    case TBookmarksResult::CannotOpen:
        return QStringLiteral("Cannot open bookmarks file.");
    case TBookmarksResult::CannotRead:
        return QStringLiteral("Cannot read from bookmarks file.");
    case TBookmarksResult::NotBookmarks:
        return QStringLiteral("The file specified does not appear to be a bookmarks file.");
    case TBookmarksResult::Ok:
        break;
    }
    return {};
}
