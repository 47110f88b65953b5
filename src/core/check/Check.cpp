/*
 * Runs the checks of pages, each as a TRunningCheck record held in m_running from CheckPage until
 * its end. A plain page's check downloads through its own client, after gathering its sign-in when
 * it has one. A rendered page's check asks the render service and is found again by serial number.
 * Either end (EndCheck, EndRenderedCheck) marks the record Ending, evaluates the download into the
 * page's record, retires the record and emits CheckEnded. Retired records are destroyed later by a
 * queued SweepRetired, so no object is freed while one of its own signals is still on the stack.
 */
#include "check/Check.h"

#include "check/ChangedText.h"
#include "check/DownloadHash.h"
#include "check/FailureCount.h"
#include "check/Politeness.h"
#include "check/RenderedCheck.h"
#include "check/Stages.h"
#include "login/SignInRequest.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QElapsedTimer>
#include <algorithm>
#include <climits>

QString ProgressSuffix(qint64 received, qint64 announced)
{
    return QStringLiteral(" [") + ProgressAmount(received, announced) + QLatin1Char(']');
}

QString StateSuffix(THttpCli::TState state)
{
    const QString name = StateName(state);
    // An empty state name gives an empty suffix rather than " []".
    return name.isEmpty() ? QString() : QStringLiteral(" [") + name + QLatin1Char(']');
}

namespace {
// Once per run: a list from a later release may hold rules this one does not know.
void TellLaterRules()
{
    static bool told = false;
    if (told)
        return;
    told = true;
    ReportMessage(QStringLiteral("Some pages have filter rules from a later release of Tavrel. "
                                 "They are compared by the rules this release knows, and their "
                                 "rules are kept as they are."),
                  MsgIcon::Information);
}
} // namespace

// The transient objects of one page's check.
struct TChecker::TRunningCheck
{
    QPointer<TWebPage> Page;
    bool NoData = false; // the preference when the check started
    // The page's sign-in, while it is gathered (GatherSignIn answers to this context) and
    // then for the download; declared before the client, which uses it.
    std::unique_ptr<QObject> Gather;
    bool Gathering = false;
    std::unique_ptr<TRequestSignIn> SignIn;
    std::unique_ptr<THttpCli> HttpCli; // holds the document
    std::unique_ptr<TPageDownload> Download; // uses HttpCli: declared after it, goes first
    QMetaObject::Connection PageGone;
    QElapsedTimer Started;
    bool Ending = false; // the download is over and its evaluation runs
    qint32 PriorLastCheck = 0; // the page's, for a check dropped without an outcome
    // A rendered page's check has no client or download: the engine's ticket while it
    // renders, and its serial number, by which the sign-in and the engine find it again.
    bool Rendered = false;
    std::optional<TRenderer::TTicket> Ticket;
    // Unique within a checker: m_nextSerial is raised before each use, so the first check gets 1
    // and 0 never names a check.
    quint64 Serial = 0;
};

