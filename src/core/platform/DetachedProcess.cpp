#include "platform/DetachedProcess.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

TDetachedProcess::TDetachedProcess(QObject *parent)
    : QObject(parent)
{ }

TDetachedProcess::~TDetachedProcess()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool TDetachedProcess::Start(const QString &program, const QStringList &arguments, QString &error,
                             const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    if (!process.startDetached(&m_pid)) {
        error = process.errorString();
        return false;
    }
    // The program is not our child, so its end is watched through a descriptor of its own.
    // Taken at once: its number is not given to another process before it has been reaped.
    m_pidfd = int(::syscall(SYS_pidfd_open, pid_t(m_pid), 0));
    if (m_pidfd >= 0) {
        m_notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TDetachedProcess::end);
    } else if (errno == ESRCH) {
        QTimer::singleShot(0, this, &TDetachedProcess::end); // already over
    } else {
        // A kernel without process descriptors: asked now and then.
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, [this] {
            if (::kill(pid_t(m_pid), 0) != 0 && errno == ESRCH)
                end();
        });
        m_poll->start(50);
    }
    return true;
}

void TDetachedProcess::end()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_poll)
        m_poll->stop();
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    Q_EMIT Ended();
}
