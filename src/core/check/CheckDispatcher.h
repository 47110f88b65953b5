#pragma once

#include "check/AlertCommand.h"
#include "check/CheckOutcome.h"

#include <QObject>

class TChecker;
class THistoryStore;
class TPrefs;
class TWebPage;

// What follows a check's end in the core, for the desktop program and the command line
// alike: the change history of a compared page, and for a change the update logs and the
// alert command. It reads only the outcome and the preferences; what the window shows of a
// check is the window's.
class TCheckDispatcher : public QObject
{
    Q_OBJECT
public:
    // Listens to the checker's CheckEnded from now on. The checker, the preferences and the
    // history (may be null: none is kept) must outlive the dispatcher.
    TCheckDispatcher(TChecker &checker, TPrefs &prefs, THistoryStore *history,
                     QObject *parent = nullptr);

    void Dispatch(TWebPage *page, const TCheckOutcome &outcome);
    // An update log could not be written since the dispatcher was made (it was reported).
    bool LogFailed() const { return m_logFailed; }

    // The alert commands of the changes, paced.
    TAlertCommands &AlertCommands() { return m_alerts; }

private:
    void RecordHistory(const TWebPage &page, const TCheckOutcome &outcome);
    // A page that went down or came back gets a line in each enabled update log.
    void LogStateChange(const TWebPage &page, const TCheckOutcome &outcome);

    TPrefs &m_prefs;
    THistoryStore *m_history;
    TAlertCommands m_alerts;
    bool m_logFailed = false;
};