TChecker::TChecker(TPageList &pages, TPrefs &prefs, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_prefs(prefs)
{ }

TChecker::~TChecker()
{
    // PageGone is disconnected so that a page destroyed later does not call into this destroyed
    // checker; a render still under way is cancelled through its ticket.
    for (const auto &run : m_running) {
        disconnect(run->PageGone);
        if (run->Ticket && m_render.Cancel)
            m_render.Cancel(*run->Ticket);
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
    // Without an online test the program counts as on line.
    if (!manual && m_isOnline && !m_isOnline())
        return false;
    if ((!force && page->Disabled) || page->Editing)
        return false;

    const TDownloadSettings settings = FromPrefs(m_prefs);
    auto owned = std::make_unique<TRunningCheck>();
    TRunningCheck *run = owned.get();
    run->Page = page;
    run->NoData = settings.NoData;
    run->Started.start();
    // Kept before LastCheck is overwritten, so that DropAll can give the page its old time back.
    run->PriorLastCheck = page->LastCheck;
    run->Serial = ++m_nextSerial;
    if (TRenderSettings::Of(*page).Render) {
        run->Rendered = true;
        run->PageGone =
                connect(page, &QObject::destroyed, this, [this, run] { PageDestroyed(run); });
        // The record is in m_running before the render or sign-in starts, because their callbacks
        // find it only there (FindLive).
        m_running.push_back(std::move(owned));
        // StartRender may already end the check, and listeners may delete the page, so
        // CheckStarted is emitted only while the page still exists.
        const QPointer<TWebPage> guard(page);
        page->Checking = true;
        page->LastCheck = qint32(CurrentTime());
        page->RefreshItem();
        StartRender(run);
        UpdateBusy();
        if (guard)
            Q_EMIT CheckStarted(page);
        return true;
    }
    run->HttpCli = std::make_unique<THttpCli>();
    run->Download = std::make_unique<TPageDownload>(*run->HttpCli, settings,
                                                    TTimeoutRule::ConnectThenTransfer);
    THttpCli &cli = *run->HttpCli;
    PrepareRequest(cli, page->URL, settings, page->LastModified,
                   QString::fromLatin1(page->ReservedTexts[PageExtras::ETagText]));
    // The lambdas hold the raw record; Retire disconnects them before the record leaves m_running,
    // so none runs on a retired record.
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
    if (UsesSignIn(*page))
        StartSignIn(run);
    else
        run->Download->DownloadPage(page->URL);
    UpdateBusy();
    if (guard)
        Q_EMIT CheckStarted(page);
    return true;
}

void TChecker::AbortCheck(TWebPage *page)
{
    TRunningCheck *run = Find(page);
    // An Ending record already has its outcome under way; aborting it again would evaluate it
    // twice.
    if (!run || run->Ending)
        return;
    if (run->Rendered) {
        EndRenderedCheck(run, CancelledRender());
        return;
    }
    // While the sign-in is gathered no request has been sent, so there is no client state to
    // classify and the outcome is simply Aborted.
    if (run->Gathering) {
        EndCheck(run, {TDownloadOutcome::Aborted, QLatin1String(AbortedReason)});
        return;
    }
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
    // Pages are collected first because each AbortCheck retires a record and so changes m_running.
    // A page missing from the list sorts last (INT_MAX), and stable_sort keeps the running order
    // among equal indexes.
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
        // A CheckEnded listener of an earlier abort may have destroyed this page.
        if (page)
            AbortCheck(page);
    }
}

void TChecker::DropAll()
{
    // A snapshot, since Retire erases from m_running while the loop runs.
    std::vector<TRunningCheck *> runs;
    for (const auto &run : m_running)
        if (!run->Ending)
            runs.push_back(run.get());
    for (TRunningCheck *run : runs) {
        // Ending is set first, so FindLive and PageDestroyed ignore the record. Signals are
        // disconnected before Abort, so the download's Done cannot reach DownloadDone.
        run->Ending = true;
        if (run->Rendered) {
            if (run->Ticket && m_render.Cancel)
                m_render.Cancel(*run->Ticket);
            run->Ticket.reset();
        } else {
            disconnect(run->HttpCli.get(), nullptr, this, nullptr);
            disconnect(run->Download.get(), nullptr, this, nullptr);
            run->Download->Abort();
        }
        const QPointer<TWebPage> page = run->Page;
        Retire(run);
        if (!page)
            continue;
        page->Checking = false;
        // The page gets back the time it had before this check began.
        page->LastCheck = run->PriorLastCheck;
        page->SetCaptionSuffix({});
        page->RefreshItem();
    }
    UpdateBusy();
}

int TChecker::RunningChecks() const
{
    // A record that is ending but not yet retired is not counted, so a listener of CheckEnded
    // already sees the check over.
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
        // QPointer compares as null once its page is gone, so a destroyed page's record matches no
        // live page.
        if (run->Page.data() == page)
            return run.get();
    }
    return nullptr;
}

