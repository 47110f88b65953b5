/*
 * Runs one headless browser engine as a child process and talks to it in NUL-ended JSON messages
 * over a socket pair. Start launches the process, wires its lifecycle signals and checks the
 * version before emitting Ready. Send queues commands in m_out and Flush writes them through the
 * non-blocking socket. OnReadable splits incoming bytes into messages for OnMessage, which hands
 * replies by id to stored callbacks and page events to the Event signal. Fail, Kill and Quit all
 * set m_gone, after which nothing more is sent or delivered, and KillTree ends the process group
 * and any descendant found in /proc.
 */
#include "render/Engine.h"

#include "render/Renderer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a browser asked to close may take before it is killed.
constexpr int QuitGraceMs = 2000;
// What one read takes from the socket before the event loop runs again.
constexpr qsizetype ReadChunk = 1024 * 1024;

bool RunsAsRoot()
{
    // The effective user id, so a set-user-id run counts as root.
    return ::geteuid() == 0;
}

} // namespace

bool RenderSandboxRefused()
{
    // Only the exact value "1" allows a root run; an unset variable or any other value keeps
    // refusing.
    return RunsAsRoot() && qgetenv("TAVREL_RENDER_NO_SANDBOX") != "1";
}

QList<qint64> ProcessTree(qint64 root)
{
    QList<qint64> tree;
    // Non-positive ids give an empty list, so no walk ever starts from 0 or from a group id.
    if (root <= 0)
        return tree;
    // Parent of every process, from the fourth field of its stat line (after the name, which
    // may hold spaces and parentheses).
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The name field is short, so the first 1024 bytes reach the parent field.
        const QByteArray line = stat.read(1024);
        // The last ')' is used because the name itself may hold one. For example, "42 (a) b) S 7
        // …" leaves "S 7 …" after ") ", and field 1 is the parent, 7.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2)
            continue;
        // Keyed by parent, so a lookup gives every child of a pid.
        children.insert(fields.at(1).toLongLong(), pid);
    }
    tree.append(root);
    // Breadth-first walk: tree grows while it is walked, so each added pid's children are visited
    // in turn, and the contains check keeps each pid once.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const QList<qint64> next = children.values(tree.at(i));
        for (const qint64 child : next)
            if (!tree.contains(child))
                tree.append(child);
    }
    return tree;
}

qint64 ProcessesMemory(const QList<qint64> &pids)
{
    qint64 total = 0;
    for (const qint64 pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        bool found = false;
        if (rollup.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = rollup.readAll().split('\n');
            for (const QByteArray &line : lines) {
                if (line.startsWith("Pss:")) {
                    // A line such as "Pss:   1234 kB" gives 1234 × 1024 bytes.
                    total += line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
                    found = true;
                    break;
                }
            }
        }
        if (found)
            continue;
        // Fallback: the second statm field is resident pages, multiplied by the page size. A
        // process that has already gone adds nothing.
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (statm.open(QIODevice::ReadOnly))
            total += statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    }
    return total;
}

TEngine::TEngine(QObject *parent)
    : QObject(parent)
{ }

TEngine::~TEngine()
{
    // Set first, so that the started handler and Send treat the engine as ended during teardown.
    m_gone = true;
    KillTree();
    if (m_process) {
        // Disconnected, so that the finished handler does not emit Failed or Finished from an
        // object being destroyed.
        m_process->disconnect(this);
        // Killed a moment ago: reaped at once, so that no process outlives its owner.
        if (m_process->state() != QProcess::NotRunning)
            m_process->waitForFinished(1000);
    }
    if (m_socket >= 0)
        ::close(m_socket);
}

