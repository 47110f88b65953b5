#pragma once

#include "check/CheckOutcome.h"
#include "check/Download.h"
#include "check/HttpCli.h"
#include "check/RenderedCheck.h"
#include "model/Webpage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TPageList;
class TPrefs;
struct TFilterRules;

// The row's progress text while the document arrives: kilobytes when the server announced
// no length or one of 100 bytes or less, per cent of the announced length otherwise.
QString ProgressSuffix(qint64 received, qint64 announced);

// The row's text for a state of the client; empty for Ready.
QString StateSuffix(THttpCli::TState state);

// Runs the checks of the pages, each asynchronously: CheckPage starts a download and returns;
// the end of the download evaluates it through the stages (Stages.h), records the outcome in
// the page and emits it with CheckEnded. What follows from it (logs, alert command, history,
// sounds, pop-up) is for the listeners. Any number of pages may be under check at once, each
// at most once.
class TChecker : public QObject
{
    Q_OBJECT
public:
    using TOnlineTest = std::function<bool()>;

    // The list and the preferences must outlive the checker.
    TChecker(TPageList &pages, TPrefs &prefs, QObject *parent = nullptr);
    // Running checks are dropped: their pages are not touched any more.
    ~TChecker() override;

    // Without a test the program is on line.
    void SetOnlineTest(TOnlineTest test) { m_isOnline = std::move(test); }
    // The page's last kept version (its latest history version) when its checksum is
    // `checksum`, with the charset it was kept with. The alert condition of a page's filter
    // rules compares with it, and a change's outcome tells the lines its text gained since
    // (AddedLines); a check asks for it at most once. Without it, or when it gives nothing,
    // every change of a page with an alert condition alerts and no lines are told.
    struct TKeptVersion
    {
        QByteArray Bytes;
        QString Charset;
    };
    using TPreviousVersion =
            std::function<std::optional<TKeptVersion>(const TWebPage &page, quint32 checksum)>;
    void SetPreviousVersion(TPreviousVersion previous) { m_previousVersion = std::move(previous); }
    // What renders the pages that run scripts (TRenderSettings); the engine unless a test
    // gives another.
    void SetRenderService(TRenderService service) { m_render = std::move(service); }
    // Whether anyone reads a change's AddedLines and SameText (a window's alerts, the alert
    // command); when it says no, a change that needs no kept version for its alert condition
    // reads none. Without it they are always told.
    void SetChangedTextWanted(std::function<bool()> wanted)
    {
        m_changedTextWanted = std::move(wanted);
    }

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
    // Ends every running check without an outcome (the computer is going to sleep): each page
    // keeps the record it had before its check, stays due, and CheckEnded is not emitted.
    void DropAll();

    // Evaluates a dialog's test download on the page (its client and result) as a check's end:
    // records the outcome in the page and emits CheckEnded.
    void ProcessCheckResult(TWebPage *page, const THttpCli &cli, const TDownloadResult &result);
    // The same for a dialog's test render (RenderedDownload).
    void ProcessCheckResult(TWebPage *page, const TDownloaded &rendered);

    // Checks under way.
    int RunningChecks() const;
    // The client of the page's running check; null when none runs.
    const THttpCli *HttpCli(const TWebPage *page) const;

Q_SIGNALS:
    // The page is now Checking (the Cancel button and the tray follow BusyChanged).
    void CheckStarted(TWebPage *page);
    // The page's check is over and its record (error text, checksum, Last-Modified, "new")
    // holds the outcome; emitted once per check, also for a dialog's test download. Listeners
    // run in the order they connected (TSession::StartChecking sets it).
    void CheckEnded(TWebPage *page, const TCheckOutcome &outcome);
    // Whether any check runs, on each change.
    void BusyChanged(bool busy);

private:
    struct TRunningCheck;

    TRunningCheck *Find(const TWebPage *page) const;
    // Gathers the page's sign-in, then downloads with it.
    void StartSignIn(TRunningCheck *run);
    void HttpStateChange(TRunningCheck *run, THttpCli::TState state);
    // The switch to the transfer time-out when the document begins is the download's own
    // (TTimeoutRule::ConnectThenTransfer), as is the restart with each block of data.
    void HttpDocData(TRunningCheck *run);
    void DownloadDone(TRunningCheck *run, const TDownloadResult &result);
    void EndCheck(TRunningCheck *run, const TDownloadResult &result);
    // A rendered page's check (RenderedCheck.h): its sign-in is gathered first when it has
    // one, then the engine renders it; no client or download of its own.
    void StartRender(TRunningCheck *run);
    void RenderPage(TRunningCheck *run, const TSignInMaterial *signIn);
    void EndRenderedCheck(TRunningCheck *run, const TDownloaded &rendered, int statusCode = 0);
    // The running check with this serial number that has not begun to end; null when none.
    TRunningCheck *FindLive(quint64 serial) const;
    void PageDestroyed(TRunningCheck *run);
    // Moves the record out of the running checks; its objects go from the event loop, when
    // none of their signals can be under way.
    void Retire(TRunningCheck *run);
    void SweepRetired();
    void UpdateBusy();
    // The stages on the page's download, and the outcome written into its record.
    TCheckOutcome Evaluate(TWebPage *page, const THttpCli &cli, const TDownloadResult &result);
    // `statusCode` is the response's (0: not known); a rendered page's `download` keeps no
    // ETag, since its checks never send one.
    TCheckOutcome Evaluate(TWebPage *page, const TDownloaded &download, int statusCode,
                           bool rendered);
    // What the server's answer says beside the document: its ETag, and whether it asks for
    // fewer requests.
    // The lines a change added to the page's text, from its previous version.
    static void AddChangedText(TCheckOutcome &outcome, const TKeptVersion &before,
                               const TFilterRules &rules);
    static void AddServerHints(TCheckOutcome &outcome, const TWebPage &page, int statusCode,
                               const TDownloaded &download);

    TPageList &m_pages;
    TPrefs &m_prefs;
    TOnlineTest m_isOnline;
    TPreviousVersion m_previousVersion;
    TRenderService m_render = TRenderService::Engine();
    quint64 m_nextSerial = 0;
    std::function<bool()> m_changedTextWanted;
    std::vector<std::unique_ptr<TRunningCheck>> m_running;
    std::vector<std::unique_ptr<TRunningCheck>> m_retired;
    bool m_sweepQueued = false;
    bool m_busy = false;
};