void TChecker::StartSignIn(TRunningCheck *run)
{
    run->Page->SetCaptionSuffix(StateSuffix(THttpCli::TState::Connecting));
    run->Gather = std::make_unique<QObject>();
    run->Gathering = true;
    GatherSignIn(*run->Page, run->Gather.get(), [this, run](TSignInMaterial material) {
        // Still this check's (the context lives as long as the record does)?
        const bool running = std::any_of(m_running.begin(), m_running.end(),
                                         [run](const auto &r) { return r.get() == run; });
        if (!running || run->Ending || !run->Page)
            return;
        run->Gathering = false;
        if (!material.Error.isEmpty()) {
            EndCheck(run, {TDownloadOutcome::Failed, material.Error});
            return;
        }
        run->SignIn = std::make_unique<TRequestSignIn>(*run->Page, material);
        // The sign-in must be on the client before the download starts.
        run->HttpCli->SetSignIn(run->SignIn->Request());
        run->Download->DownloadPage(run->Page->URL);
    });
}

void TChecker::HttpStateChange(TRunningCheck *run, THttpCli::TState state)
{
    if (run->Page)
        run->Page->SetCaptionSuffix(StateSuffix(state));
}

void TChecker::HttpDocData(TRunningCheck *run)
{
    const THttpCli &cli = *run->HttpCli;
    // An error response shows no progress, so its row keeps the state text.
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
    // A failure of what follows the check (logs, command, sound) is shown once it has ended.
    const TDeferMessages noBoxes;
    // Set first, so that a page destroyed during the evaluation or its listeners does not retire
    // the record a second time (PageDestroyed returns early).
    run->Ending = true;
    // Nothing more of this download may reach the page.
    disconnect(run->HttpCli.get(), nullptr, this, nullptr);
    disconnect(run->Download.get(), nullptr, this, nullptr);
    // A guarded copy: the page may be gone already, and then the check ends without an outcome or
    // signal.
    const QPointer<TWebPage> page = run->Page;
    TCheckOutcome outcome;
    if (page) {
        // The jar is stored before the evaluation, so the page's cookies are kept even if the
        // download failed.
        if (run->SignIn)
            run->SignIn->StoreJar(*page);
        outcome = Evaluate(page, *run->HttpCli, result);
        outcome.DurationMs = run->Started.elapsed();
        page->Checking = false;
    }
    // Retired before CheckEnded, so a listener that checks the page again finds it free and Find
    // does not return this record.
    Retire(run);
    UpdateBusy();
    if (!page)
        return;
    page->SetCaptionSuffix({});
    page->RefreshItem();
    Q_EMIT CheckEnded(page, outcome);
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
    // A record already retired is not found, and then nothing happens, so a second call is
    // harmless.
    const auto at = std::find_if(m_running.begin(), m_running.end(),
                                 [run](const auto &r) { return r.get() == run; });
    if (at == m_running.end())
        return;
    disconnect(run->PageGone);
    if (run->Ticket && m_render.Cancel)
        m_render.Cancel(*run->Ticket);
    run->Ticket.reset();
    if (run->HttpCli) {
        disconnect(run->HttpCli.get(), nullptr, this, nullptr);
        disconnect(run->Download.get(), nullptr, this, nullptr);
    }
    // The pointer is moved out before the erase; the erase then drops only an empty unique_ptr,
    // and the record lives on in m_retired.
    m_retired.push_back(std::move(*at));
    m_running.erase(at);
    // One queued sweep serves every record retired before it runs.
    if (!m_sweepQueued) {
        m_sweepQueued = true;
        QMetaObject::invokeMethod(this, &TChecker::SweepRetired, Qt::QueuedConnection);
    }
}

void TChecker::SweepRetired()
{
    m_sweepQueued = false;
    // The list is taken into a local first and the flag cleared, so a record retired while these
    // are destroyed lands in a fresh m_retired and queues its own sweep.
    const auto retired = std::move(m_retired);
    m_retired.clear();
}