void TEngine::Start()
{
    const QString program = QStandardPaths::findExecutable(QLatin1String(EngineProgram));
    if (program.isEmpty()) {
        // Deferred, so the caller can connect to Failed and Finished after Start returns. Calling
        // Fail before EmitFinished queues Failed ahead of Finished.
        QTimer::singleShot(0, this, [this] {
            Fail(QLatin1String(NoEngineText));
            EmitFinished();
        });
        return;
    }
    // Each engine gets a fresh profile directory, which QTemporaryDir removes when m_profile is
    // destroyed.
    m_profile = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                + QStringLiteral("/tavrel-engine-XXXXXX"));
    int pair[2];
    // SOCK_CLOEXEC keeps both ends out of any other child. The engine gets its end only through
    // the dup2 calls below, since dup2 clears close-on-exec on the new descriptors.
    if (!m_profile->isValid() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        QTimer::singleShot(0, this, [this] {
            Fail(QLatin1String(EngineStartText));
            EmitFinished();
        });
        return;
    }
    // The parent's end is non-blocking, so that reads and writes in notifier handlers never stall
    // the event loop.
    m_socket = pair[0];
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    // The child's end above the descriptors it is moved to, so that dup2 never meets itself.
    const int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);

    QStringList arguments{
            QStringLiteral("--headless"),
            QStringLiteral("--remote-debugging-pipe"),
            QStringLiteral("--user-data-dir=") + m_profile->path(),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-extensions"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-default-apps"),
            QStringLiteral("--disable-breakpad"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--mute-audio"),
            QStringLiteral("--blink-settings=imagesEnabled=false"),
            // A page's script heap ends at this, so that a page that allocates without end ends
            // its own renderer rather than the machine's memory.
            QStringLiteral("--js-flags=--max-old-space-size=512"),
    };
    if (RunsAsRoot())
        arguments.append(QStringLiteral("--no-sandbox"));

    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    // All three standard streams go to the null device, so engine output can never fill a pipe
    // that nobody reads.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, with `child` captured by value.
    m_process->setChildProcessModifier([child] {
        // A group of its own, so that the engine's children end with it; and gone with us.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(child, 3);
        ::dup2(child, 4);
    });
    connect(m_process, &QProcess::started, this, [this] {
        // If Kill, Quit or the destructor ran before the pid was known, KillTree had nothing to
        // kill then, so it runs now.
        m_pid = m_process->processId();
        if (m_gone)
            KillTree();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only FailedToStart is handled here, because Qt emits no finished signal after it.
        // Crashes and other errors are followed by finished, which the handler below takes.
        if (error != QProcess::FailedToStart)
            return;
        Fail(QLatin1String(EngineStartText));
        EmitFinished();
    });
    connect(m_process, &QProcess::finished, this, [this] {
        // An exit that was not asked for is reported as a crash. KillTree runs again to end
        // descendants that outlive the engine.
        if (!m_gone)
            Fail(QLatin1String(EngineCrashText));
        KillTree();
        EmitFinished();
    });
    // The parent's copy of the engine's end is closed after the start. Once every engine process
    // has exited, recv then sees end of file.
    m_process->start();
    ::close(child);

    m_readNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TEngine::OnReadable);
    m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
    // Off until a send would block; Flush turns it on and off.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TEngine::OnWritable);

    // The socket holds the first command until the engine reads it.
    Send(QStringLiteral("Browser.getVersion"), {}, {},
         [this](const QJsonObject &result, const QString &error) {
             static const QRegularExpression product(
                     QStringLiteral("^(Headless)?Chrome/[0-9]+\\."));
             // The protocol version must be exactly "1.3" and the product must match the
             // expression; any error or mismatch fails with EngineVersionText.
             if (!error.isEmpty()
                 || result.value(QLatin1String("protocolVersion")).toString()
                         != QLatin1String("1.3")
                 || !product.match(result.value(QLatin1String("product")).toString()).hasMatch()) {
                 Fail(QLatin1String(EngineVersionText));
                 return;
             }
             // Pop-ups are seen as new targets: they are closed as they appear.
             Send(QStringLiteral("Target.setDiscoverTargets"),
                  QJsonObject{{QStringLiteral("discover"), true}}, {},
                  [this](const QJsonObject &, const QString &failure) {
                      if (!failure.isEmpty()) {
                          Fail(QLatin1String(EngineVersionText));
                          return;
                      }
                      // Ready comes only after both start-up commands are answered.
                      m_ready = true;
                      Q_EMIT Ready();
                  });
         });
}

