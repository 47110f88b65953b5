#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

struct TCheckOutcome;
class TDesktopNotifier;
class TPageList;
class TPopupFrm;
class TPrefs;
class TStateNote;
class TWebPage;

// What an alert shows under a changed page's description when the change is in its source only.
inline constexpr char NoVisibleChangeAlertText[] = "(no visible change in the page text)";

// The lines that an alert shows under the page's description for this outcome: the lines the
// change added, NoVisibleChangeAlertText, or none (nothing is known of the change).
QStringList AlertLines(const TCheckOutcome &outcome);

// The one way the main window shows that a page was updated, whichever alert style the user
// chose: Tavrel's own pop-up, or a desktop notification. The pop-up stands in, without a
// word, whenever the desktop cannot show a notification. Both follow the same queue (see
// AlertQueue): one alert on screen, the others waiting in their pages.
class TUpdateAlerts : public QObject
{
    Q_OBJECT
public:
    // Whether a page has stored versions, for the notification's "Show changes".
    using THasVersions = std::function<bool(const TWebPage &)>;

    // Gives the session bus, where the desktop's notification service is found. Asked only
    // once a desktop notification is wanted, so that the pop-up alone never touches the bus.
    using TBusSource = std::function<QDBusConnection()>;

    // The list and the preferences must outlive it.
    TUpdateAlerts(TPageList &pages, const TPrefs &prefs, TBusSource bus, QObject *parent = nullptr);
    ~TUpdateAlerts() override;

    void SetHasVersions(THasVersions hasVersions) { m_hasVersions = std::move(hasVersions); }

    // Shows the page's alert, or has it wait while another alert shows.
    void ShowAlert(TWebPage *page);
    // The same, with the lines shown under its description (AlertLines); they replace the
    // lines of the page's earlier change.
    void ShowAlert(TWebPage *page, const QStringList &lines);
    // The lines shown under the page's description.
    QStringList Lines(const TWebPage *page) const { return m_lines.value(page); }
    // The page was opened, has lost its new status, or is about to be deleted: its alert
    // goes, and the next waiting one follows.
    void PageHandled(TWebPage *page);
    // An alert shows (or a notification is on its way): a new one waits, silently.
    bool Showing() const;
    // A page's state changed (FailureCount.h): one alert, in the user's style, apart from the
    // queue of changes: `heading` over the description and, for a failure, the error text.
    void ShowStateAlert(TWebPage *page, const QString &heading, const QString &errorText);
    TStateNote *StateNote() const { return m_stateNote.get(); }
    // At exit: no alert stays behind.
    void HideAll();

    TPopupFrm *Popup() const { return m_popup.get(); }
    // Made on first use.
    TDesktopNotifier *Notifier();

Q_SIGNALS:
    // As the pop-up's signals of the same names.
    void OpenPageRequested(TWebPage *page, const QString &address);
    void UpdateNewCommandsRequested();
    void RestoreRequested();
    void AlertSoundRequested();
    // A notification's "Show changes": the change history window for the page.
    void ShowChangesRequested(TWebPage *page);

private:
    bool useNotifications();
    bool hasVersions(const TWebPage &page) const;
    void notifyWaiting();
    void fallBack(const QList<QPointer<TWebPage>> &pages);

    TPageList &m_pages;
    const TPrefs &m_prefs;
    // Its own window, with no parent; owned here.
    std::unique_ptr<TPopupFrm> m_popup;
    std::unique_ptr<TStateNote> m_stateNote; // made on first use
    TBusSource m_bus;
    TDesktopNotifier *m_notifier = nullptr;
    THasVersions m_hasVersions;
    // The lines of each page's latest change; a page's entry goes when it is handled.
    QHash<const TWebPage *, QStringList> m_lines;
};
