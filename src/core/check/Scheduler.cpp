/*
 * Decides which pages the checker starts and when. Work is grouped in batches (Due, Startup,
 * Selected, All). pump moves each batch's cursor over the page list, skips pages that are not due
 * or whose server is held, and starts checks while there is room. A page whose server already has
 * MaxConnectionsPerServer checks running goes into the batch's Waiting map, under its connection
 * key. When a check ends, its server slot is freed, the page leaves the running sets and a pump is
 * queued through the event loop. finishBatches removes the batches that are done. Servers that
 * asked to wait are kept in m_holds, and a per-server pace delays repeated requests through a
 * single-shot timer.
 */
#include "check/Scheduler.h"

#include "check/Check.h"
#include "check/CheckWindow.h"
#include "check/Download.h"
#include "check/HttpCli.h"
#include "check/Politeness.h"
#include "history/HistoryStore.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QTimer>
#include <QUrl>
#include <vector>

TScheduler::TScheduler(TPageList &pages, TPrefs &prefs, TChecker &checker, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_prefs(prefs)
    , m_checker(checker)
{
    // Connected before checkEnded, so that Qt runs it first: a hold the answer asked for is
    // recorded before the ending check frees its slot and queues a pump.
    connect(&m_checker, &TChecker::CheckEnded, this, &TScheduler::holdIfAsked);
    connect(&m_checker, &TChecker::CheckEnded, this, &TScheduler::checkEnded);
    m_tickTimer = new QTimer(this);
    // Five seconds: Tick's gap test and beginSpread's step both assume this interval.
    m_tickTimer->setInterval(5000);
    connect(m_tickTimer, &QTimer::timeout, this, &TScheduler::timedTick);
    m_paceTimer = new QTimer(this);
    m_paceTimer->setSingleShot(true);
    connect(m_paceTimer, &QTimer::timeout, this, &TScheduler::paceTimeout);
    // The pace is measured on this timer's elapsed milliseconds, not on CurrentTime, so clock
    // jumps do not change it.
    m_steady.start();
}

TScheduler::~TScheduler() = default;

void TScheduler::SetHistory(THistoryStore *history)
{
    // Cuts every connection from the previous store to this object.
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = history;
    // A backlog keeps capacity at zero, so its end queues a pump for the checks that waited.
    if (m_history)
        connect(m_history, &THistoryStore::BacklogCleared, this, &TScheduler::queuePump);
}

int TScheduler::capacity() const
{
    // Zero room while the history store is backlogged.
    if (m_history && m_history->Backlogged())
        return 0;
    // MaxConns is bounded to 1..30. For example, 8 with 3 checks running leaves 5. The result can
    // be negative when more checks run than the limit, and the loops treat that as no room.
    const int limit = qBound(1, m_prefs.MaxConns, 30);
    return limit - m_checker.RunningChecks();
}

void TScheduler::Tick(bool dialogOpen)
{
    if (m_stopping || m_suspended)
        return;
    // Ticks come every five seconds: a long gap means the computer slept or the clock jumped.
    const qint64 now = CurrentTime();
    // More than 60 seconds either way since the last tick. For example, a last tick at 1000 and
    // now at 1100 marks a spread.
    if (m_lastTick != 0 && (now > m_lastTick + 60 || now < m_lastTick - 60)) {
        m_spreadPending = true;
        m_closedWindows.clear(); // their openings were worked out on the other clock
    }
    m_lastTick = now;
    if (dialogOpen)
        return;
    // A page that is slow to answer must not hold back the pages that fall due after it:
    // only a tick's batch that has pages left to start keeps the next tick from checking.
    // Such a batch goes on first: the list may have grown since it last had room.
    if (tickBatchPending())
        pump();
    if (tickBatchPending())
        return;
    // The first tick starts only the startup batch (the first run of the day with StartCheck on)
    // and marks a spread. Due pages are first checked on the next tick.
    if (!m_startupTickDone) {
        const bool firstToday = m_firstRunToday ? m_firstRunToday() : false;
        if (firstToday && m_prefs.StartCheck)
            startBatch(TBatchKind::Startup);
        m_startupTickDone = true;
        m_spreadPending = true;
        return;
    }
    // Without VaryCheckTimes the pending spread is dropped unused.
    if (m_spreadPending && m_prefs.VaryCheckTimes)
        beginSpread(now);
    m_spreadPending = false;
    // SkipsPaced: a page held by its server's pace is not queued. It stays due and is picked up by
    // paceTimeout's pass.
    startBatch(TBatchKind::Due, true);
    AutoSaveList(dialogOpen);
}

void TScheduler::StartTicking()
{
    if (!m_stopping)
        m_tickTimer->start();
}

void TScheduler::timedTick()
{
    if (m_stopping)
        return;
    Q_EMIT Ticking();
    // The checks it starts and the automatic save show their failures after the tick.
    const TDeferMessages noBoxes;
    // Without a dialog test, no dialog counts as open.
    Tick(m_dialogOpen && m_dialogOpen());
}

bool TScheduler::TBatch::HasWaiting() const
{
    for (const auto &pages : Waiting)
        if (!pages.empty())
            return true;
    return false;
}

bool TScheduler::tickBatchPending() const
{
    // Only Due and Startup batches can hold back a tick; manual batches never do.
    for (const TBatch &batch : m_batches) {
        if (batch.Kind != TBatchKind::Due && batch.Kind != TBatchKind::Startup)
            continue;
        // A batch stopped by a cancel no longer counts, even with pages left.
        if (!batch.Stopped && (batch.Next < m_pages.Count() || batch.HasWaiting()))
            return true;
    }
    return false;
}

void TScheduler::CheckMarked()
{
    startBatch(TBatchKind::Selected);
}

void TScheduler::CheckAll()
{
    startBatch(TBatchKind::All);
}

void TScheduler::CheckDue()
{
    startBatch(TBatchKind::Due);
}

void TScheduler::startBatch(TBatchKind kind, bool skipsPaced)
{
    if (m_stopping)
        return;
    TBatch batch{kind, false, false, true};
    batch.SkipsPaced = skipsPaced;
    switch (kind) {
    case TBatchKind::Due:
        break;
    // Startup batches are not stopped by a shift-cancel.
    case TBatchKind::Startup:
        batch.StopsOnShiftCancel = false;
        break;
    case TBatchKind::Selected:
        // Selected forces its checks and counts as manual; All is manual without forcing.
        batch.Force = true;
        batch.Manual = true;
        break;
    case TBatchKind::All:
        batch.Manual = true;
        break;
    }
    m_batches.push_back(batch);
    pump();
}

void TScheduler::CancelChecks(bool shift)
{
    // The marker is set before the checks end, so that each batch sees this very click.
    m_stopMarker = shift ? 1 : 0;
    // Each aborted check ends through checkEnded, which reads m_stopMarker. The value 1 stops the
    // batches whose StopsOnShiftCancel is set.
    m_checker.AbortAll();
}

void TScheduler::Stop()
{
    m_stopping = true;
    m_tickTimer->stop();
    // Running checks are not aborted. The batches stay until their running pages end, and
    // finishBatches then removes them.
    for (TBatch &batch : m_batches) {
        batch.Stopped = true;
        batch.Waiting.clear();
    }
}

void TScheduler::Suspend()
{
    if (m_suspended || m_stopping)
        return;
    // Unlike Stop, every check is dropped and the load maps are emptied at once, so finishBatches
    // can remove every batch now.
    m_suspended = true;
    for (TBatch &batch : m_batches) {
        batch.Stopped = true;
        batch.Waiting.clear();
    }
    // Every check the scheduler runs is among them.
    m_checker.DropAll();
    for (TBatch &batch : m_batches)
        batch.Running.clear();
    m_serverLoad.clear();
    m_serverOf.clear();
    finishBatches();
}

void TScheduler::Resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    // Pages that fell due while suspended are spread on the next tick when VaryCheckTimes is on.
    m_spreadPending = true;
}

