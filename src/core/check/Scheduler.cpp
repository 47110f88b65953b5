#include "check/Scheduler.h"

#include "check/Check.h"
#include "check/Download.h"
#include "check/HttpCli.h"
#include "check/Politeness.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QTimer>

TScheduler::TScheduler(TPageList &pages, TPrefs &prefs, TChecker &checker, QObject *parent)
    : QObject(parent)
    , m_pages(pages)
    , m_prefs(prefs)
    , m_checker(checker)
{
    connect(&m_checker, &TChecker::CheckEnded, this, &TScheduler::holdIfAsked);
    connect(&m_checker, &TChecker::CheckEnded, this, &TScheduler::checkEnded);
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(5000);
    connect(m_tickTimer, &QTimer::timeout, this, &TScheduler::timedTick);
}

TScheduler::~TScheduler() = default;

void TScheduler::SetHistory(THistoryStore *history)
{
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = history;
    if (m_history)
        connect(m_history, &THistoryStore::BacklogCleared, this, &TScheduler::queuePump);
}

int TScheduler::capacity() const
{
    if (m_history && m_history->Backlogged())
        return 0;
    const int limit = qBound(1, m_prefs.MaxConns, 30);
    return limit - m_checker.RunningChecks();
}

void TScheduler::Tick(bool dialogOpen)
{
    if (m_stopping || dialogOpen)
        return;
    // A page that is slow to answer must not hold back the pages that fall due after it:
    // only a tick's batch that has pages left to start keeps the next tick from checking.
    // Such a batch goes on first: the list may have grown since it last had room.
    if (tickBatchPending())
        pump();
    if (tickBatchPending())
        return;
    if (!m_startupTickDone) {
        const bool firstToday = m_firstRunToday ? m_firstRunToday() : false;
        if (firstToday && m_prefs.StartCheck)
            startBatch(TBatchKind::Startup);
        m_startupTickDone = true;
        return;
    }
    startBatch(TBatchKind::Due);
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
    for (const TBatch &batch : m_batches) {
        if (batch.Kind != TBatchKind::Due && batch.Kind != TBatchKind::Startup)
            continue;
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

void TScheduler::startBatch(TBatchKind kind)
{
    if (m_stopping)
        return;
    TBatch batch{kind, false, false, true};
    switch (kind) {
    case TBatchKind::Due:
        break;
    case TBatchKind::Startup:
        batch.StopsOnShiftCancel = false;
        break;
    case TBatchKind::Selected:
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
    m_checker.AbortAll();
}

void TScheduler::Stop()
{
    m_stopping = true;
    m_tickTimer->stop();
    for (TBatch &batch : m_batches) {
        batch.Stopped = true;
        batch.Waiting.clear();
    }
}

void TScheduler::queuePump()
{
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
    const TDownloadSettings settings = FromPrefs(m_prefs);
    int room = capacity();
    releaseHolds(now);
    for (TBatch &batch : m_batches) {
        if (batch.Stopped || m_stopping)
            batch.Waiting.clear();
        else
            startWaiting(batch, room);
        while (room > 0 && !batch.Stopped && !m_stopping && batch.Next < m_pages.Count()) {
            TWebPage *page = m_pages.Items(batch.Next++);
            if (batch.Kind == TBatchKind::Selected) {
                if (!page->MarkedForCheck)
                    continue;
                page->MarkedForCheck = false;
            } else if (batch.Kind == TBatchKind::Due && !page->IsDue(now)) {
                continue;
            }
            if (passOverHeld(page, now))
                continue;
            if (startOrWait(batch, page, ConnectionKey(page->URL, settings)))
                --room;
        }
    }
    finishBatches();
}

void TScheduler::startWaiting(TBatch &batch, int &room)
{
    for (auto it = batch.Waiting.begin(); it != batch.Waiting.end() && room > 0;) {
        std::deque<QPointer<TWebPage>> &pages = it.value();
        while (room > 0 && !pages.empty()
               && m_serverLoad.value(it.key()) < MaxConnectionsPerServer) {
            const QPointer<TWebPage> page = pages.front();
            pages.pop_front();
            if (page && !passOverHeld(page, CurrentTime()) && startOrWait(batch, page, it.key()))
                --room;
        }
        if (pages.empty())
            it = batch.Waiting.erase(it);
        else
            ++it;
    }
}

bool TScheduler::startOrWait(TBatch &batch, TWebPage *page, const QString &server)
{
    if (m_serverLoad.value(server) >= MaxConnectionsPerServer) {
        batch.Waiting[server].push_back(page);
        return false;
    }
    if (!m_checker.CheckPage(page, batch.Force, batch.Manual))
        return false;
    // A check that already ended (refused by the on-line test, say) holds no connection.
    if (page->Checking) {
        ++m_serverLoad[server];
        m_serverOf.insert(page, server);
    }
    batch.Running.insert(page);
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
    if (--m_serverLoad[server] <= 0)
        m_serverLoad.remove(server);
}

void TScheduler::checkEnded(TWebPage *page)
{
    serverDone(page);
    for (TBatch &batch : m_batches) {
        if (!batch.Running.remove(page))
            continue;
        if (batch.StopsOnShiftCancel && m_stopMarker == 1
            && page->ErrorText == QLatin1String(AbortedReason))
            batch.Stopped = true;
    }
    queuePump();
}

void TScheduler::pageGone(const QObject *page)
{
    serverDone(page);
    for (TBatch &batch : m_batches)
        batch.Running.remove(page);
    queuePump();
}

void TScheduler::finishBatches()
{
    for (auto it = m_batches.begin(); it != m_batches.end();) {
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
    if (CurrentTime() <= m_lastAutoSave + 600)
        return false;
    for (int i = 0; i < m_pages.Count(); ++i) {
        const TWebPage *page = m_pages.Items(i);
        if (page->Checking || page->Editing)
            return false;
    }
    // An automatic save never asks: it reports, and the next one tries again.
    if (!m_pages.SavePages())
        ReportMessage(m_pages.SaveProblem.Text, m_pages.SaveProblem.Icon);
    m_lastAutoSave = CurrentTime();
    return true;
}

void TScheduler::holdIfAsked(TWebPage *page, const TCheckOutcome &outcome)
{
    if (page && outcome.HoldUntil && !outcome.HoldServer.isEmpty())
        Hold(outcome.HoldServer, *outcome.HoldUntil);
}

void TScheduler::Hold(const QString &server, qint64 until)
{
    if (until <= CurrentTime())
        return;
    qint64 &held = m_holds[server];
    held = qMax(held, until);
    showHold(server, true);
}

std::optional<qint64> TScheduler::HeldUntil(const TWebPage &page) const
{
    if (m_holds.isEmpty())
        return std::nullopt;
    const auto it = m_holds.constFind(::HoldServer(page.URL));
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
    Q_EMIT PageHeld(page, server, it.value());
    return true;
}

void TScheduler::releaseHolds(qint64 now)
{
    // A clock set back by days must not hold a server for days.
    for (auto it = m_holds.begin(); it != m_holds.end();) {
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
    const QString suffix = held
            ? QStringLiteral(" [") + WaitingText(server, m_holds.value(server)) + QLatin1Char(']')
            : QString();
    for (int i = 0; i < m_pages.Count(); ++i) {
        TWebPage *page = m_pages.Items(i);
        // A running check shows its own progress, and clears it when it ends.
        if (page->Checking || ::HoldServer(page->URL) != server)
            continue;
        if (held || page->CaptionSuffix.startsWith(QLatin1String(" [Waiting for ")))
            page->SetCaptionSuffix(suffix);
    }
}
