#include "import/Bookmarks.h"

#include "check/UpdateLog.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

namespace {
// The longest first line read: the document type line is far shorter.
constexpr qint64 PieceLength = 32767;

// UTF-8 bytes cut to at most `limit`, not inside a character.
QByteArrayView CutUtf8(QByteArrayView bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype cut = limit;
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.first(cut);
}

// The link whose address starts at `begin` of `piece`, which ends where the next link of
// the line begins.
void AddAnchor(QByteArrayView piece, qsizetype begin, TImportRows &rows)
{
    const qsizetype close = piece.indexOf('"', begin);
    if (close < 0 || close - begin > MaxImportText)
        return;
    const QString address =
            ImportableAddress(QString::fromUtf8(piece.sliced(begin, close - begin)));
    if (address.isEmpty())
        return;
    const qsizetype nameStart = piece.indexOf(QByteArrayView("\">"), close);
    if (nameStart < 0)
        return;
    const qsizetype nameEnd = piece.indexOf(QByteArrayView("</A>"), nameStart + 2);
    if (nameEnd < 0)
        return;
    // Entities make a name shorter, never longer: the bytes cut first bound the work.
    const QByteArrayView name =
            CutUtf8(piece.sliced(nameStart + 2, nameEnd - nameStart - 2), MaxImportText * 6);
    rows.append({ImportableTitle(DecodeEntities(QString::fromUtf8(name))), address, true});
}

void AddLineAnchors(const QByteArray &line, TImportRows &rows)
{
    static const QByteArray anchor = QByteArrayLiteral("<A HREF=\"");
    qsizetype open = line.indexOf(anchor);
    while (open >= 0) {
        const qsizetype begin = open + anchor.size();
        const qsizetype next = line.indexOf(anchor, begin);
        AddAnchor(QByteArrayView(line).first(next < 0 ? line.size() : next), begin, rows);
        open = next;
    }
}
} // namespace

TBookmarksResult ReadBookmarksFile(const QString &fileName, TImportRows &rows,
                                   const TImportCancel *cancel)
{
    QFile file;
    if (OpenRegularFile(file, fileName, nullptr, QIODevice::ReadOnly | QIODevice::Text)
        != TOpenResult::Opened)
        return TBookmarksResult::CannotOpen;
    if (file.size() > MaxImportFile)
        return TBookmarksResult::TooLarge;
    const QByteArray first = file.readLine(PieceLength + 1);
    if (first.isEmpty())
        return TBookmarksResult::CannotRead;
    if (first != "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n")
        return TBookmarksResult::NotBookmarks;

    TImportRows found;
    qint64 total = first.size();
    // Whole lines, however long: the size of the file bounds them.
    while (total <= MaxImportFile) {
        if (Cancelled(cancel))
            return TBookmarksResult::Cancelled;
        const QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        total += line.size();
        AddLineAnchors(line, found);
    }
    rows = std::move(found);
    return TBookmarksResult::Ok;
}

QString BookmarksErrorText(TBookmarksResult result, const QString &fileName)
{
    switch (result) {
    case TBookmarksResult::CannotOpen:
        return QStringLiteral("Cannot open bookmarks file.");
    case TBookmarksResult::CannotRead:
        return QStringLiteral("Cannot read from bookmarks file.");
    case TBookmarksResult::NotBookmarks:
        return QStringLiteral("The file specified does not appear to be a bookmarks file.");
    case TBookmarksResult::TooLarge:
        return ImportFileTooLargeText(QFileInfo(fileName).size());
    case TBookmarksResult::Ok:
    case TBookmarksResult::Cancelled:
        break;
    }
    return {};
}