qint64 TScheduler::SpreadSlot(const TWebPage *page) const
{
    // 0 for a page without a slot, so that page counts as due at once.
    return m_spreadAt.value(page, 0);
}

bool TScheduler::dueNow(TWebPage *page, qint64 now)
{
    // A last check in the future (the clock went back) would hold the page until the clock
    // catches up: it counts from now instead.
    if (page->LastCheck > now)
        page->LastCheck = qint32(now);
    const bool vary = m_prefs.VaryCheckTimes;
    const QByteArray &window = page->ReservedTexts[PageExtras::ScheduleText];
    // A cached closed window is used only while now is before its Until and the page's last check,
    // interval, the vary setting and the window text are unchanged. Any change recomputes through
    // CheckDueNow.
    if (!window.isEmpty() && !m_closedWindows.isEmpty()) {
        const auto it = m_closedWindows.constFind(page);
        if (it != m_closedWindows.cend() && now < it->Until && it->LastCheck == page->LastCheck
            && it->Interval == page->Interval && it->Vary == vary && it->Window == window)
            return false;
    }
    if (!CheckDueNow(*page, vary, now)) {
        // Past its time (the fast test of CheckDueNow did not answer): its window is closed.
        if (!window.isEmpty()
            && (page->LastCheck == 0 || page->DueTime() - 6 * qint64(page->Interval) < now)) {
            // More than twice the page count of entries means some keys belong to pages that were
            // removed.
            if (m_closedWindows.size() > 2 * m_pages.Count())
                m_closedWindows.clear(); // pages gone meanwhile
            m_closedWindows.insert(page,
                                   {NextCheckTime(*page, vary, now), window, page->LastCheck,
                                    page->Interval, vary});
        }
        return false;
    }
    // During a spread a due page waits for its slot. A page that fell due after the spread began
    // has no slot and starts at once.
    return m_spreadAt.isEmpty() || SpreadSlot(page) <= now;
}

