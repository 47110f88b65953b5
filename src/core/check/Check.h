#pragma once

#include "check/Download.h"
#include "check/HttpCli.h"
#include "model/Webpage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class THistoryStore;
class TPageList;
class TPrefs;

// What a check asks of the window when it finds a change or fails. The window plays the
// sounds (it knows the preferences that choose them) and shows the pop-up alert.
class TAlertSink
{
public:
    virtual ~TAlertSink() = default;
    virtual void PlayUpdateSound() = 0;
    virtual void PlayErrorSound() = 0;
    virtual void ShowAlert(TWebPage *page) = 0;
};

// The row's progress text while the document arrives: kilobytes when the server announced
// no length or one of 100 bytes or less, per cent of the announced length otherwise.
QString ProgressSuffix(qint64 received, qint64 announced);

// The row's text for a state of the client; empty for Ready.
QString StateSuffix(THttpCli::TState state);

// Runs the checks of the pages, each asynchronously: CheckPage starts a download and returns;
// the end of the download evaluates it, records the outcome in the page and raises the
// alerts. Any number of pages may be under check at once, each at most once.
class TChecker : public QObject
{
    Q_OBJECT
public:
    using TOnlineTest = std::function<bool()>;

    // The list and the preferences must outlive the checker.
    TChecker(TPageList &pages, TPrefs &prefs, QObject *parent = nullptr);
    // Running checks are dropped: their pages are not touched any more.
    ~TChecker() override;

    // Without a sink there are no sounds and no pop-up; without a test the program is on line.
    void SetAlertSink(TAlertSink *sink) { m_sink = sink; }
    void SetOnlineTest(TOnlineTest test) { m_isOnline = std::move(test); }
    // Where each stored checksum's region goes, when the KeepHistory preference is on.
    void SetHistory(THistoryStore *history) { m_history = history; }

    // Starts the check of the page and returns true; refuses (false, nothing changed) when the
    // page is Checking or Editing, when `manual` is false and the program is off line, or when
    // `force` is false and the page is Disabled.
    bool CheckPage(TWebPage *page, bool force, bool manual);
    // Cancels the page's running check. The check has ended when this returns: its page holds
    // "Connection aborted on request" (or the outcome that was already in) and is no longer
    // Checking.
    void AbortCheck(TWebPage *page);
    // AbortCheck for every running check, in page list order.
    void AbortAll();

    // Evaluates a finished download of the page: records its outcome, takes the Last-Modified
    // header, sums the region, and on a change marks the page new and raises the alerts. Also
    // for a dialog's test download on the page (its client and result).
    void ProcessCheckResult(TWebPage *page, const THttpCli &cli, const TDownloadResult &result);

    // Checks under way.
    int RunningChecks() const;
    // The client of the page's running check; null when none runs.
    const THttpCli *HttpCli(const TWebPage *page) const;

Q_SIGNALS:
    // The page is now Checking (the Cancel button and the tray follow BusyChanged).
    void CheckStarted(TWebPage *page);
    // The page's check is over and recorded: refresh the status bar, the information panel, the
    // "new" commands and a list sorted by status.
    void CheckEnded(TWebPage *page);
    // Whether any check runs, on each change.
    void BusyChanged(bool busy);

private:
    struct TRunningCheck;

    TRunningCheck *Find(const TWebPage *page) const;
    void HttpStateChange(TRunningCheck *run, THttpCli::TState state);
    // The switch to the transfer time-out when the document begins is the download's own
    // (TTimeoutRule::ConnectThenTransfer), as is the restart with each block of data.
    void HttpDocData(TRunningCheck *run);
    void DownloadDone(TRunningCheck *run, const TDownloadResult &result);
    void EndCheck(TRunningCheck *run, const TDownloadResult &result);
    void PageDestroyed(TRunningCheck *run);
    // Moves the record out of the running checks; its objects go from the event loop, when
    // none of their signals can be under way.
    void Retire(TRunningCheck *run);
    void SweepRetired();
    void UpdateBusy();
    void UpdateDispatch(TWebPage *page);
    void ErrorSound();

    TPageList &m_pages;
    TPrefs &m_prefs;
    TAlertSink *m_sink = nullptr;
    THistoryStore *m_history = nullptr;
    TOnlineTest m_isOnline;
    std::vector<std::unique_ptr<TRunningCheck>> m_running;
    std::vector<std::unique_ptr<TRunningCheck>> m_retired;
    bool m_sweepQueued = false;
    bool m_busy = false;
};
