/*
 * Suspends the scheduler when logind reports that the machine is going to sleep, and resumes it
 * after waking. If the network is not up at that point, the resume waits for it. Reachability
 * reports reach NetworkChanged: when the network comes back it resumes a waiting scheduler, or
 * otherwise asks the scheduler to spread its next tick.
 */
#include "app/SleepWatcher.h"

#include "check/Scheduler.h"

#include <QNetworkInformation>

TSleepWatcher::TSleepWatcher(TScheduler &scheduler, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    if (bus.isConnected()) {
        QDBusConnection connection(bus);
        // m_listening stays false if the bus is not connected or refuses the subscription.
        m_listening = connection.connect(
                QLatin1String(Service), QLatin1String(Path), QLatin1String(Interface),
                QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
    }
    if (const QNetworkInformation *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    NetworkChanged(reachability == QNetworkInformation::Reachability::Online);
                });
    }
    // The starting state lets the first report be compared with it.
    m_wasUp = networkUp();
}

bool TSleepWatcher::networkUp() const
{
    // A test set through SetNetworkUpTest replaces the system's report.
    if (m_networkUp)
        return m_networkUp();
    const QNetworkInformation *info = QNetworkInformation::instance();
    // When there is no network information, or reachability is Unknown, the network counts as up,
    // so checking is never held back for lack of a report.
    return !info || info->reachability() == QNetworkInformation::Reachability::Online
            || info->reachability() == QNetworkInformation::Reachability::Unknown;
}

void TSleepWatcher::PrepareForSleep(bool sleeping)
{
    if (sleeping) {
        m_waitingForNetwork = false;
        m_scheduler.Suspend();
        return;
    }
    // The network usually comes up a moment after the wake: checks before it would all fail.
    if (networkUp()) {
        m_scheduler.Resume();
    } else {
        m_waitingForNetwork = true;
        // Marking the network as down makes the next up report count as a return.
        m_wasUp = false;
    }
}

void TSleepWatcher::NetworkChanged(bool up)
{
    // Only a change from down to up acts; repeated up reports and any down report just record the
    // state.
    const bool back = up && !m_wasUp;
    m_wasUp = up;
    if (!back)
        return;
    if (m_waitingForNetwork) {
        m_waitingForNetwork = false;
        m_scheduler.Resume();
    } else {
        m_scheduler.SpreadNextTick();
    }
}
