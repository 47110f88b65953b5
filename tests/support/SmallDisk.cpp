/*
 * Mounts a size-limited tmpfs on its own temporary folder or on a given one. Tests can then fill
 * it until ENOSPC, empty it again, or remount it read-only. Failures leave Mounted() false with
 * the errno text in Error().
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
const char FillerName[] = ".filler";
}

TSmallDisk::TSmallDisk(qint64 bytes)
    : m_dir(std::in_place)
{
    if (!m_dir->isValid()) {
        m_error = m_dir->errorString();
        return;
    }
    m_path = m_dir->path();
    Mount(bytes);
}

TSmallDisk::TSmallDisk(const QString &folder, qint64 bytes)
    : m_path(folder)
{
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot make ") + folder;
        return;
    }
    Mount(bytes);
}

void TSmallDisk::Mount(qint64 bytes)
{
    const QByteArray target = QFile::encodeName(m_path);
    // mode=0777 lets processes other than the mounting user write to the disk's root.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

TSmallDisk::~TSmallDisk()
{
    // MNT_DETACH unmounts even while files are still open. This runs before m_dir is destroyed, so
    // the temporary folder is removed only after the unmount.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool TSmallDisk::Fill()
{
    const QByteArray name = QFile::encodeName(FilePath(QLatin1String(FillerName)));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        // Any successful write keeps going and EINTR retries; only a failure with ENOSPC counts as
        // full, while zero bytes written or another error returns false.
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        full = n < 0 && errno == ENOSPC;
        break;
    }
    ::close(fd);
    return full;
}

void TSmallDisk::Free()
{
    QFile::remove(FilePath(QLatin1String(FillerName)));
}

bool TSmallDisk::MakeReadOnly()
{
    return m_mounted
            && ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr)
            == 0;
}