void TEngine::Send(const QString &method, const QJsonObject &params, const QString &sessionId,
                   TReply reply)
{
    // Once the engine is gone the command is dropped and its reply never runs.
    if (m_gone || m_socket < 0)
        return;
    // Ids start at 1, and each command gets its own, which OnMessage uses to find the reply.
    const qint64 id = ++m_nextId;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    // Without a reply nothing is stored, and the answer is dropped in OnMessage.
    if (reply)
        m_replies.insert(id, std::move(reply));
    m_out += QJsonDocument(message).toJson(QJsonDocument::Compact);
    // Compact JSON escapes control characters, so a raw NUL can only be the separator.
    m_out += '\0';
    Flush();
}

void TEngine::Flush()
{
    while (!m_out.isEmpty() && !m_gone) {
        const ssize_t written = ::send(m_socket, m_out.constData(), size_t(m_out.size()),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            m_out.remove(0, written);
            continue;
        }
        // An interrupted send is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full: the rest stays in m_out until the write notifier calls Flush
            // again.
            m_writeNotifier->setEnabled(true);
            return;
        }
        // Zero bytes written, or any other error (a closed peer gives EPIPE without SIGPIPE thanks
        // to MSG_NOSIGNAL), ends the engine.
        Fail(QLatin1String(EngineCrashText));
        return;
    }
    // The write notifier is turned off once the buffer is empty, since a writable socket would
    // otherwise trigger it on every event-loop pass.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void TEngine::OnWritable()
{
    Flush();
}

void TEngine::OnReadable()
{
    if (m_gone) {
        m_readNotifier->setEnabled(false);
        return;
    }
    // A reply or signal handler run from OnMessage may delete this engine; the QPointer tells the
    // loop below.
    const QPointer<TEngine> alive(this);
    // One chunk per call: a long message does not hold the event loop.
    const qsizetype size = m_in.size();
    m_in.resize(size + ReadChunk);
    const ssize_t got = ::recv(m_socket, m_in.data() + size, size_t(ReadChunk), MSG_DONTWAIT);
    // Shrinks back to the bytes actually read; a failed read leaves m_in as it was.
    m_in.resize(size + qMax<ssize_t>(got, 0));
    // Zero means the engine's side has closed: every engine process holding it has exited.
    if (got == 0) {
        Fail(QLatin1String(EngineCrashText));
        return;
    }
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Fail(QLatin1String(EngineCrashText));
        return;
    }
    qsizetype start = 0;
    for (;;) {
        // The search starts at m_scanned and skips bytes already known to hold no NUL. For
        // example, after a 1 MiB chunk with no NUL, the next call searches only the new chunk.
        const qsizetype end = m_in.indexOf('\0', qMax(start, m_scanned));
        if (end < 0)
            break;
        // fromRawData wraps the bytes without copying, and m_in is not changed until the loop
        // ends.
        OnMessage(QByteArray::fromRawData(m_in.constData() + start, end - start));
        if (!alive || m_gone)
            return;
        start = end + 1;
        m_scanned = start;
    }
    // Handled messages are removed, and only the unfinished tail stays.
    m_in.remove(0, start);
    m_scanned = m_in.size();
    // What remains is one incomplete message, so a tail over the bound fails the engine.
    if (m_in.size() > MaxEngineMessage)
        Fail(QLatin1String(EngineMessageTooLargeText));
}

