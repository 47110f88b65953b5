#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <deque>
#include <functional>
#include <list>
#include <optional>

class QTimer;
class TChecker;
struct TCheckOutcome;
class THistoryStore;
class TPageList;
class TPrefs;
class TWebPage;

// Decides which pages are checked when. Batches (the due pages of a tick, the start-up
// check, Check, Check All) start their pages in page list order, reading the list again as
// they go, and together never run more than MaxConns checks at once, nor more than
// MaxConnectionsPerServer against one server (ConnectionKey: the proxy, when one is used), so
// that a long list of one site's pages does not flood it. The rest wait in their batch, in
// list order, without a timer, so that no time-out runs for them. A
// page under check is never started again; a page that a check refuses stays due for the
// next tick.
//
// A tick checks a page when CheckDueNow says so (its interval, moved a little when
// VaryCheckTimes is on, and its check window). Pages that fell due while nothing could check
// them (before the first tick, during sleep, off line, across a jump of the clock) are started
// over up to a minute instead of at once. With a ServerPace, requests to one server start at
// least that far apart: a tick leaves a paced server's pages due for a later pass, every
// other batch keeps them waiting; other servers are not held back.
class TScheduler : public QObject
{
    Q_OBJECT
public:
    enum class TBatchKind { Due, Startup, Selected, All };
    Q_ENUM(TBatchKind)

    TScheduler(TPageList &pages, TPrefs &prefs, TChecker &checker, QObject *parent = nullptr);
    ~TScheduler() override;

    // Asked once, at the first tick that gets to check: whether this is the first start
    // of the day (it also records today).
    void SetFirstRunTodayTest(std::function<bool()> test) { m_firstRunToday = std::move(test); }

    // One tick of the 5-second timer. `dialogOpen`: a modal dialog is open, which holds
    // back every check and the automatic save.
    void Tick(bool dialogOpen);
    // Starts the 5-second timer, which ticks until Stop. The desktop program's; the command
    // line starts its batches itself.
    void StartTicking();
    QTimer *TickTimer() const { return m_tickTimer; }
    // Asked at every timed tick: whether a modal dialog is open.
    void SetDialogOpenTest(std::function<bool()> test) { m_dialogOpen = std::move(test); }
    // While the history's queue of versions is full, no new check starts (those running
    // finish); they start again as it empties. The store must outlive the scheduler.
    void SetHistory(THistoryStore *history);
    // Checks the pages marked with MarkedForCheck (Check), disabled ones and off line too.
    void CheckMarked();
    // Checks every enabled page, off line too (Check All).
    void CheckAll();
    // Checks the due pages (what a tick starts).
    void CheckDue();
    // Cancel check: aborts every running check; with `shift` every batch also ends after
    // its aborted page (until a later plain cancel).
    void CancelChecks(bool shift);
    // Starts nothing more and stops the timer (the program is ending).
    void Stop();
    // The pages due at the next tick are spread over up to a minute (the network is back).
    void SpreadNextTick() { m_spreadPending = true; }
    // The computer goes to sleep: every running check ends without an outcome (its page stays
    // due), every batch ends, and no tick checks until Resume, whose next tick spreads.
    void Suspend();
    void Resume();
    bool Suspended() const { return m_suspended; }
    // When the spread started by the last tick lets `page` start; 0 when it does not hold it.
    qint64 SpreadSlot(const TWebPage *page) const;
    // The server whose pace holds a request to `address`: its own, even through a proxy.
    static QString PaceKey(const QString &address);
    // Saves the list when ten minutes have passed since the last automatic save and no
    // page is under check or open in a dialog.
    bool AutoSaveList(bool dialogOpen);

    bool BatchRunning(TBatchKind kind) const;
    bool Idle() const { return m_batches.empty(); }
    bool StartupTickDone() const { return m_startupTickDone; }
    int StopBatchMarker() const { return m_stopMarker; }
    qint64 LastAutoSave() const { return m_lastAutoSave; }