void TChecker::UpdateBusy()
{
    const bool busy = RunningChecks() > 0;
    // BusyChanged is emitted only on a transition, e.g. from 0 to 1 running checks and from 1 to
    // 0, not from 2 to 1.
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT BusyChanged(busy);
}

TCheckOutcome TChecker::Evaluate(TWebPage *page, const THttpCli &cli, const TDownloadResult &result)
{
    // An HTTP download: its status code is known, and it may keep its ETag (rendered false).
    return Evaluate(page, {result, cli.Document(), cli.RcvdHeader()}, cli.StatusCode(), false);
}

TCheckOutcome TChecker::Evaluate(TWebPage *page, const TDownloaded &download, int statusCode,
                                 bool rendered)
{
    if (page->LastCheck == 0)
        page->LastCheck = qint32(CurrentTime()); // a dialog's download sets no time
    const TExtractRules rules = TExtractRules::Of(*page);
    const TPriorChecksum prior{!page->NoChecksum, page->Checksum,
                               rules.Filters.IsEmpty() ? 0 : StoredDownloadHash(*page)};
    if (!rules.Filters.LaterVersion.isEmpty())
        TellLaterRules();
    // The kept version is read once, by whichever needs it first: the alert condition or the
    // lines a change added.
    std::optional<std::optional<TKeptVersion>> kept;
    const auto keptVersion = [this, page, &kept, &prior]() -> const std::optional<TKeptVersion> & {
        if (!kept)
            kept = m_previousVersion ? m_previousVersion(*page, prior.Value) : std::nullopt;
        return *kept;
    };
    TPreviousCompared previous;
    // Without a previous checksum there is no kept version to compare with, so no comparison is
    // given.
    if (m_previousVersion && prior.Had) {
        previous = [&keptVersion, &rules]() -> std::optional<QByteArray> {
            const std::optional<TKeptVersion> &before = keptVersion();
            if (!before)
                return std::nullopt;
            return CompareLines(rules.Filters, QString::fromUtf8(before->Bytes));
        };
    }
    TCheckOutcome outcome = ::Evaluate(
            download, rules, prior, m_prefs.NoData, page->LastCheck,
            [page](const QString &suffix) { page->SetCaptionSuffix(suffix); }, previous);
    AddServerHints(outcome, *page, statusCode, download);
    if (rendered)
        outcome.ETag.reset();
    // The kept version is read for the changed text only when it has already been read (no extra
    // cost), when there is no wanted test, or when the test says yes.
    if (outcome.Result == TCheckResult::Changed && prior.Had
        && (kept || !m_changedTextWanted || m_changedTextWanted())) {
        if (const std::optional<TKeptVersion> &before = keptVersion())
            AddChangedText(outcome, *before, rules.Filters);
    }
    RecordOutcome(*page, outcome);
    if (outcome.ETag)
        page->ReservedTexts[PageExtras::ETagText] = outcome.ETag->toLatin1();
    // Counted after RecordOutcome, so the failure count sees the outcome already in the page's
    // record.
    outcome.StateChange = CountFailures(*page, outcome, TFailurePolicy::FromPrefs(m_prefs));
    return outcome;
}

void TChecker::AddChangedText(TCheckOutcome &outcome, const TKeptVersion &before,
                              const TFilterRules &rules)
{
    SetChangedText(outcome, ComparedText(before.Bytes, before.Charset, rules),
                   ComparedText(outcome.Content.Bytes(), outcome.Content.Charset, rules));
}

