#include "import/Bookmarks.h"

#include "check/UpdateLog.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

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

// The folders around the line being read: each "<DL>" opens the folder whose "<H3>" heading
// came before it (or, without one, stays in the folder it is in) and each "</DL>" closes it.
class TFolders
{
public:
    const QString &Path() const { return m_stack.isEmpty() ? m_none : m_stack.last(); }
    void Heading(QString name) { m_heading = std::move(name); }
    void Open()
    {
        // A hostile file may open folders without end: past this depth they are only counted.
        if (m_stack.size() >= MaxDepth) {
            ++m_beyond;
        } else {
            QString path = m_heading ? FolderPath(Path(), *m_heading) : Path();
            m_stack.append(std::move(path));
        }
        m_heading.reset();
    }
    void Close()
    {
        if (m_beyond > 0)
            --m_beyond;
        else if (!m_stack.isEmpty())
            m_stack.removeLast();
        m_heading.reset();
    }

private:
    static constexpr qsizetype MaxDepth = 10000;
    QList<QString> m_stack;
    qint64 m_beyond = 0;
    std::optional<QString> m_heading;
    const QString m_none;
};

// The link whose address starts at `begin` of `piece`, which ends where the next link of
// the line begins.
void AddAnchor(QByteArrayView piece, qsizetype begin, const QString &folder, TImportRows &rows)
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
    rows.append({ImportableTitle(DecodeEntities(QString::fromUtf8(name))), address, true, folder});
}

// The name of a folder heading between `nameStart` and `nameEnd`.
QString HeadingName(QByteArrayView line, qsizetype nameStart, qsizetype nameEnd)
{
    const QByteArrayView name =
            CutUtf8(line.sliced(nameStart, nameEnd - nameStart), MaxFolderPath * 6);
    return DecodeEntities(QString::fromUtf8(name)).trimmed();
}

// The next place of `pattern` in `line` at or after `from`, as kept in `next`: searched again
// only once `from` has passed it, so that a long line is read once per pattern.
qsizetype NextOf(const QByteArray &line, QByteArrayView pattern, qsizetype from, qsizetype &next)
{
    if (next != -1 && next < from)
        next = line.indexOf(pattern, from);
    return next;
}

void AddLineAnchors(const QByteArray &line, TFolders &folders, TImportRows &rows)
{
    static const QByteArray anchor = QByteArrayLiteral("<A HREF=\"");
    // The folder marks of the line, in order, before the links that follow them.
    const QByteArrayView headingMark("<H3"), openMark("<DL>"), closeMark("</DL>");
    const QByteArrayView tagEnd(">"), headingEnd("</H3>");
    qsizetype nextHeading = line.indexOf(headingMark), nextOpen = line.indexOf(openMark),
              nextClose = line.indexOf(closeMark), nextTagEnd = line.indexOf(tagEnd),
              nextHeadingEnd = line.indexOf(headingEnd);
    qsizetype from = 0;
    const auto marksBefore = [&](qsizetype limit) {
        for (;;) {
            const qsizetype h = NextOf(line, headingMark, from, nextHeading);
            const qsizetype o = NextOf(line, openMark, from, nextOpen);
            const qsizetype c = NextOf(line, closeMark, from, nextClose);
            qsizetype first = limit;
            for (qsizetype at : {h, o, c})
                if (at >= 0 && at < first)
                    first = at;
            if (first >= limit)
                return;
            if (first == h) {
                // The name runs from the end of the tag to "</H3>", within this piece.
                const qsizetype gt = NextOf(line, tagEnd, h, nextTagEnd);
                const qsizetype nameStart = gt < 0 || gt >= limit ? limit : gt + 1;
                const qsizetype closing = NextOf(line, headingEnd, nameStart, nextHeadingEnd);
                const qsizetype nameEnd = closing < 0 || closing > limit ? limit : closing;
                folders.Heading(HeadingName(line, nameStart, nameEnd));
                from = h + headingMark.size();
            } else if (first == o) {
                folders.Open();
                from = o + openMark.size();
            } else {
                folders.Close();
                from = c + closeMark.size();
            }
        }
    };
    qsizetype open = line.indexOf(anchor);
    marksBefore(open < 0 ? line.size() : open);
    while (open >= 0) {
        const qsizetype begin = open + anchor.size();
        const qsizetype next = line.indexOf(anchor, begin);
        const qsizetype end = next < 0 ? line.size() : next;
        AddAnchor(QByteArrayView(line).first(end), begin, folders.Path(), rows);
        from = qMax(from, begin);
        marksBefore(end);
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
    TFolders folders;
    qint64 total = first.size();
    // Whole lines, however long: the size of the file bounds them.
    while (total <= MaxImportFile) {
        if (Cancelled(cancel))
            return TBookmarksResult::Cancelled;
        const QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        total += line.size();
        AddLineAnchors(line, folders, found);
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
