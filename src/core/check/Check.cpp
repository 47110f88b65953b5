#include "check/Check.h"

#include "check/AlertCommand.h"
#include "check/Region.h"
#include "check/UpdateLog.h"
#include "common/AboutInfo.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <algorithm>
#include <climits>

QString ProgressSuffix(qint64 received, qint64 announced)
{
    return QStringLiteral(" [") + ProgressAmount(received, announced) + QLatin1Char(']');
}

QString StateSuffix(THttpCli::TState state)
{
    const QString name = StateName(state);
    return name.isEmpty() ? QString() : QStringLiteral(" [") + name + QLatin1Char(']');
}

// The transient objects of one page's check.
struct TChecker::TRunningCheck
{
    QPointer<TWebPage> Page;
    bool NoData = false; // the preference when the check started
    std::unique_ptr<THttpCli> HttpCli; // holds the document
    std::unique_ptr<TPageDownload> Download; // uses HttpCli: declared after it, goes first
    QMetaObject::Connection PageGone;
    bool Ending = false; // the download is over and its evaluation runs
};

TChecker::TChecker(TPageList &pages, TPrefs &prefs, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_prefs(prefs)
{ }

TChecker::~TChecker()
{
    for (const auto &run : m_running) {
        disconnect(run->PageGone);
        if (run->Page) {
            run->Page->Checking = false;
            run->Page->CaptionSuffix.clear();
        }
    }
    m_running.clear(); // drops the requests without their end
    m_retired.clear();
}

bool TChecker::CheckPage(TWebPage *page, bool force, bool manual)
{
    if (!page || page->Checking)
        return false;
    if (!manual && m_isOnline && !m_isOnline())
        return false;
    if ((!force && page->Disabled) || page->Editing)
        return false;

    const TDownloadSettings settings = FromPrefs(m_prefs);
    auto owned = std::make_unique<TRunningCheck>();
    TRunningCheck *run = owned.get();
    run->Page = page;
    run->NoData = settings.NoData;
    run->HttpCli = std::make_unique<THttpCli>();
    run->Download = std::make_unique<TPageDownload>(*run->HttpCli, settings,
                                                    TTimeoutRule::ConnectThenTransfer);
    THttpCli &cli = *run->HttpCli;
    PrepareRequest(cli, page->URL, settings, page->LastModified);
    connect(&cli, &THttpCli::StateChange, this,
            [this, run](THttpCli::TState state) { HttpStateChange(run, state); });
    connect(&cli, &THttpCli::DocData, this, [this, run] { HttpDocData(run); });
    connect(run->Download.get(), &TPageDownload::Done, this,
            [this, run](const TDownloadResult &result) { DownloadDone(run, result); });
    run->PageGone = connect(page, &QObject::destroyed, this, [this, run] { PageDestroyed(run); });
    m_running.push_back(std::move(owned));

    const QPointer<TWebPage> guard(page);
    page->Checking = true;
    page->LastCheck = qint32(CurrentTime());
    page->RefreshItem();
    // No stored browser cookies on this platform: the request carries none.
    run->Download->DownloadPage(page->URL);
    UpdateBusy();
    if (guard)
        Q_EMIT CheckStarted(page);
    return true;
}

void TChecker::AbortCheck(TWebPage *page)
{
    TRunningCheck *run = Find(page);
    if (!run || run->Ending)
        return;
    run->Download->Abort();
    // The request is over now: aborted, or complete with its end still on its way from the
    // event loop. Ending the check here lets the caller (the exit sequence above all) see
    // the page's final state at once.
    const THttpCli &cli = *run->HttpCli;
    EndCheck(run,
             ClassifyDownload(cli.StatusCode(), cli.ReasonPhrase(), cli.ContentLength(),
                              run->Download->StopReason(), cli.Aborted(), run->NoData));
}

void TChecker::AbortAll()
{
    std::vector<std::pair<int, QPointer<TWebPage>>> order;
    for (const auto &run : m_running) {
        if (run->Ending || !run->Page)
            continue;
        const int index = m_pages.IndexOf(run->Page);
        order.emplace_back(index < 0 ? INT_MAX : index, run->Page);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[index, page] : order) {
        if (page)
            AbortCheck(page);
    }
}

int TChecker::RunningChecks() const
{
    return int(std::count_if(m_running.begin(), m_running.end(),
                             [](const auto &run) { return !run->Ending; }));
}

const THttpCli *TChecker::HttpCli(const TWebPage *page) const
{
    const TRunningCheck *run = Find(page);
    return run ? run->HttpCli.get() : nullptr;
}

TChecker::TRunningCheck *TChecker::Find(const TWebPage *page) const
{
    if (!page)
        return nullptr;
    for (const auto &run : m_running) {
        if (run->Page.data() == page)
            return run.get();
    }
    return nullptr;
}

void TChecker::HttpStateChange(TRunningCheck *run, THttpCli::TState state)
{
    if (run->Page)
        run->Page->SetCaptionSuffix(StateSuffix(state));
}

void TChecker::HttpDocData(TRunningCheck *run)
{
    const THttpCli &cli = *run->HttpCli;
    if (cli.StatusCode() >= 400 || !run->Page)
        return;
    run->Page->SetCaptionSuffix(ProgressSuffix(cli.RcvdCount(), cli.ContentLength()));
}

void TChecker::DownloadDone(TRunningCheck *run, const TDownloadResult &result)
{
    EndCheck(run, result);
}

void TChecker::EndCheck(TRunningCheck *run, const TDownloadResult &result)
{
    // A failure of the alerts (logs, command, sound) is shown once the check has ended.
    const TDeferMessages noBoxes;
    run->Ending = true;
    // Nothing more of this download may reach the page.
    disconnect(run->HttpCli.get(), nullptr, this, nullptr);
    disconnect(run->Download.get(), nullptr, this, nullptr);
    // The alerts of the evaluation reach the window, where the page may go.
    const QPointer<TWebPage> page = run->Page;
    if (page)
        ProcessCheckResult(page, *run->HttpCli, result);
    if (page)
        page->Checking = false;
    Retire(run);
    UpdateBusy();
    if (!page)
        return;
    page->SetCaptionSuffix({});
    page->RefreshItem();
    Q_EMIT CheckEnded(page);
}

void TChecker::PageDestroyed(TRunningCheck *run)
{
    if (run->Ending)
        return; // EndCheck is under way further up and sees the page gone
    Retire(run);
    UpdateBusy();
}

void TChecker::Retire(TRunningCheck *run)
{
    const auto at = std::find_if(m_running.begin(), m_running.end(),
                                 [run](const auto &r) { return r.get() == run; });
    if (at == m_running.end())
        return;
    disconnect(run->PageGone);
    disconnect(run->HttpCli.get(), nullptr, this, nullptr);
    disconnect(run->Download.get(), nullptr, this, nullptr);
    m_retired.push_back(std::move(*at));
    m_running.erase(at);
    if (!m_sweepQueued) {
        m_sweepQueued = true;
        QMetaObject::invokeMethod(this, &TChecker::SweepRetired, Qt::QueuedConnection);
    }
}

void TChecker::SweepRetired()
{
    m_sweepQueued = false;
    const auto retired = std::move(m_retired);
    m_retired.clear();
}

void TChecker::UpdateBusy()
{
    const bool busy = RunningChecks() > 0;
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT BusyChanged(busy);
}

void TChecker::ErrorSound()
{
    if (m_sink)
        m_sink->PlayErrorSound();
}

void TChecker::ProcessCheckResult(TWebPage *page, const THttpCli &cli,
                                  const TDownloadResult &result)
{
    const TDeferMessages noBoxes;
    if (page->LastCheck == 0)
        page->LastCheck = qint32(CurrentTime()); // a dialog's download sets no time

    // A failed download leaves its error, and the region keeps its checksum.
    if (!result.Ok()) {
        page->ErrorText = result.ErrorText;
        ErrorSound();
        page->RefreshItem();
        return;
    }
    // A region error of an earlier check is tested afresh below.
    page->ErrorText.clear();
    if (result.Outcome == TDownloadOutcome::NotModified) {
        page->RefreshItem();
        return;
    }

    // Our client gives each header line as "Name: value", so cutting the name, the colon and
    // one blank leaves the whole value, whatever spacing the server used.
    static const QLatin1String lastModified("last-modified:");
    for (const QString &line : cli.RcvdHeader()) {
        if (line.startsWith(lastModified, Qt::CaseInsensitive))
            page->LastModified = line.mid(lastModified.size() + 1);
    }

    const TRegionResult region =
            RegionChecksum(QByteArrayView(cli.Document()), page->StartText, page->StopText,
                           [page](const QString &suffix) { page->SetCaptionSuffix(suffix); });
    if (!region.Ok) {
        page->ErrorText = region.ErrorText;
        ErrorSound();
    } else if (page->StartText.isEmpty() && page->StopText.isEmpty() && region.Checksum == 0
               && m_prefs.NoData) {
        // The whole document is the region, and only an empty one sums to 0.
        page->ErrorText = QLatin1String(NoDataText);
        ErrorSound();
    }

    if (page->ErrorText.isEmpty()) {
        const bool changed = !page->NoChecksum && region.Checksum != page->Checksum;
        // Stored before the alerts, which reach the window.
        page->Checksum = region.Checksum;
        page->NoChecksum = false;
        if (m_history && m_prefs.KeepHistory) {
            m_history->SetKeep(m_prefs.HistoryVersions);
            m_history->Record(THistoryKey::Of(*page), page->LastCheck, region.Checksum,
                              DeclaredCharset(cli.RcvdHeader()), cli.Document(), region.Begin,
                              region.End);
        }
        if (changed) {
            const QPointer<TWebPage> guard(page);
            UpdateDispatch(page);
            if (!guard)
                return;
        }
    }
    page->RefreshItem();
}

void TChecker::UpdateDispatch(TWebPage *page)
{
    const QPointer<TWebPage> guard(page);
    // Row and tray icon; the window updates its "new" commands on the page's NewChanged.
    page->SetNew(true);
    if (m_sink)
        m_sink->PlayUpdateSound();
    if (m_sink && guard)
        m_sink->ShowAlert(page);
    if (!guard)
        return;
    TLogSettings logs;
    logs.Log = m_prefs.Log;
    logs.LogFile = m_prefs.LogFile;
    logs.LogHTML = m_prefs.LogHTML;
    logs.LogFileHTML = m_prefs.LogFileHTML;
    logs.LogXML = m_prefs.LogXML;
    logs.LogFileXML = m_prefs.LogFileXML;
    logs.HomePage = BuiltAboutLinks().HomePage;
    WriteUpdateLogs(*page, logs);
    if (!guard)
        return;
    RunAlertCommand(*page, m_prefs.AlertCmd, m_prefs.AlertCmdline);
}
