#include "platform/SingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

TSingleInstance::TSingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? Paths::DataFolder(true) : std::move(folder))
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
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(LockFileName());
    m_lock->setStaleLockTime(0); // a lock left by a crash is taken over when its owner is gone
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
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
            }
        });
    }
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
