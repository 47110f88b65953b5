#include "check/CheckDispatcher.h"

#include "check/AlertCommand.h"
#include "check/Check.h"
#include "check/FailureCount.h"
#include "check/UpdateLog.h"
#include "history/HistoryStore.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QPointer>

TCheckDispatcher::TCheckDispatcher(TChecker &checker, TPrefs &prefs, THistoryStore *history,
                                   QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_history(history)
{
    connect(&checker, &TChecker::CheckEnded, this, &TCheckDispatcher::Dispatch);
}

void TCheckDispatcher::Dispatch(TWebPage *page, const TCheckOutcome &outcome)
{
    // A log or a command that fails is shown once the check has ended.
    const TDeferMessages noBoxes;
    // An unchanged page's version is the one stored when it last changed: its checksum says
    // so, and the store is not asked.
    // A change that the page's rules keep quiet still moves its history on.
    if (outcome.Result == TCheckResult::Stored || outcome.Result == TCheckResult::Changed
        || outcome.Result == TCheckResult::Ignored)
        RecordHistory(*page, outcome);
    if (outcome.StateChange != TPageStateChange::None)
        LogStateChange(*page, outcome);
    if (outcome.Result != TCheckResult::Changed)
        return;
    const QPointer<TWebPage> guard(page);
    if (!WriteUpdateLogs(*page, TLogSettings::FromPrefs(m_prefs)))
        m_logFailed = true;
    if (!guard)
        return;
    m_alerts.Run(*page, m_prefs.AlertCmd, m_prefs.AlertCmdline, outcome.AddedLines);
}

void TCheckDispatcher::LogStateChange(const TWebPage &page, const TCheckOutcome &outcome)
{
    // The failure count itself was kept as the check ended (CountFailures), so that everyone
    // who reads the outcome sees the same state.
    if (!WriteStateLogs(page, TLogSettings::FromPrefs(m_prefs),
                        StateChangeText(outcome.StateChange, outcome.ErrorText)))
        m_logFailed = true;
}

void TCheckDispatcher::RecordHistory(const TWebPage &page, const TCheckOutcome &outcome)
{
    if (!m_history || !m_prefs.KeepHistory)
        return;
    m_history->SetKeep(m_prefs.HistoryVersions);
    const TComparedContent &content = outcome.Content;
    m_history->Record(THistoryKey::Of(page), outcome.CheckTime, outcome.NewChecksum,
                      content.Charset, content.Document, content.Begin, content.End);
}