void TScheduler::beginSpread(qint64 now)
{
    m_spreadAt.clear();
    std::vector<const TWebPage *> due;
    for (int i = 0; i < m_pages.Count(); ++i) {
        TWebPage *page = m_pages.Items(i);
        if (!page->Disabled && !page->Checking && dueNow(page, now))
            due.push_back(page);
    }
    // Fewer than two due pages have nothing to spread.
    if (due.size() < 2)
        return;
    // Five seconds apart (one tick), closer when that would take more than a minute.
    const double step = qMin(5.0, 60.0 / double(due.size()));
    for (size_t i = 0; i < due.size(); ++i)
        m_spreadAt.insert(due[i], now + qint64(double(i) * step));
    m_spreadUntil = now + 60;
}

QString TScheduler::PaceKey(const QString &address)
{
    // The pace key comes from the address alone, with empty further arguments.
    return ServerKey(QUrl(address), {}, {});
}

bool TScheduler::paced(const QString &server) const
{
    const auto it = m_lastRequest.constFind(server);
    // Paced while the last request to that server lies less than ServerPace seconds back.
    return it != m_lastRequest.cend()
            && m_steady.elapsed() - it.value() < 1000 * qint64(m_prefs.ServerPace);
}

void TScheduler::paceHeld()
{
    // One timer serves all servers; while it runs, further calls change nothing.
    if (m_paceTimer->isActive())
        return;
    const qint64 now = m_steady.elapsed();
    const qint64 pace = 1000 * qint64(m_prefs.ServerPace);
    // The shortest remaining wait, at most one whole pace. For example, with a pace of 10 s and
    // requests 3 s and 8 s ago, the waits left are 7000 and 2000 ms, so the timer gets 2000.
    qint64 next = pace;
    for (auto it = m_lastRequest.cbegin(); it != m_lastRequest.cend(); ++it) {
        const qint64 left = it.value() + pace - now;
        if (left > 0)
            next = qMin(next, left);
    }
    // Not more often than four times a second: each pass reads the whole list.
    m_paceTimer->start(int(qMax<qint64>(next, 250)));
}

