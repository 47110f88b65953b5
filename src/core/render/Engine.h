#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QProcess;
class QSocketNotifier;
class QTemporaryDir;
class QTimer;

// The largest message the engine may send. The document read back is at most 32 MiB of UTF-8;
// the escapes of its JSON string (quotes doubled, other scripts as \uXXXX) keep it under this
// in any but a hostile page.
inline qint64 MaxEngineMessage = qint64(80) * 1024 * 1024;

// True when this process runs as root and TAVREL_RENDER_NO_SANDBOX=1 is not set: the engine's
// sandbox does not run as root, and nothing is rendered without it unless the user says so.
bool RenderSandboxRefused();

// One engine process (and the processes it starts), driven through the DevTools protocol over
// a socket that the engine sees as its descriptors 3 and 4. Messages are JSON objects, each
// ended by a NUL byte. Everything goes through the event loop: starting, sending, reading.
class TEngine : public QObject
{
    Q_OBJECT
public:
    // The result of a command, or the protocol's error text.
    using TReply = std::function<void(const QJsonObject &result, const QString &error)>;

    explicit TEngine(QObject *parent = nullptr);
    ~TEngine() override;

    // Starts the process; then Ready or Failed.
    void Start();
    bool IsReady() const { return m_ready; }
    bool IsGone() const { return m_gone; }

    // Sends a command (to the browser when `sessionId` is empty); `reply` runs once with its
    // answer, never once the engine has failed or quit.
    void Send(const QString &method, const QJsonObject &params, const QString &sessionId = {},
              TReply reply = {});

    // Ends the process and its children: at once, or after asking the browser to close.
    void Kill();
    void Quit();

    // The engine's process and all its descendants.
    QList<qint64> ProcessIds() const;
    // The memory of those processes together (proportional set size), in bytes.
    qint64 MemoryBytes() const;

Q_SIGNALS:
    void Ready();
    // The engine cannot go on: it stopped, sent garbage or a message over the bound, or could
    // not be started. Emitted once; no reply or event follows.
    void Failed(const QString &text);
    // An event of a page's session.
    void Event(const QString &sessionId, const QString &method, const QJsonObject &params);
    // The process and its children are gone.
    void Finished();

private:
    void OnReadable();
    void OnWritable();
    void Flush();
    void OnMessage(const QByteArray &message);
    void Fail(const QString &text);
    void KillTree();
    void EmitFinished();

    std::unique_ptr<QTemporaryDir> m_profile;
    QProcess *m_process = nullptr;
    qint64 m_pid = 0;
    int m_socket = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    qsizetype m_scanned = 0; // bytes of m_in known to hold no NUL
    QByteArray m_out;
    qint64 m_nextId = 0;
    QHash<qint64, TReply> m_replies;
    QTimer *m_quitTimer = nullptr;
    bool m_ready = false;
    bool m_finished = false;
    bool m_gone = false; // failed, killed or quit: nothing more is sent or received
};

// The process `root` and its descendants, read from /proc.
QList<qint64> ProcessTree(qint64 root);
// The proportional set size of the processes together, in bytes (the resident size where the
// kernel does not tell the first).
qint64 ProcessesMemory(const QList<qint64> &pids);
