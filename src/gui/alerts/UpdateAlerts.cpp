/*
 * Sends update alerts either to the pop-up or to desktop notifications, and sends state alerts to
 * a separate note. The pop-up is made at once and its signals are passed on unchanged. The
 * notifier is made on first use, so the bus source is called only then. While any alert shows, a
 * new one only waits in its page through AlertQueue. When a notification closes, notifyWaiting
 * shows what waited; when one fails, fallBack queues its pages again for the pop-up. The lines
 * under each page's description are kept here by page, and both the pop-up and the notifier read
 * them through Lines.
 */
#include "alerts/UpdateAlerts.h"

#include "alerts/DesktopNotifier.h"
#include "alerts/Popup_frm.h"
#include "alerts/StateNote.h"
#include "check/CheckOutcome.h"
#include "model/AlertQueue.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

QStringList AlertLines(const TCheckOutcome &outcome)
{
    // SameText wins over any added lines: the alert then shows the fixed note instead.
    if (outcome.SameText)
        return {QLatin1String(NoVisibleChangeAlertText)};
    return outcome.AddedLines;
}

TUpdateAlerts::TUpdateAlerts(TPageList &pages, const TPrefs &prefs, TBusSource bus, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_prefs(prefs)
    , m_popup(std::make_unique<TPopupFrm>(pages, prefs))
    , m_bus(std::move(bus))
{
    TPopupFrm *popup = m_popup.get();
    // Lines is read when the alert is built, so lines stored by the two-argument ShowAlert still
    // reach a page that had to wait.
    popup->SetLinesSource([this](const TWebPage *page) { return Lines(page); });
    connect(popup, &TPopupFrm::OpenPageRequested, this, &TUpdateAlerts::OpenPageRequested);
    connect(popup, &TPopupFrm::UpdateNewCommandsRequested, this,
            &TUpdateAlerts::UpdateNewCommandsRequested);
    connect(popup, &TPopupFrm::RestoreRequested, this, &TUpdateAlerts::RestoreRequested);
    connect(popup, &TPopupFrm::AlertSoundRequested, this, &TUpdateAlerts::AlertSoundRequested);
}

TUpdateAlerts::~TUpdateAlerts() = default;

TDesktopNotifier *TUpdateAlerts::Notifier()
{
    // The bus source is called at most once here; every later call returns the same notifier.
    if (m_notifier)
        return m_notifier;
    m_notifier = new TDesktopNotifier(m_prefs, m_bus ? m_bus() : QDBusConnection(QString()), this);
    m_notifier->SetLinesSource([this](const TWebPage *page) { return Lines(page); });
    // Closed means the screen is free again, so the waiting alerts follow. Failed hands back the
    // pages the desktop could not show.
    connect(m_notifier, &TDesktopNotifier::Closed, this, &TUpdateAlerts::notifyWaiting);
    connect(m_notifier, &TDesktopNotifier::Failed, this, &TUpdateAlerts::fallBack);
    // The notification's page opens as from the pop-up.
    connect(m_notifier, &TDesktopNotifier::OpenRequested, this,
            [this](TWebPage *page) { m_popup->OpenPage(page); });
    connect(m_notifier, &TDesktopNotifier::ChangesRequested, this,
            &TUpdateAlerts::ShowChangesRequested);
    connect(m_notifier, &TDesktopNotifier::RestoreRequested, this,
            &TUpdateAlerts::RestoreRequested);
    return m_notifier;
}

bool TUpdateAlerts::useNotifications()
{
    // Notifier() is reached only when the notification style is chosen, so the pop-up style never
    // makes the notifier. A notifier that is not connected leaves the alert to the pop-up.
    return m_prefs.AlertStyle == TAlertStyle::Notification && Notifier()->Connected();
}

bool TUpdateAlerts::hasVersions(const TWebPage &page) const
{
    // With no function set, no page counts as having versions.
    return m_hasVersions && m_hasVersions(page);
}

bool TUpdateAlerts::Showing() const
{
    // A notifier that was never made counts as idle.
    return m_popup->isVisible() || (m_notifier && m_notifier->Busy());
}

void TUpdateAlerts::ShowAlert(TWebPage *page, const QStringList &lines)
{
    if (!page)
        return;
    // Empty lines remove the entry, so a change with nothing to show does not keep the lines of
    // the earlier change.
    if (lines.isEmpty())
        m_lines.remove(page);
    else
        m_lines.insert(page, lines);
    ShowAlert(page);
}

void TUpdateAlerts::ShowAlert(TWebPage *page)
{
    // With Popup off, nothing shows and nothing waits.
    if (!page || !m_prefs.Popup)
        return;
    if (Showing()) {
        // The page waits silently; the sound for waiting alerts is requested only when they
        // appear.
        AlertQueue::Wait(*page);
        return;
    }
    if (useNotifications())
        Notifier()->Notify(page, hasVersions(*page));
    else
        m_popup->ShowAlert(page);
}

void TUpdateAlerts::notifyWaiting()
{
    // If another alert already shows, the queue is left for when that one ends.
    if (!m_prefs.Popup || Showing())
        return;
    if (!useNotifications()) {
        // The style was changed meanwhile.
        m_popup->ShowWaiting();
        // The sound is requested only if the pop-up actually showed something.
        if (m_popup->isVisible())
            Q_EMIT AlertSoundRequested();
        return;
    }
    // The notification stands for every one of them: none waits any longer.
    const QList<TWebPage *> waiting = AlertQueue::TakeWaiting(m_pages);
    if (waiting.isEmpty())
        return;
    // One waiting page gets its normal notification; two or more share one summary.
    if (waiting.size() == 1)
        m_notifier->Notify(waiting.first(), hasVersions(*waiting.first()));
    else
        m_notifier->NotifySummary(waiting);
    // Alerts that had to wait sound once, when they appear.
    Q_EMIT AlertSoundRequested();
}

void TUpdateAlerts::fallBack(const QList<QPointer<TWebPage>> &pages)
{
    // They wait again, for the pop-up, which shows them by the same rules.
    for (const QPointer<TWebPage> &page : pages)
        if (page)
            AlertQueue::Wait(*page);
    // The pages are shown now rather than with the next alert.
    m_popup->ShowWaiting();
}

void TUpdateAlerts::PageHandled(TWebPage *page)
{
    if (!page)
        return;
    // The showing alert is dismissed only when it belongs to this page, and NextAlert then brings
    // on the next waiting one.
    if (m_popup->isVisible() && m_popup->AlertPage() == page)
        m_popup->NextAlert();
    // A notification is closed only when it is this page's own.
    if (m_notifier && m_notifier->Busy() && m_notifier->Page() == page)
        m_notifier->Close();
    // The lines are removed in every case, so a later alert of the page never shows this change's
    // lines.
    m_lines.remove(page);
}

void TUpdateAlerts::ShowStateAlert(TWebPage *page, const QString &heading, const QString &errorText)
{
    if (!page)
        return;
    QString body = page->Description;
    // A failure gives the description, a line break and then the error. A page that is reachable
    // again passes no error and shows only its description.
    if (!errorText.isEmpty())
        body += QLatin1Char('\n') + errorText;
    // Heading and body are captured by value, so the lambda stays valid after this call returns.
    const auto showNote = [this, heading, body] {
        if (!m_stateNote)
            m_stateNote = std::make_unique<TStateNote>(m_prefs);
        m_stateNote->ShowEntry(heading, body);
    };
    if (useNotifications())
        Notifier()->NotifyMessage(heading, body, showNote);
    else
        showNote();
}

void TUpdateAlerts::HideAll()
{
    if (m_stateNote)
        m_stateNote->hide();
    // The pop-up is hidden rather than advanced with NextAlert, so nothing that waits appears at
    // exit.
    m_popup->hide();
    if (m_notifier)
        m_notifier->Close();
}
