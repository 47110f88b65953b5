#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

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
    // Sends "add <request>" (one line) to the running instance and waits for its one-line
    // answer; nothing when none answers in time.
    std::optional<QByteArray> AskRunningToAdd(const QByteArray &request,
                                              int timeoutMs = 30000) const;

    // What the running instance answers to "add <request>": "ok <text>" or "error <text>",
    // one line. Without a handler the answer is an error.
    using TAddHandler = std::function<QByteArray(const QByteArray &request)>;
    void SetAddHandler(TAddHandler handler) { m_addHandler = std::move(handler); }

    QString LockFileName() const;
    QString ServerName() const;

Q_SIGNALS:
    void RaiseRequested();
    void CloseRequested();

private:
    void onNewConnection();
    QByteArray answerAdd(const QByteArray &request);

    QString m_folder;
    QString m_lockProblem;
    std::unique_ptr<QLockFile> m_lock;
    TAddHandler m_addHandler;
    QLocalServer *m_server = nullptr;
};
