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
    // another instance holds it, or when the lock file cannot be made (LockProblem says why).
    bool TryBecomePrimary(bool listen = true);
    // After a failed TryBecomePrimary: "Tavrel cannot create its lock file in <folder>:
    // <reason>" when the guard could not be made at all; empty when another instance holds it.
    QString LockProblem() const { return m_lockProblem; }
    // Whether the instance holding the guard listens for later starts: the desktop program
    // does, a check from the command line does not.
    bool RunningListens() const;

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
    QString m_lockProblem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
