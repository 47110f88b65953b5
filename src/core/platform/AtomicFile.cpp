#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::function<void(const QString &)> &beforeRename()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of `data` at `offset` (a negative one: where the file stands, for a pipe or a
// device); false with errno set when the file takes less.
bool writeAllAt(int fd, const QByteArray &data, off_t offset)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const char *from = data.constData() + done;
        const size_t count = size_t(data.size() - done);
        const ssize_t n = offset < 0 ? ::write(fd, from, count)
                                     : ::pwrite(fd, from, count, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAllAt(int fd, QByteArray &data, off_t offset)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
                ::pread(fd, data.data() + done, size_t(data.size() - done), offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Qt takes a short write (a full disk) without a reason of its own ("Unknown error"): the
// system's, set by the failing write (errno is cleared before each), says why.
QString reasonOf(const QFileDevice &file, int code)
{
    return code != 0 ? systemError(code) : file.errorString();
}

// Writes on after a short write, so that the write that takes nothing leaves its reason in errno.
bool writeAll(QFileDevice &file, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        errno = 0;
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    errno = 0;
    return true;
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
} // namespace

bool WriteFileAtomically(const QString &fileName, const QByteArray &data, QString *error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    if (!writeAll(file, data)) {
        const QString text = reasonOf(file, errno);
        file.cancelWriting();
        return fail(error, text);
    }
    // A short write can still hide in the buffer: commit() would rename a cut-off file
    // over the old one when only its last flush fails.
    errno = 0;
    if (!file.flush()) {
        const QString text = reasonOf(file, errno);
        file.cancelWriting();
        return fail(error, text);
    }
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

bool WriteOwnerOnlyFileAtomically(const QString &fileName, const QByteArray &data, QString *error)
{
    // QSaveFile creates its temporary file with the umask's mode (usually 0644) and copies an
    // old file's mode; a temporary file is made 0600 from the start.
    QTemporaryFile file(fileName + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open())
        return fail(error, file.errorString());
    // Made narrower than asked on a file system that ignores the mode; a wider one is
    // narrowed here, or the save fails.
    if ((file.permissions() & Others) && !file.setPermissions(OwnerOnly))
        return fail(error, file.errorString());
    if ((file.permissions() & Others) != 0)
        return fail(error, QStringLiteral("Cannot make %1 private").arg(fileName));
    if (!writeAll(file, data) || !file.flush())
        return fail(error, reasonOf(file, errno));
    if (::fsync(file.handle()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    if (beforeRename())
        beforeRename()(file.fileName());
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(fileName);
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false); // it has become the file
    return true;
}

TAppendResult AppendToFile(const QString &fileName, qint64 cut, const QByteArray &head,
                           const QByteArray &data, QString *error)
{
    const QByteArray path = QFile::encodeName(fileName);
    bool made = true;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        fail(error, systemError(errno));
        return TAppendResult::CannotOpen;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        fail(error, systemError(errno));
        ::close(fd);
        if (made)
            ::unlink(path.constData());
        return TAppendResult::CannotOpen;
    }
    // A device or a pipe has no end to cut and nothing to undo: it is only written.
    const bool regular = S_ISREG(info.st_mode);
    const off_t size = made || !regular ? 0 : info.st_size;
    off_t at = regular ? size : -1;
    QByteArray block = made ? head + data : data;
    QByteArray tail; // what the entry overwrites, to put back when it fails
    if (cut > 0 && size >= cut) {
        at = size - off_t(cut);
        tail.resize(qsizetype(cut));
        if (!readAllAt(fd, tail, at)) {
            fail(error, systemError(errno));
            ::close(fd);
            return TAppendResult::CannotOpen;
        }
    }
    bool written = writeAllAt(fd, block, at);
    const off_t end = at + off_t(block.size());
    if (written && regular && end < size)
        written = ::ftruncate(fd, end) == 0;
    if (written) {
        ::close(fd);
        return TAppendResult::Done;
    }
    const int code = errno;
    if (made) {
        ::close(fd);
        ::unlink(path.constData());
    } else if (regular) {
        // The cut-off end lies in space the file already holds, so it fits again when the
        // disk is full.
        if (!tail.isEmpty())
            writeAllAt(fd, tail, at);
        [[maybe_unused]] const int truncated = ::ftruncate(fd, size);
        ::close(fd);
    } else {
        ::close(fd);
    }
    fail(error, systemError(code));
    return TAppendResult::CannotWrite;
}

bool IsTemporaryFileOf(const QString &fileName, const QString &candidate)
{
    const QString prefix = QFileInfo(fileName).fileName() + QLatin1Char('.');
    const QString name = QFileInfo(candidate).fileName();
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return true;
}

int RemoveStaleTemporaryFiles(const QString &fileName)
{
    if (fileName.isEmpty())
        return 0;
    const QFileInfo info(fileName);
    QDir folder = info.absoluteDir();
    int removed = 0;
    // No name filter: a wildcard character in the file's own name would be read as one.
    const QStringList candidates =
            folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : candidates) {
        if (IsTemporaryFileOf(fileName, name) && folder.remove(name))
            ++removed;
    }
    return removed;
}

void SetBeforeRenameObserverForTests(std::function<void(const QString &)> observer)
{
    beforeRename() = std::move(observer);
}
