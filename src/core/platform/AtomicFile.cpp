#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    if (file.write(data) != data.size()) {
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(error, text);
    }
    // A short write can still hide in the buffer: commit() would rename a cut-off file
    // over the old one when only its last flush fails.
    if (!file.flush()) {
        const QString text = file.errorString();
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
    if (file.write(data) != data.size() || !file.flush())
        return fail(error, file.errorString());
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