    // Servers that asked for fewer requests (TCheckOutcome::HoldUntil): no batch starts a check
    // of their pages until then; those pages stay due and their rows say "Waiting for <server>
    // until <time>". When the page's server is held, until when (seconds since 1970).
    std::optional<qint64> HeldUntil(const TWebPage &page) const;
    // The row's and status bar's text for a held page; empty when it is not held.
    QString HoldText(const TWebPage &page) const;
    // Holds `server` until `until` (a later hold of the same server wins).
    void Hold(const QString &server, qint64 until);

Q_SIGNALS:
    void BatchFinished(TScheduler::TBatchKind kind);
    // A timed tick is about to run: what counts down to the next check can be shown again.
    void Ticking();
    // A batch passed over the page because its server is held.
    void PageHeld(TWebPage *page, const QString &server, qint64 until);

private:
    struct TBatch
    {
        TBatchKind Kind;
        bool Force;
        bool Manual;
        bool StopsOnShiftCancel;
        int Next = 0; // the next position in the page list
        bool Stopped = false;
        bool SkipsPaced = false; // a tick's: a paced server's pages stay due, not waiting
        // The pages under check, as objects: compared only, and a page may already be
        // half destroyed when it is taken out.
        QSet<const QObject *> Running;
        // Pages reached while their server was busy, by server, in list order.
        QHash<QString, std::deque<QPointer<TWebPage>>> Waiting;
        bool HasWaiting() const;
    };

    void timedTick();
    void startBatch(TBatchKind kind, bool skipsPaced = false);
    // Whether a due-batch starts `page` now (it may set back a LastCheck from the future).
    bool dueNow(TWebPage *page, qint64 now);
    void beginSpread(qint64 now);
    // The pace: whether `server` (a page's own, never the proxy) was asked too recently.
    bool paced(const QString &server) const;
    void paceHeld();
    void paceTimeout();
    // Starts the waiting pages of `batch` whose server has room; false when `room` ran out.
    void startWaiting(TBatch &batch, int &room);
    // Starts `page` for `batch` unless its server is busy (then it waits); true when its
    // check started.
    bool startOrWait(TBatch &batch, TWebPage *page, const QString &server);
    void serverDone(const QObject *page);
    // A tick's batch that has not started all its pages keeps the next tick from checking.
    bool tickBatchPending() const;
    void queuePump();
    void pump();
    void checkEnded(TWebPage *page);
    void pageGone(const QObject *page);
    void finishBatches();
    int capacity() const;
    // The holds: set from a check's outcome; a page of a held server is passed over.
    void holdIfAsked(TWebPage *page, const TCheckOutcome &outcome);
    bool passOverHeld(TWebPage *page, qint64 now);
    void releaseHolds(qint64 now);
    void showHold(const QString &server, bool held);

    TPageList &m_pages;
    TPrefs &m_prefs;
    TChecker &m_checker;
    std::function<bool()> m_firstRunToday;
    std::function<bool()> m_dialogOpen;
    THistoryStore *m_history = nullptr;
    QTimer *m_tickTimer = nullptr;
    std::list<TBatch> m_batches; // oldest first
    QHash<QString, int> m_serverLoad; // the checks this scheduler runs, by server
    QHash<const QObject *, QString> m_serverOf; // the server of each of those pages
    // Pages past their time whose window is closed, until it opens: reading a window and the
    // local time for every such page at every tick would cost milliseconds.
    struct TClosedWindow
    {
        qint64 Until;
        QByteArray Window;
        qint32 LastCheck;
        qint32 Interval;
        bool Vary;
    };
    QHash<const QObject *, TClosedWindow> m_closedWindows;
    // Spread: when each page that was due at the spread's start may start.
    QHash<const QObject *, qint64> m_spreadAt;
    qint64 m_spreadUntil = 0;
    bool m_spreadPending = false;
    qint64 m_lastTick = 0;
    bool m_suspended = false;
    // Pace: when each server was last asked, on a steady clock, in milliseconds.
    QHash<QString, qint64> m_lastRequest;
    QElapsedTimer m_steady;
    QTimer *m_paceTimer = nullptr;
    bool m_startupTickDone = false;
    bool m_stopping = false;
    bool m_pumpQueued = false;
    int m_stopMarker = 0;
    qint64 m_lastAutoSave = 0;
    QHash<QString, qint64> m_holds; // until when each held server waits
};
