/*
 * Opens user-named files only when they are regular files. The check uses fstat on the already
 * opened descriptor, which is then handed to QFile. ReadRegularFile builds on OpenRegularFile and
 * reads no more than the size found after opening. The result enum separates a missing file, one
 * that is not regular, a failed open and a failed read.
 */
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemReason(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}
} // namespace

QString NotRegularFileText(const QString &fileName)
{
    return QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(fileName));
}

bool IsSpecialFile(const QString &fileName)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

TOpenResult OpenRegularFile(QFile &file, const QString &fileName, QString *error,
                            QIODevice::OpenMode mode)
{
    const auto fail = [error](TOpenResult result, const QString &text) {
        if (error)
            *error = text;
        return result;
    };
    // Without O_NONBLOCK, opening a pipe waits until something writes to it.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int number = errno;
        return fail(number == ENOENT ? TOpenResult::Missing : TOpenResult::Failed,
                    systemReason(number));
    }
    struct stat info = {};
    // If fstat fails, info stays zeroed and the file is reported as not regular. A folder is
    // reported as an ordinary open failure with the system's reason.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            return fail(TOpenResult::Failed, systemReason(EISDIR));
        return fail(TOpenResult::NotRegular, NotRegularFileText(fileName));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(fileName);
    // With AutoCloseHandle, the QFile owns the descriptor after a successful open. If the open
    // fails, the descriptor is closed here instead.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(TOpenResult::Failed, file.errorString());
    }
    return TOpenResult::Opened;
}

TOpenResult ReadRegularFile(const QString &fileName, QByteArray &data, QString *error)
{
    QFile file;
    const TOpenResult opened = OpenRegularFile(file, fileName, error);
    if (opened != TOpenResult::Opened)
        return opened;
    // Only what the file held when it was opened: one that grows meanwhile cannot make the
    // read go on without end.
    const qint64 size = file.size();
    data.resize(size);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(data.data() + done, size - done);
        if (got < 0) {
            data.clear();
            if (error)
                *error = file.errorString();
            return TOpenResult::ReadFailed;
        }
        // A file shortened in the meantime yields what was there, and truncate drops the unread
        // tail of the buffer.
        if (got == 0)
            break; // cut short meanwhile
        done += got;
    }
    data.truncate(done);
    return TOpenResult::Opened;
}