void TEngine::OnMessage(const QByteArray &message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        Fail(QLatin1String(EngineGarbageText));
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isUndefined()) {
        // take removes the entry, so a reply runs at most once.
        const TReply reply = m_replies.take(id.toInteger());
        // Unknown ids are answers to commands sent without a reply, or to replies dropped when
        // m_replies was cleared.
        if (!reply)
            return;
        const QJsonObject failure = object.value(QLatin1String("error")).toObject();
        QString text;
        if (object.contains(QLatin1String("error")))
            text = failure.value(QLatin1String("message")).toString(QStringLiteral("error"));
        reply(object.value(QLatin1String("result")).toObject(), text);
        return;
    }
    const QString method = object.value(QLatin1String("method")).toString();
    const QJsonObject params = object.value(QLatin1String("params")).toObject();
    const QString sessionId = object.value(QLatin1String("sessionId")).toString();
    if (method.isEmpty()) {
        Fail(QLatin1String(EngineGarbageText));
        return;
    }
    // Browser-level target events arrive without a session. A page with an opener is a pop-up and
    // is closed at once.
    if (sessionId.isEmpty() && method == QLatin1String("Target.targetCreated")) {
        const QJsonObject info = params.value(QLatin1String("targetInfo")).toObject();
        if (info.value(QLatin1String("type")).toString() == QLatin1String("page")
            && !info.value(QLatin1String("openerId")).toString().isEmpty())
            Send(QStringLiteral("Target.closeTarget"),
                 QJsonObject{{QStringLiteral("targetId"), info.value(QLatin1String("targetId"))}});
        return;
    }
    // Events without a session, other than the one above, are dropped.
    if (!sessionId.isEmpty())
        Q_EMIT Event(sessionId, method, params);
}

void TEngine::Fail(const QString &text)
{
    if (m_gone)
        return;
    m_gone = true;
    m_ready = false;
    // Clearing the replies guarantees that no pending reply runs after a failure.
    m_replies.clear();
    KillTree();
    // Told from the event loop: a failure found while a command is sent (the engine has
    // already gone) must not end renders inside the call that started them.
    QMetaObject::invokeMethod(
            this, [this, text] { Q_EMIT Failed(text); }, Qt::QueuedConnection);
}

void TEngine::EmitFinished()
{
    // Once, and after a Failed that is on its way.
    if (m_finished)
        return;
    m_finished = true;
    // Queued after any Failed already posted from this thread, so it is delivered after it.
    QMetaObject::invokeMethod(this, &TEngine::Finished, Qt::QueuedConnection);
}

void TEngine::KillTree()
{
    // The notifiers are turned off even when no pid is known yet.
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_pid <= 0)
        return;
    // Children that left the group are found through /proc.
    const QList<qint64> tree = ProcessTree(m_pid);
    ::kill(pid_t(-m_pid), SIGKILL);
    for (const qint64 pid : tree)
        ::kill(pid_t(pid), SIGKILL);
}

void TEngine::Kill()
{
    if (!m_gone) {
        m_gone = true;
        m_ready = false;
        m_replies.clear();
    }
    KillTree();
    // While the process still runs, the finished handler emits Finished; otherwise it is emitted
    // here. EmitFinished emits only once either way.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        EmitFinished();
}

void TEngine::Quit()
{
    if (m_gone || !m_process || m_process->state() == QProcess::NotRunning) {
        Kill();
        return;
    }
    // Sent before m_gone is set, because Send drops every command once it is.
    Send(QStringLiteral("Browser.close"), {});
    // Reading stops, so late messages from the closing browser are not handled.
    m_readNotifier->setEnabled(false);
    m_gone = true;
    m_ready = false;
    m_replies.clear();
    // If the browser exits within the grace time, the finished handler emits Finished; otherwise
    // the timer calls Kill.
    m_quitTimer = new QTimer(this);
    m_quitTimer->setSingleShot(true);
    connect(m_quitTimer, &QTimer::timeout, this, &TEngine::Kill);
    m_quitTimer->start(QuitGraceMs);
}

QList<qint64> TEngine::ProcessIds() const
{
    // Empty once the process is no longer running, even if a pid was recorded.
    if (m_pid <= 0 || !m_process || m_process->state() == QProcess::NotRunning)
        return {};
    return ProcessTree(m_pid);
}

qint64 TEngine::MemoryBytes() const
{
    return ProcessesMemory(ProcessIds());
}
