#pragma once

#include <QList>
#include <QString>
#include <atomic>

// One link offered for import: the row's caption, its address, whether it is ticked, and the
// path of the bookmarks folder it came from ("Bookmarks Toolbar/News"; empty for none).
struct TImportRow
{
    QString Name;
    QString URL;
    bool Checked = true;
    QString Folder;
};

using TImportRows = QList<TImportRow>;

// Set from another thread to end a reading early; a reader that sees it leaves its rows as
// they were.
using TImportCancel = std::atomic_bool;

// Bounds on what an import reads, so that a hostile file cannot take the memory: a longer
// title is cut, a row with a longer address is skipped (a cut address leads elsewhere), and
// a larger bookmarks file or profile database is refused.
constexpr qsizetype MaxImportText = 64 * 1024;
constexpr qint64 MaxImportFile = 256 * 1024 * 1024;

// The address as imported: only "http://" and "https://" links are taken (empty for any
// other, and for one longer than MaxImportText), without a fragment.
QString ImportableAddress(const QString &address);

// A title cut to MaxImportText characters.
QString ImportableTitle(QString title);

// A folder path is cut at this length: deeper folders then share their parent's path, so a
// deep chain of folders in a hostile file takes no more memory than a shallow one.
constexpr qsizetype MaxFolderPath = 1024;

// The path of the folder `name` inside the folder at `parent` ("Bookmarks Toolbar" and "News"
// give "Bookmarks Toolbar/News"); a folder without a name adds nothing.
QString FolderPath(const QString &parent, const QString &name);

// Whether the reading was cancelled.
inline bool Cancelled(const TImportCancel *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The refusal of a file of `size` bytes over MaxImportFile.
QString ImportFileTooLargeText(qint64 size);