void TScheduler::paceTimeout()
{
    const qint64 now = m_steady.elapsed();
    const qint64 pace = 1000 * qint64(m_prefs.ServerPace);
    // Entries whose pace has passed are erased, which keeps the map small and makes paced() false
    // for them.
    for (auto it = m_lastRequest.begin(); it != m_lastRequest.end();)
        it = now - it.value() >= pace ? m_lastRequest.erase(it) : std::next(it);
    if (m_stopping)
        return;
    const TDeferMessages noBoxes; // as in a tick
    pump();
    // The pages a tick left due for their server's pace get their own pass.
    if (m_tickTimer->isActive() && m_startupTickDone && !m_suspended
        && !(m_dialogOpen && m_dialogOpen()) && !tickBatchPending())
        startBatch(TBatchKind::Due, true);
}

void TScheduler::queuePump()
{
    // Coalesces: many checks ending together queue a single pump.
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    // From the event loop: an ending check may be one of several being aborted right now.
    QTimer::singleShot(0, this, [this] {
        m_pumpQueued = false;
        pump();
    });
}

void TScheduler::pump()
{
    const qint64 now = CurrentTime();
    // A spread lasts one minute; after that every due page may start.
    if (!m_spreadAt.isEmpty() && now >= m_spreadUntil)
        m_spreadAt.clear();
    const TDownloadSettings settings = FromPrefs(m_prefs);
    // The room is shared by the batches in order, so earlier batches take it first.
    int room = capacity();
    // Released before the batches are walked, so a hold that just ran out lets its pages start in
    // this very pass.
    releaseHolds(now);
    for (TBatch &batch : m_batches) {
        // A stopped batch drops its queue. It stays until its running checks end.
        if (batch.Stopped || m_stopping)
            batch.Waiting.clear();
        else
            startWaiting(batch, room);
        // Next advances past every page visited, including skipped ones, so a batch never comes
        // back to a page that was not due when it passed.
        while (room > 0 && !batch.Stopped && !m_stopping && batch.Next < m_pages.Count()) {
            TWebPage *page = m_pages.Items(batch.Next++);
            if (batch.Kind == TBatchKind::Selected) {
                if (!page->MarkedForCheck)
                    continue;
                // The mark is cleared as soon as the batch reaches the page, before the hold test,
                // so a held page loses it too.
                page->MarkedForCheck = false;
            } else if (batch.Kind == TBatchKind::Due && !dueNow(page, now)) {
                continue;
            }
            if (passOverHeld(page, now))
                continue;
            // Server load is counted per connection key; pace uses PaceKey and holds use
            // HoldServer.
            if (startOrWait(batch, page, ConnectionKey(page->URL, settings)))
                --room;
        }
    }
    finishBatches();
}

void TScheduler::startWaiting(TBatch &batch, int &room)
{
    // The queues are served in key order. A server that is still full is left for a later pump.
    for (auto it = batch.Waiting.begin(); it != batch.Waiting.end() && room > 0;) {
        std::deque<QPointer<TWebPage>> &pages = it.value();
        while (room > 0 && !pages.empty()
               && m_serverLoad.value(it.key()) < MaxConnectionsPerServer) {
            const QPointer<TWebPage> page = pages.front();
            // A page deleted meanwhile (a null pointer) skips the pace test and is dropped just
            // below.
            if (page && m_prefs.ServerPace > 0 && paced(PaceKey(page->URL))) {
                paceHeld();
                // A batch that keeps paced pages leaves the page at the front and stops serving
                // this server until a later pump.
                if (!batch.SkipsPaced)
                    break;
                pages.pop_front(); // it stays due for a later pass
                continue;
            }
            pages.pop_front();
            if (page && !passOverHeld(page, CurrentTime()) && startOrWait(batch, page, it.key()))
                --room;
        }
        // Empty queues are erased, so HasWaiting sees only real waits.
        if (pages.empty())
            it = batch.Waiting.erase(it);
        else
            ++it;
    }
}

