#pragma once

#include <QList>
#include <QString>
#include <atomic>

// One link offered for import: the row's caption, its address and whether it is ticked.
struct TImportRow
{
    QString Name;
    QString URL;
    bool Checked = true;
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

// Whether the reading was cancelled.
inline bool Cancelled(const TImportCancel *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The refusal of a file of `size` bytes over MaxImportFile.
QString ImportFileTooLargeText(qint64 size);
