#pragma once

#include "platform/Messages.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

struct TArguments;
class TCheckDispatcher;
class TChecker;
class THistoryStore;
struct THistoryKey;
class TPageList;
class TPrefs;
class TScheduler;

// One run of Tavrel without its windows: the preferences, the page list, the checker, the
// scheduler and the dispatcher of the checks' outcomes (logs, alert command, history), the
// start-up steps that need no window and the saves of the exit sequence. The main window and
// the command-line runs each drive one; what they show of it is their own.
class TSession : public QObject
{
    Q_OBJECT
public:
    explicit TSession(QObject *parent = nullptr);
    ~TSession() override;

    TPrefs &Prefs() const { return *m_prefs; }
    TPageList &Pages() const { return *m_pages; }
    // Made by StartChecking; null before.
    TChecker *Checker() const { return m_checker.get(); }
    TScheduler *Scheduler() const { return m_scheduler.get(); }
    // The change history, made by StartChecking; null before.
    THistoryStore *History() const { return m_history.get(); }
    // What follows each check's end (logs, alert command, history), made by StartChecking.
    TCheckDispatcher *Dispatcher() const { return m_dispatcher.get(); }

    // Start-up, in this order: the command line (-prefs, -pages), the stale temporary files and
    // the INI import; the network state; the preferences; the list.
    void ApplyArguments(const TArguments &arguments);
    // Removes what saves cut off by a crash left beside the list, its backup, the settings and
    // the password key: their temporary files, nothing else. Part of ApplyArguments.
    void RemoveStaleTemporaryFiles();
    // Loads the system's network state, which stands for a dial-up connection. Its answer is
    // DialUpAvailable. Without it, LoadPrefs loads it when the stored choice needs it.
    bool LoadNetworkState();
    bool DialUpAvailable() const { return m_dialUpAvailable; }
    void LoadPrefs();
    // False when the list file could not be read. A list written by a later release is
    // refused (LaterVersionFound) and never written back by this session.
    bool LoadPages(const TAsk &ask);
    bool LaterVersionFound() const;
    // Makes the change history, the checker, the scheduler and the dispatcher over the loaded
    // list. `connectShow` connects what shows a check's end to the checker before the
    // dispatcher listens, so that the sound and the pop-up of a change come before its logs
    // and its alert command.
    void StartChecking(const std::function<void(TChecker &)> &connectShow = {});
    // Gives the history the versions to keep; a lower number prunes it at once, on the
    // history's own thread.
    void ApplyHistoryPrefs();
    // "Pages rendered at once:" to the engine; at the load of the preferences and after they
    // changed.
    void ApplyRenderPrefs();

    // The on-line rule: with a dial-up connection chosen, the system must be on line; with
    // the offline switch chosen, the switch must be off; otherwise the program is on line.
    bool IsOnline() const;
    bool DialUpConnected() const;

    // True when the start-up check is wanted: on every start, or on the first start of the
    // day when the last run was on another day. Records today as the last run.
    bool IsFirstRunToday();

    enum class TShutdownCheck { Clean, Warn };
    // Reads the clean-exit flag of the last run. Warn when it did not end through its exit
    // sequence and the warning is wanted (this run is then not marked). Otherwise marks this
    // run as running, except when the list was refused.
    TShutdownCheck CheckShutdownOK();
    // Records the clean exit. False when the store exists and cannot be written (`reason` says
    // why); the flag is then still recorded in place when the file allows it.
    bool SetShutdownOK(QString *reason = nullptr);

    // The first steps of the exit sequence: no batch starts any more and every running check
    // is aborted, so that each page holds its outcome before the saves.
    void StopChecking();
    // Pages with these keys were deleted: the history of each goes too, unless a page left in
    // the list has the same key.
    void ForgetHistory(const QList<THistoryKey> &keys);
    // Writes the versions still queued for the change history and closes it.
    void CloseHistory();
    // The saves of the exit sequence (the change history first): the preferences, the list and its
    // backup, the clean-exit flag, the INI export. Nothing when the list was refused; only what was
    // loaded when the run ends during its start-up. A failure is put to `ask`, with the system's
    // reason.
    void SaveAtExit(const TAsk &ask);

Q_SIGNALS:
    // Every running check must stop now.
    void AbortAllChecks();

private:
    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<THistoryStore> m_history;
    std::unique_ptr<TChecker> m_checker; // uses the list, the preferences and the history
    std::unique_ptr<TScheduler> m_scheduler; // uses the checker
    std::unique_ptr<TCheckDispatcher> m_dispatcher; // uses the checker and the history
    bool m_dialUpAvailable = false;
    bool m_networkStateLoaded = false;
    bool m_prefsLoaded = false;
    bool m_pagesLoaded = false;
};