void TChecker::AddServerHints(TCheckOutcome &outcome, const TWebPage &page, int statusCode,
                              const TDownloaded &download)
{
    // Only a successful download gives an ETag; any other leaves it nullopt (no document arrived).
    if (download.Result.Outcome == TDownloadOutcome::Success)
        outcome.ETag = ETagValue(download.HeaderLines);
    if (download.Result.Outcome != TDownloadOutcome::Failed)
        return;
    // Only a failure is asked for a hold. The last argument is the page's interval in seconds, at
    // least 60: Interval 0 gives 60, Interval 15 gives 900.
    outcome.HoldUntil = HoldUntil(statusCode, download.HeaderLines, CurrentTime(),
                                  60 * qint64(qMax(1, page.Interval)));
    if (outcome.HoldUntil)
        outcome.HoldServer = HoldServer(page.URL);
}

void TChecker::ProcessCheckResult(TWebPage *page, const THttpCli &cli,
                                  const TDownloadResult &result)
{
    const TDeferMessages noBoxes;
    const TCheckOutcome outcome = Evaluate(page, cli, result);
    page->RefreshItem();
    Q_EMIT CheckEnded(page, outcome);
}

void TChecker::ProcessCheckResult(TWebPage *page, const TDownloaded &rendered)
{
    const TDeferMessages noBoxes;
    // A test render's status code is unknown (0), and rendered true drops its ETag.
    const TCheckOutcome outcome = Evaluate(page, rendered, 0, true);
    page->RefreshItem();
    Q_EMIT CheckEnded(page, outcome);
}

TChecker::TRunningCheck *TChecker::FindLive(quint64 serial) const
{
    for (const auto &run : m_running)
        if (run->Serial == serial && !run->Ending)
            return run.get();
    return nullptr;
}

void TChecker::StartRender(TRunningCheck *run)
{
    if (!UsesSignIn(*run->Page)) {
        RenderPage(run, nullptr);
        return;
    }
    // Unlike StartSignIn, the callback holds the serial number, not the record, and FindLive finds
    // the record again only if its check still runs.
    GatherSignIn(*run->Page, this, [this, serial = run->Serial](TSignInMaterial material) {
        TRunningCheck *live = FindLive(serial);
        if (!live || !live->Page)
            return;
        if (!material.Error.isEmpty()) {
            TDownloaded failed;
            failed.Result = {TDownloadOutcome::Failed, material.Error};
            EndRenderedCheck(live, failed);
            return;
        }
        RenderPage(live, &material);
    });
}

void TChecker::RenderPage(TRunningCheck *run, const TSignInMaterial *signIn)
{
    const TRenderRequest request = MakeRenderRequest(
            run->Page->URL, TRenderSettings::Of(*run->Page), FromPrefs(m_prefs), signIn);
    const quint64 serial = run->Serial;
    // The ticket is kept so that Retire, the destructor and DropAll can cancel the render.
    run->Ticket = m_render.Render(
            request, this,
            [this, serial] {
                TRunningCheck *live = FindLive(serial);
                if (live && live->Page)
                    live->Page->SetCaptionSuffix(RenderingSuffix());
            },
            [this, serial](const TRenderResult &result) {
                TRunningCheck *live = FindLive(serial);
                if (!live)
                    return;
                // Reset before the end, so that Retire does not cancel a render that has already
                // finished.
                live->Ticket.reset();
                EndRenderedCheck(live, RenderedDownload(result), result.StatusCode);
            });
}

void TChecker::EndRenderedCheck(TRunningCheck *run, const TDownloaded &rendered, int statusCode)
{
    const TDeferMessages noBoxes;
    // Set first, so FindLive skips the record while it is evaluated and its late callbacks do
    // nothing.
    run->Ending = true;
    const QPointer<TWebPage> page = run->Page;
    TCheckOutcome outcome;
    if (page) {
        outcome = Evaluate(page, rendered, statusCode, true);
        outcome.DurationMs = run->Started.elapsed();
        page->Checking = false;
    }
    Retire(run); // cancels a render still under way
    UpdateBusy();
    if (!page)
        return;
    page->SetCaptionSuffix({});
    page->RefreshItem();
    Q_EMIT CheckEnded(page, outcome);
}
