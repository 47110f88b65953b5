#include "platform/DiskSpace.h"

#include <QFile>
#include <sys/statvfs.h>

std::optional<qint64> FreeDiskSpace(const QString &path)
{
    // statvfs rather than QStorageInfo: this is asked before every history write, and
    // QStorageInfo reads the whole mount table each time it is made.
    struct statvfs info = {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}