bool TScheduler::startOrWait(TBatch &batch, TWebPage *page, const QString &server)
{
    // A full server queues the page whatever the batch kind, and false keeps the room unspent.
    if (m_serverLoad.value(server) >= MaxConnectionsPerServer) {
        batch.Waiting[server].push_back(page);
        return false;
    }
    const QString target = m_prefs.ServerPace > 0 ? PaceKey(page->URL) : QString();
    if (!target.isEmpty() && paced(target)) {
        // A batch that skips paced pages drops the page here, since the page stays due.
        if (!batch.SkipsPaced)
            batch.Waiting[server].push_back(page);
        paceHeld();
        return false;
    }
    // A refused page is neither queued nor counted.
    if (!m_checker.CheckPage(page, batch.Force, batch.Manual))
        return false;
    // A check that already ended (refused by the on-line test, say) holds no connection.
    if (page->Checking) {
        ++m_serverLoad[server];
        m_serverOf.insert(page, server);
        if (!target.isEmpty())
            m_lastRequest.insert(target, m_steady.elapsed());
    }
    batch.Running.insert(page);
    // UniqueConnection keeps a page that is started again from getting a second connection.
    connect(page, &QObject::destroyed, this, &TScheduler::pageGone, Qt::UniqueConnection);
    return true;
}

void TScheduler::serverDone(const QObject *page)
{
    const auto it = m_serverOf.constFind(page);
    if (it == m_serverOf.cend())
        return;
    const QString server = it.value();
    m_serverOf.erase(it);
    // A server whose load reaches zero is removed, so the map holds only busy servers.
    if (--m_serverLoad[server] <= 0)
        m_serverLoad.remove(server);
}

void TScheduler::checkEnded(TWebPage *page)
{
    serverDone(page);
    for (TBatch &batch : m_batches) {
        if (!batch.Running.remove(page))
            continue;
        // A shift-cancel (marker 1) stops a batch when one of its pages ended as aborted.
        if (batch.StopsOnShiftCancel && m_stopMarker == 1
            && page->ErrorText == QLatin1String(AbortedReason))
            batch.Stopped = true;
    }
    // Queued, not called: this may run while AbortAll is still ending other checks.
    queuePump();
}

void TScheduler::pageGone(const QObject *page)
{
    // The destroyed page is used only as a key; it is not read.
    serverDone(page);
    for (TBatch &batch : m_batches)
        batch.Running.remove(page);
    queuePump();
}

void TScheduler::finishBatches()
{
    for (auto it = m_batches.begin(); it != m_batches.end();) {
        // Done when the batch is stopped, or its cursor is past the list with nothing waiting.
        // Either way, no check of it may still run.
        const bool noMore =
                it->Stopped || m_stopping || (it->Next >= m_pages.Count() && !it->HasWaiting());
        if (!noMore || !it->Running.isEmpty()) {
            ++it;
            continue;
        }
        const TBatchKind kind = it->Kind;
        it = m_batches.erase(it);
        // A stopped Check only unmarks what it did not reach (unless another Check still
        // needs its marks).
        if (kind == TBatchKind::Selected && !BatchRunning(TBatchKind::Selected)) {
            for (int i = 0; i < m_pages.Count(); ++i)
                m_pages.Items(i)->MarkedForCheck = false;
        }
        // Emitted after the erase, so BatchRunning(kind) in a handler sees only other batches.
        Q_EMIT BatchFinished(kind);
    }
}

bool TScheduler::BatchRunning(TBatchKind kind) const
{
    for (const TBatch &batch : m_batches)
        if (batch.Kind == kind)
            return true;
    return false;
}

