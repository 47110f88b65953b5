#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Makes `folder` and its parents; 0 or the error number of the step that failed.
int makeFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return 0;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (const int failure = makeFolder(parent))
            return failure;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// The lock file library reports no reason: a file of the lock's size made beside it finds the
// one the system gives.
int probeCreate(const QString &folder, QLockFile::LockError error)
{
    const QByteArray name =
            QFile::encodeName(folder + QStringLiteral("/.tavrel.lock.%1").arg(::getpid()));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray contents(256, 'x');
    int failure = 0;
    errno = 0;
    if (::write(fd, contents.constData(), contents.size()) != contents.size())
        failure = errno != 0 ? errno : ENOSPC;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    ::close(fd);
    ::unlink(name.constData());
    if (failure == 0)
        failure = error == QLockFile::PermissionError ? EACCES : EIO;
    return failure;
}
} // namespace

TSingleInstance::TSingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? Paths::DataFolder(false) : std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::LockFileName() const
{
    return m_folder + QStringLiteral("/tavrel.lock");
}

QString TSingleInstance::ServerName() const
{
    // Derived from the lock file, so that every user (and every test folder) has its own.
    const QByteArray hash =
            QCryptographicHash::hash(LockFileName().toUtf8(), QCryptographicHash::Sha256)
                    .toHex()
                    .left(16);
    return QStringLiteral("tavrel-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(hash));
}

bool TSingleInstance::TryBecomePrimary(bool listen)
{
    m_lockProblem.clear();
    int failure = makeFolder(m_folder);
    if (failure == 0) {
        m_lock = std::make_unique<QLockFile>(LockFileName());
        m_lock->setStaleLockTime(0); // a lock left by a crash is taken over when its owner is gone
        if (!m_lock->tryLock(0)) {
            const QLockFile::LockError error = m_lock->error();
            m_lock.reset();
            if (error == QLockFile::LockFailedError)
                return false; // held by another instance
            failure = probeCreate(m_folder, error);
        }
    }
    if (failure != 0) {
        // A guard that cannot be made is no sign of another instance: saying so would hide
        // a full disk or a read-only folder.
        m_lockProblem = QStringLiteral("Tavrel cannot create its lock file in %1: %2")
                                .arg(QDir::toNativeSeparators(m_folder),
                                     QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    if (!listen)
        return true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ServerName()); // a socket file left by a crash
    m_server->listen(ServerName());
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::onNewConnection);
    return true;
}

bool TSingleInstance::RunningListens() const
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    // A local socket connects at once or not at all.
    const bool listens = socket.waitForConnected(1000);
    socket.abort();
    return listens;
}

void TSingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray command = socket->readLine().trimmed();
                if (command == "raise")
                    Q_EMIT RaiseRequested();
                else if (command == "close")
                    Q_EMIT CloseRequested();
                else if (command.startsWith("add "))
                    socket->write(answerAdd(command.mid(4)) + '\n');
            }
        });
    }
}

QByteArray TSingleInstance::answerAdd(const QByteArray &request)
{
    QByteArray answer = m_addHandler ? m_addHandler(request)
                                     : QByteArrayLiteral("error Tavrel cannot add pages now");
    // The answer is one line, whatever the handler's texts hold.
    answer.replace('\n', ' ');
    answer.replace('\r', ' ');
    return answer;
}

std::optional<QByteArray> TSingleInstance::AskRunningToAdd(const QByteArray &request,
                                                           int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write("add " + request + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    // Waiting on the socket alone: the command line has nothing else to serve meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()
            || !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    if (!socket.canReadLine())
        return std::nullopt;
    const QByteArray answer = socket.readLine().trimmed();
    socket.disconnectFromServer();
    return answer;
}

bool TSingleInstance::SendToRunning(const QByteArray &command, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(command + '\n');
    const bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return ok;
}
