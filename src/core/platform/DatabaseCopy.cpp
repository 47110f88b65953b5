/*
 * Copies a SQLite database file and its "-wal" log side by side, and sums their sizes.
 */
#include "platform/DatabaseCopy.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString WalOf(const QString &database)
{
    return database + QStringLiteral("-wal");
}

} // namespace

bool CopyDatabase(const QString &database, const QString &copy)
{
    // Special files and folders are refused before anything is copied; QFile::copy also fails when
    // `copy` already exists.
    if (IsSpecialFile(database) || !QFileInfo(database).isFile() || !QFile::copy(database, copy))
        return false;
    const QString wal = WalOf(database);
    if (QFileInfo::exists(wal) && !IsSpecialFile(wal))
        QFile::copy(wal, WalOf(copy));
    return true;
}

qint64 DatabaseSize(const QString &database)
{
    const QFileInfo wal(WalOf(database));
    // A missing file counts as zero bytes.
    return QFileInfo(database).size() + (wal.isFile() ? wal.size() : 0);
}
