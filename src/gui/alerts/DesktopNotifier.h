#pragma once

#include "model/Webpage.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDBusPendingCall;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class TPrefs;

// Update alerts as the desktop's own notifications, through its notification service on the
// session bus. It shows one notification at a time and says when that one has gone (Closed),
// so that the queue of alerts can go on; what a click on it asks for goes out through the
// signals. When the service cannot show it (no bus, nobody owns the service's name, an error
// or no answer), Failed says so and the caller shows the alert another way. Every call to
// the service is asynchronous: a slow service never holds up the program.
class TDesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr char ServiceName[] = "org.freedesktop.Notifications";
    static constexpr char ObjectPath[] = "/org/freedesktop/Notifications";
    static constexpr char InterfaceName[] = "org.freedesktop.Notifications";
    // How long the service may take to answer a call before the alert is shown another way.
    static constexpr int CallTimeout = 10000; // ms
    // The expiry of a notification when ClosePopup is set.
    static constexpr int ExpireTimeout = 8000; // ms
    // The size of the page's picture handed to the service.
    static constexpr int PictureSize = 48;

    // The preferences must outlive the notifier.
    TDesktopNotifier(const TPrefs &prefs, const QDBusConnection &bus, QObject *parent = nullptr);
    ~TDesktopNotifier() override;

    // The lines shown under a page's description (what its change added); none without it.
    using TLinesSource = std::function<QStringList(const TWebPage *page)>;
    void SetLinesSource(TLinesSource source) { m_linesSource = std::move(source); }

    // Whether there is a bus to send to at all.
    bool Connected() const;
    // Sends the page's notification; `changes` offers its change history.
    void Notify(TWebPage *page, bool changes);
    // Sends one notification for several waiting pages, naming the first few and counting
    // the rest.
    void NotifySummary(const QList<TWebPage *> &waiting);
    // Sends a notification of its own, beside the queue of update alerts (which it never holds
    // up): `summary` and `body` as plain text. `failed` runs when the service cannot show it.
    void NotifyMessage(const QString &summary, const QString &body,
                       const std::function<void()> &failed);
    // Closes the notification that shows (or is on its way); Closed follows.
    void Close();
    // A notification shows or is on its way: another one must wait.
    bool Busy() const { return m_state != State::Idle; }
    // The page of the notification that shows or is on its way; null for a summary.
    TWebPage *Page() const { return m_page.data(); }
    // The service's id for the notification that shows; 0 while there is none.
    quint32 Id() const { return m_id; }
    // What the service said it can do, once asked.
    QStringList Capabilities() const { return m_capabilities.value_or(QStringList()); }

Q_SIGNALS:
    // The notification has gone (closed by the user, expired, closed by us, or its service has
    // gone away): the next one may come.
    void Closed();
    // The notification could not be shown: the alerts it stood for need another way.
    void Failed(const QList<QPointer<TWebPage>> &pages);
    // Its body or "Open page" was clicked.
    void OpenRequested(TWebPage *page);
    // "Show changes" was clicked.
    void ChangesRequested(TWebPage *page);
    // A summary's body was clicked: the main window shows them all.
    void RestoreRequested();

private Q_SLOTS:
    // The service's signals.
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    enum class State { Idle, Sending, Shown };
    using TAnswer = void (TDesktopNotifier::*)(QDBusPendingCallWatcher *, quint64);
    void send();
    void sendNotify();
    void fail();
    void finish();
    void reset();
    void serviceGone();
    // Runs `done` with the call's answer, and the serial of the notification it was for.
    void watch(const QDBusPendingCall &call, TAnswer done);
    void capabilitiesAnswered(QDBusPendingCallWatcher *watcher, quint64 serial);
    void notifyAnswered(QDBusPendingCallWatcher *watcher, quint64 serial);
    void closeAnswered(QDBusPendingCallWatcher *watcher, quint64 serial);
    QString bodyText() const;

    const TPrefs &m_prefs;
    TLinesSource m_linesSource;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    std::optional<QStringList> m_capabilities; // asked once for each owner of the service
    State m_state = State::Idle;
    // Raised for each notification, so that a late answer about an earlier one is ignored.
    quint64 m_serial = 0;
    quint32 m_id = 0;
    bool m_closeWhenShown = false; // closed while on its way
    bool m_closing = false;
    QList<quint32> m_closedEarly; // ids the service closed before our call came back
    bool m_changes = false;
    QPointer<TWebPage> m_page;
    bool m_summary = false;
    QList<QPointer<TWebPage>> m_named;
    QList<QPointer<TWebPage>> m_all; // a summary's pages, named or counted
    int m_more = 0;
};