bool TScheduler::AutoSaveList(bool dialogOpen)
{
    if (m_stopping || !m_prefs.AutoSavePages || dialogOpen)
        return false;
    // At most one automatic save every 600 seconds.
    if (CurrentTime() <= m_lastAutoSave + 600)
        return false;
    for (int i = 0; i < m_pages.Count(); ++i) {
        const TWebPage *page = m_pages.Items(i);
        // A checking or edited page postpones the save. m_lastAutoSave stays as it was, so the
        // next tick tries again.
        if (page->Checking || page->Editing)
            return false;
    }
    // An automatic save never asks: it reports, and the next one tries again.
    if (!m_pages.SavePages())
        ReportMessage(m_pages.SaveProblem.Text, m_pages.SaveProblem.Icon);
    // Set after a failure too, so a failing save reports at most once every ten minutes.
    m_lastAutoSave = CurrentTime();
    return true;
}

void TScheduler::holdIfAsked(TWebPage *page, const TCheckOutcome &outcome)
{
    // Needs both a time and a server. An outcome without a server holds nothing.
    if (page && outcome.HoldUntil && !outcome.HoldServer.isEmpty())
        Hold(outcome.HoldServer, *outcome.HoldUntil);
}

void TScheduler::Hold(const QString &server, qint64 until)
{
    if (until <= CurrentTime())
        return;
    qint64 &held = m_holds[server];
    // A hold only grows. For example, a hold until 5000 stays 5000 when a later answer asks for
    // 4000.
    held = qMax(held, until);
    showHold(server, true);
}

std::optional<qint64> TScheduler::HeldUntil(const TWebPage &page) const
{
    if (m_holds.isEmpty())
        return std::nullopt;
    const auto it = m_holds.constFind(::HoldServer(page.URL));
    // Expired holds stay in the map until releaseHolds, hence the time test.
    if (it == m_holds.cend() || it.value() <= CurrentTime())
        return std::nullopt;
    return it.value();
}

QString TScheduler::HoldText(const TWebPage &page) const
{
    const std::optional<qint64> until = HeldUntil(page);
    return until ? WaitingText(::HoldServer(page.URL), *until) : QString();
}

bool TScheduler::passOverHeld(TWebPage *page, qint64 now)
{
    if (m_holds.isEmpty())
        return false;
    const QString server = ::HoldServer(page->URL);
    const auto it = m_holds.constFind(server);
    if (it == m_holds.cend() || it.value() <= now)
        return false;
    // Emitted on every pass that skips the page.
    Q_EMIT PageHeld(page, server, it.value());
    return true;
}

void TScheduler::releaseHolds(qint64 now)
{
    // A clock set back by days must not hold a server for days.
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        // Kept only while in the future and at most MaxHoldSeconds ahead. For example, with now at
        // 1000, a hold until 90000 lies 89000 s ahead, more than 86400, and is released.
        if (it.value() > now && it.value() - now <= MaxHoldSeconds) {
            ++it;
            continue;
        }
        const QString server = it.key();
        it = m_holds.erase(it);
        showHold(server, false);
    }
}

void TScheduler::showHold(const QString &server, bool held)
{
    // Reads the stored value, which after Hold is the later of the old and the new time.
    const QString suffix = held
            ? QStringLiteral(" [") + WaitingText(server, m_holds.value(server)) + QLatin1Char(']')
            : QString();
    for (int i = 0; i < m_pages.Count(); ++i) {
        TWebPage *page = m_pages.Items(i);
        // A running check shows its own progress, and clears it when it ends.
        if (page->Checking || ::HoldServer(page->URL) != server)
            continue;
        // On release, only a " [Waiting for " suffix is cleared, and any other suffix is left
        // alone.
        if (held || page->CaptionSuffix.startsWith(QLatin1String(" [Waiting for ")))
            page->SetCaptionSuffix(suffix);
    }
}
