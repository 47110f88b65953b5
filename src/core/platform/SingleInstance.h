#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QLocalServer;

// One running Tavrel per user. The lock file is the guard; the local socket is only the
// channel by which a later start reaches the running instance.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    // `folder` holds the lock file; empty: the user's data folder.
    explicit TSingleInstance(QString folder = {}, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Takes the guard and (with `listen`) starts listening for later starts. False when
    // another instance holds it.
    bool TryBecomePrimary(bool listen = true);

    // Sends a command ("raise", "close") to the running instance; false when none answers.
    bool SendToRunning(const QByteArray &command, int timeoutMs = 3000) const;

    QString LockFileName() const;
    QString ServerName() const;

Q_SIGNALS:
    void RaiseRequested();
    void CloseRequested();

private:
    void onNewConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
