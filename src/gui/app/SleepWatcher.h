#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

class TScheduler;

// Follows the computer's sleep through logind on the system bus: before it sleeps, the
// scheduler drops its running checks (none is recorded as failed) and stops checking; once it
// has woken and the network is reported up, checking resumes, with the pages that fell due
// meanwhile spread out. A network that comes back spreads them too. Without the bus or
// logind nothing changes.
class TSleepWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr char Service[] = "org.freedesktop.login1";
    static constexpr char Path[] = "/org/freedesktop/login1";
    static constexpr char Interface[] = "org.freedesktop.login1.Manager";

    // The scheduler must outlive the watcher (make it the watcher's parent).
    TSleepWatcher(TScheduler &scheduler, const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether the bus took the subscription to PrepareForSleep.
    bool Listening() const { return m_listening; }
    // Whether the network is up now; by default the system's report, up when it has none.
    void SetNetworkUpTest(std::function<bool()> test) { m_networkUp = std::move(test); }
    bool WaitingForNetwork() const { return m_waitingForNetwork; }

public Q_SLOTS:
    // logind's signal: true before sleep, false after waking.
    void PrepareForSleep(bool sleeping);
    // The system's report of the network changed.
    void NetworkChanged(bool up);

private:
    bool networkUp() const;

    TScheduler &m_scheduler;
    std::function<bool()> m_networkUp;
    bool m_listening = false;
    bool m_waitingForNetwork = false;
    bool m_wasUp = true;
};
