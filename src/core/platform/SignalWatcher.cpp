/*
 * Routes SIGTERM, SIGINT and SIGHUP to the event loop through one socket pair shared by every
 * watcher in the process. The handler writes each signal's number as a byte into one end; a socket
 * notifier on the other end reads it in the main thread and emits TerminationRequested. The
 * destructor restores default handling.
 */
#include "platform/SignalWatcher.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only write() is called here, which a signal handler may call; the end is non-blocking, so a
    // full buffer drops the byte instead of stalling the handler.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

TSignalWatcher::TSignalWatcher(QObject *parent)
    : QObject(parent)
{
    // Made once per process; when it fails, no handler is installed and no signal is reported.
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[0], F_SETFL, ::fcntl(signalPipe[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSignalWatcher::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by these signals resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void TSignalWatcher::readSignal()
{
    unsigned char byte = 0;
    // One byte per call; signals still queued make the notifier fire again.
    if (::read(signalPipe[1], &byte, 1) == 1)
        Q_EMIT TerminationRequested(byte);
}
