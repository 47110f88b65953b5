/*
 * Tests for the page scheduler and checker: the order and concurrency of checks, which pages the
 * timer finds due, start-up checks, cancels, changes to the list during a batch, auto-save, check
 * windows, varied due times, per-server pacing, clock jumps and sleep. Each test builds a Fixture,
 * which wires a page list, its checker and scheduler to a local test HTTP server and records every
 * started check. The current time is fixed in init and restored in cleanup, so due times can be
 * traced exactly. Tests move the clock with SetCurrentTimeForTests and call Tick by hand rather
 * than waiting for the timer.
 */
#include "check/Check.h"
#include "check/CheckWindow.h"
#include "check/Download.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "model/Properties.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// A page list, its checker and scheduler, against the test server.
struct Fixture
{
    TTestHttpServer server;
    TPrefs prefs;
    TPageList pages;
    TChecker checker{pages, prefs};
    TScheduler scheduler{pages, prefs, checker};
    // Read by the checker's online test on each call, so a test can flip it to simulate losing and
    // regaining the network.
    bool online = true;
    QList<QString> started; // descriptions, in the order the checks started
    // Checks running now, raised on CheckStarted and lowered on CheckEnded; mostAtOnce keeps its
    // peak, which tests compare with the connection limit.
    int running = 0;
    int mostAtOnce = 0;

    explicit Fixture(int maxConns)
    {
        prefs.MaxConns = maxConns;
        prefs.ErrorSound = false;
        prefs.Sound = false;
        // With varying off, a page of Interval 1 checked 61 seconds ago is due and one checked 60
        // seconds ago is not, which tickChecksDuePages relies on.
        prefs.VaryCheckTimes = false; // exact due times, unless a test says otherwise
        checker.SetOnlineTest([this] { return online; });
        QObject::connect(&checker, &TChecker::CheckStarted, [this](TWebPage *page) {
            started << page->Description;
            mostAtOnce = qMax(mostAtOnce, ++running);
        });
        QObject::connect(&checker, &TChecker::CheckEnded, [this](TWebPage *) { --running; });
        server.Listen();
    }

    TWebPage *add(const QString &name, const TTestResponse &response = {})
    {
        // Each page gets its own path on the server, "/name", so tests can count requests per page
        // with RequestCount.
        const QByteArray path = "/" + name.toUtf8();
        TTestResponse r = response;
        // A 200 answer with no body gets "page /name", so every page has distinct, non-empty
        // content to take a checksum of; other statuses keep their empty body.
        if (r.Body.isEmpty() && r.Status == 200)
            r.Body = "page " + path;
        server.Route(path, r);
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = server.Url(path);
        pages.Add(page);
        return page;
    }

    // Finds the first page whose Description matches, by a linear search over the list; returns
    // nullptr when none does.
    TWebPage *page(const QString &name)
    {
        for (int i = 0; i < pages.Count(); ++i)
            if (pages.Items(i)->Description == name)
                return pages.Items(i);
        return nullptr;
    }
};

// A response the server never answers, so its check stays running until it is cancelled, aborted
// or times out; tests pair it with a ConnTimeout of 18 so it outlasts the test's steps.
TTestResponse slow()
{
    TTestResponse r;
    r.Delivery = TTestResponse::TDelivery::NeverAnswer;
    return r;
}

} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init before and cleanup after every test function, and each _data function
    // supplies the rows its test is run once for.
    void init();
    void cleanup();
    void oneAtATimeKeepsListOrder();
    void sweepChecksEveryPageOnce();
    void tickChecksDuePages_data();
    void tickChecksDuePages();
    void commandsAndDisabledOrOfflinePages();
    void cancelAndShiftCancel_data();
    void cancelAndShiftCancel();
    void listChangesWhileBatchRuns();
    void tickRulesAndStartupCheck_data();
    void tickRulesAndStartupCheck();
    void timedTick_data();
    void timedTick();
    void autoSave();
    void queuedPagesWaitForTheirServer();
    void checkTimesVary_data();
    void checkTimesVary();
    void variedDueTimeHoldsForEveryTick();
    void checkWindowTimes_data();
    void checkWindowTimes();
    void checkWindowText_data();
    void checkWindowText();
    void pageOutsideItsWindow();
    void dueAfterAPauseAreSpread_data();
    void dueAfterAPauseAreSpread();
    void pacePerServer_data();
    void pacePerServer();
    void clockJumps_data();
    void clockJumps();
    void suspendDropsRunningChecks();
};

void TestScheduler::init()
{
    TestEnvironment().Reset();
    ResetPageListFileName();
    // Every test starts at the same fixed clock, so LastCheck values computed from CurrentTime
    // give exact due times.
    SetCurrentTimeForTests(1700000000);
    TimeoutUnitMs = 2000;
}

void TestScheduler::cleanup()
{
    // std::nullopt hands CurrentTime back to the real clock, and the time-out unit returns to
    // 10000 ms, so no test's settings leak into the next.
    SetCurrentTimeForTests(std::nullopt);
    TimeoutUnitMs = 10000;
}

void TestScheduler::oneAtATimeKeepsListOrder()
{
    // One connection forces checks to run one after another, so the start order is observable; the
    // names are added out of alphabetical order to show the list order, not the name, decides.
    Fixture f(1);
    for (const char *name : {"c", "a", "b", "d"})
        f.add(QString::fromLatin1(name));
    f.scheduler.CheckAll();
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"c", "a", "b", "d"}));
    QCOMPARE(f.mostAtOnce, 1);
    QList<QByteArray> paths;
    for (const TTestRequest &r : f.server.Requests())
        paths << r.Path;
    QCOMPARE(paths, (QList<QByteArray>{"/c", "/a", "/b", "/d"}));
    // NoChecksum false means each check stored a checksum; on failure the page's error text is
    // printed.
    for (int i = 0; i < f.pages.Count(); ++i)
        QVERIFY2(!f.pages.Items(i)->NoChecksum, qPrintable(f.pages.Items(i)->ErrorText));
}

void TestScheduler::sweepChecksEveryPageOnce()
{
    // A thousand pages with five connections: the batch must reach the limit, never exceed it,
    // request each path exactly once and emit BatchFinished only once.
    Fixture f(5);
    for (int i = 0; i < 1000; ++i)
        f.add(QStringLiteral("p%1").arg(i));
    QSignalSpy finished(&f.scheduler, &TScheduler::BatchFinished);
    f.scheduler.CheckAll();
    QTRY_VERIFY_WITH_TIMEOUT(f.scheduler.Idle(), 60000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.started.size(), 1000);
    QCOMPARE(f.mostAtOnce, 5);
    for (int i = 0; i < 1000; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        QCOMPARE(f.server.RequestCount(path), 1);
        QVERIFY(f.pages.Items(i)->ErrorText.isEmpty());
        QVERIFY(!f.pages.Items(i)->NoChecksum);
    }
}

void TestScheduler::tickChecksDuePages_data()
{
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<bool>("checked");
    // A page of one minute checked 60 seconds ago is not yet due, 61 seconds ago it is.
    QTest::newRow("exactly one interval") << 60 << false;
    QTest::newRow("one second more") << 61 << true;
    QTest::newRow("never checked") << -1 << true;
}

void TestScheduler::tickChecksDuePages()
{
    QFETCH(int, secondsAgo);
    QFETCH(bool, checked);
    Fixture f(5);
    TWebPage *page = f.add(QStringLiteral("one"));
    page->Interval = 1;
    // A LastCheck of 0 marks a page as never checked, which is due at once.
    page->LastCheck = secondsAgo < 0 ? 0 : qint32(CurrentTime() - secondsAgo);
    // The first tick is the start-up tick; the test expects it to leave the scheduler idle here,
    // so only the second tick can check the page by its interval.
    f.scheduler.Tick(false); // the start-up tick
    QVERIFY(f.scheduler.StartupTickDone());
    QVERIFY(f.scheduler.Idle());
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), checked ? 1 : 0);
}

void TestScheduler::commandsAndDisabledOrOfflinePages()
{
    Fixture f(2);
    f.add(QStringLiteral("on"));
    f.add(QStringLiteral("off"))->Disabled = true;
    f.add(QStringLiteral("other"));
    // The start-up tick, so the ticks below judge pages by their due times only.
    f.scheduler.Tick(false);

    // Off line: the timer checks nothing; Check All checks every enabled page.
    f.online = false;
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QVERIFY(f.started.isEmpty());
    f.scheduler.CheckAll();
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"on", "other"}));

    // Check on the selection takes a disabled page too.
    f.started.clear();
    // MarkedForCheck selects pages for CheckMarked, which the test expects to clear the mark on
    // each page it takes.
    f.page(QStringLiteral("off"))->MarkedForCheck = true;
    f.page(QStringLiteral("other"))->MarkedForCheck = true;
    f.scheduler.CheckMarked();
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"off", "other"}));
    QVERIFY(!f.page(QStringLiteral("off"))->MarkedForCheck);

    // A page open in a dialog is never checked.
    f.started.clear();
    f.page(QStringLiteral("on"))->Editing = true;
    f.page(QStringLiteral("on"))->MarkedForCheck = true;
    // Both commands are given while "on" has Editing set; neither may start it, and only "other"
    // runs once.
    f.scheduler.CheckMarked();
    f.scheduler.CheckAll();
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"other"}));
}

void TestScheduler::cancelAndShiftCancel_data()
{
    QTest::addColumn<bool>("shift");
    QTest::newRow("cancel") << false;
    QTest::newRow("shift-cancel") << true;
}

void TestScheduler::cancelAndShiftCancel()
{
    QFETCH(bool, shift);
    Fixture f(1);
    // A long time-out keeps the never-answering page running until the cancel.
    f.prefs.ConnTimeout = 18;
    f.add(QStringLiteral("slow"), slow());
    f.add(QStringLiteral("next"));
    f.add(QStringLiteral("last"));
    f.scheduler.CheckAll();
    QTRY_COMPARE(f.server.RequestCount("/slow"), 1);
    // Plain cancel aborts the running check and lets the batch go on to "next" and "last";
    // shift-cancel also drops the pages still waiting, so only "slow" ever starts. Either way the
    // aborted page gets AbortedReason as its error text at once, before the scheduler goes idle.
    f.scheduler.CancelChecks(shift);
    QCOMPARE(f.page(QStringLiteral("slow"))->ErrorText, QString::fromLatin1(AbortedReason));
    QTRY_VERIFY(f.scheduler.Idle());
    const QList<QString> expected =
            shift ? QList<QString>{"slow"} : QList<QString>{"slow", "next", "last"};
    QCOMPARE(f.started, expected);

    // A later plain cancel resets the marker: the next batch is not stopped by the old click.
    if (shift) {
        f.started.clear();
        TTestResponse quick;
        quick.Body = "quick";
        f.server.Route("/slow", quick);
        // The plain cancel with nothing running clears the shift-cancel state, so the new CheckAll
        // runs all three pages.
        f.scheduler.CancelChecks(false);
        f.scheduler.CheckAll();
        QTRY_VERIFY(f.scheduler.Idle());
        QCOMPARE(f.started.size(), 3);
    }
}

void TestScheduler::listChangesWhileBatchRuns()
{
    Fixture f(1);
    TTestResponse dripping;
    // 40 bytes sent 10 at a time every 20 ms keep the first check running for about four steps,
    // long enough to edit the list while it downloads.
    dripping.Body = QByteArray(40, 'x');
    dripping.Delivery = TTestResponse::TDelivery::Drip;
    dripping.DripBytes = 10;
    dripping.DripMs = 20;
    f.add(QStringLiteral("first"), dripping);
    f.add(QStringLiteral("second"));
    f.add(QStringLiteral("doomed"));
    f.scheduler.CheckAll();
    // One connection, so right after CheckAll only "first" has started and the rest wait in the
    // batch.
    QCOMPARE(f.started, (QList<QString>{"first"}));
    // While the first page downloads, one page is deleted and one added.
    f.pages.Destroy(2);
    f.add(QStringLiteral("added"));
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"first", "second", "added"}));
    QCOMPARE(f.server.RequestCount("/doomed"), 0);
    for (int i = 0; i < f.pages.Count(); ++i)
        QVERIFY(!f.pages.Items(i)->NoChecksum);

    // A page deleted while its own check runs ends the batch cleanly.
    f.started.clear();
    f.prefs.ConnTimeout = 18;
    f.add(QStringLiteral("slow"), slow());
    f.page(QStringLiteral("slow"))->LastCheck = 0;
    f.scheduler.CheckAll();
    QTRY_COMPARE(f.server.RequestCount("/slow"), 1);
    // The check is aborted first and its page destroyed right after; the batch must still end and
    // the scheduler become idle.
    f.checker.AbortCheck(f.page(QStringLiteral("slow")));
    f.pages.Destroy(f.pages.Count() - 1);
    QTRY_VERIFY(f.scheduler.Idle());
}

void TestScheduler::tickRulesAndStartupCheck_data()
{
    QTest::addColumn<bool>("firstToday");
    QTest::addColumn<bool>("startCheck");
    QTest::addColumn<int>("checkedAtStart");
    QTest::newRow("first start of the day") << true << true << 2;
    QTest::newRow("again the same day") << false << true << 0;
    QTest::newRow("start-up check off") << true << false << 0;
}

void TestScheduler::tickRulesAndStartupCheck()
{
    QFETCH(bool, firstToday);
    QFETCH(bool, startCheck);
    QFETCH(int, checkedAtStart);
    Fixture f(5);
    f.prefs.StartCheck = startCheck;
    int asked = 0;
    // Counts how often the scheduler asks whether this is the first run of the day, which the test
    // expects only once, on the first tick without a dialog.
    f.scheduler.SetFirstRunTodayTest([&] {
        ++asked;
        return firstToday;
    });
    // Pages checked a moment ago: only the start-up check takes them.
    f.add(QStringLiteral("a"))->LastCheck = qint32(CurrentTime() - 5);
    f.add(QStringLiteral("b"))->LastCheck = qint32(CurrentTime() - 5);
    f.add(QStringLiteral("off"))->Disabled = true;

    // A tick with a dialog open does nothing: it does not ask the first-run question and does not
    // count as the start-up tick.
    f.scheduler.Tick(true); // a modal dialog is open: nothing at all
    QCOMPARE(asked, 0);
    QVERIFY(!f.scheduler.StartupTickDone());
    f.scheduler.Tick(false);
    QCOMPARE(asked, 1);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), checkedAtStart);
    // A later tick does not ask again and finds nothing due.
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(asked, 1);
    QCOMPARE(f.started.size(), checkedAtStart);

    // A page that is slow to answer never runs twice, and does not hold back the pages
    // that fall due while it runs.
    f.prefs.ConnTimeout = 18;
    // A new page is never checked, so the next tick starts a Due batch for it; the following ticks
    // must not start it a second time while it hangs.
    f.add(QStringLiteral("slow"), slow());
    f.scheduler.Tick(false);
    QVERIFY(f.scheduler.BatchRunning(TScheduler::TBatchKind::Due));
    QCOMPARE(f.started.count(QStringLiteral("slow")), 1);
    f.scheduler.Tick(false);
    QCOMPARE(f.started.count(QStringLiteral("slow")), 1);
    // A page falling due while the slow check runs is started by the next tick and finishes,
    // instead of waiting for the running batch to end.
    f.add(QStringLiteral("later"))->LastCheck = 0;
    f.scheduler.Tick(false);
    QCOMPARE(f.started.count(QStringLiteral("later")), 1);
    QTRY_VERIFY(f.page(QStringLiteral("later"))->NoChecksum == false);
    QVERIFY(f.page(QStringLiteral("slow"))->Checking);
    f.scheduler.CancelChecks(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.server.RequestCount("/slow"), 1);
}

void TestScheduler::queuedPagesWaitForTheirServer()
{
    // Six pages that never answer and four quick ones, on one server, with room for ten
    // checks: six run against the server at once. The quick ones wait in the scheduler,
    // without a timer (no time-out runs for them), and are checked once the slow ones have
    // timed out.
    Fixture f(10);
    // Short time-outs let the six slow checks time out within the 20-second wait.
    TimeoutUnitMs = 300;
    f.prefs.ConnTimeout = 1;
    for (int i = 0; i < 6; ++i)
        f.add(QStringLiteral("slow%1").arg(i), slow());
    for (int i = 0; i < 4; ++i)
        f.add(QStringLiteral("quick%1").arg(i));
    f.scheduler.CheckAll();
    // With room for ten checks only six start, all slow ones, since the quick pages come after
    // them in the list and wait for the same server.
    QCOMPARE(f.started.size(), 6);
    QTRY_VERIFY_WITH_TIMEOUT(f.scheduler.Idle(), 20000);
    QCOMPARE(f.mostAtOnce, 6);
    // The first six pages are the slow ones and must end with TimedOutText; each quick one must
    // succeed with exactly one request.
    for (int i = 0; i < 10; ++i) {
        const TWebPage *page = f.pages.Items(i);
        if (i < 6) {
            QCOMPARE(page->ErrorText, QString::fromLatin1(TimedOutText));
        } else {
            QVERIFY2(page->ErrorText.isEmpty(), qPrintable(page->ErrorText));
            QCOMPARE(f.server.RequestCount("/" + page->Description.toUtf8()), 1);
        }
    }
    // In list order.
    QCOMPARE(f.started.mid(6), (QList<QString>{"quick0", "quick1", "quick2", "quick3"}));
}

void TestScheduler::timedTick_data()
{
    QTest::addColumn<bool>("dialogOpen");
    QTest::newRow("no dialog") << false;
    QTest::newRow("a modal dialog open") << true;
}

// The 5-second timer ticks as Tick does, asking the window whether a modal dialog is open,
// and says first that it ticks; what fails in a tick is shown after it. Stop ends it.
void TestScheduler::timedTick()
{
    QFETCH(bool, dialogOpen);
    Fixture f(5);
    bool deferred = false;
    // The callback runs inside the tick, so it records whether messages are deferred while a tick
    // is under way; after the tick they must no longer be.
    f.scheduler.SetFirstRunTodayTest([&deferred] {
        deferred = MessagesDeferred();
        return false;
    });
    f.scheduler.SetDialogOpenTest([dialogOpen] { return dialogOpen; });
    QSignalSpy ticking(&f.scheduler, &TScheduler::Ticking);
    QTimer *timer = f.scheduler.TickTimer();
    QVERIFY(!timer->isActive());
    f.scheduler.StartTicking();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);

    // Emitting the timer's timeout directly runs one timed tick without waiting five seconds.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(ticking.count(), 1);
    // With a dialog open the timed tick does nothing, so the start-up tick is not done and the
    // callback is never run.
    QCOMPARE(f.scheduler.StartupTickDone(), !dialogOpen);
    QCOMPARE(deferred, !dialogOpen);
    QVERIFY(!MessagesDeferred());

    f.scheduler.Stop();
    QVERIFY(!timer->isActive());
    // A timeout delivered after Stop must not tick, and StartTicking after Stop must not restart
    // the timer.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout")); // one already on its way
    QCOMPARE(ticking.count(), 1);
    f.scheduler.StartTicking();
    QVERIFY(!timer->isActive());
}

void TestScheduler::autoSave()
{
    Fixture f(5);
    // Points the page list at a file inside the test environment so the save can be seen on disk.
    SetPagesFileOption(TestEnvironment().Root() + QStringLiteral("/list.dat"));
    const QString file = PageListFileName();
    f.prefs.ConnTimeout = 18;
    TWebPage *page = f.add(QStringLiteral("slow"), slow());
    // Disabled keeps the timer from starting the page, yet CheckMarked below still checks it.
    page->Disabled = true; // not checked by the timer
    QVERIFY(!f.scheduler.AutoSaveList(true)); // a dialog is open
    QVERIFY(f.scheduler.AutoSaveList(false)); // the first one saves at once
    QVERIFY(QFile::exists(file));
    QVERIFY(!f.scheduler.AutoSaveList(false)); // then not before ten minutes
    // Saves are at least ten minutes apart: 601 seconds later a save is allowed again, but an
    // edited page or a running check still blocks it.
    SetCurrentTimeForTests(CurrentTime() + 601);
    page->Editing = true;
    QVERIFY(!f.scheduler.AutoSaveList(false));
    page->Editing = false;
    f.page(QStringLiteral("slow"))->MarkedForCheck = true;
    f.scheduler.CheckMarked();
    QVERIFY(page->Checking);
    QVERIFY(!f.scheduler.AutoSaveList(false));
    f.scheduler.CancelChecks(false);
    QTRY_VERIFY(f.scheduler.Idle());
    f.prefs.AutoSavePages = false;
    QVERIFY(!f.scheduler.AutoSaveList(false));
    f.prefs.AutoSavePages = true;
    // With a dialog closed, no editing, nothing running, the interval passed and auto-save on, the
    // save goes through.
    QVERIFY(f.scheduler.AutoSaveList(false));
}

namespace {

// Seconds since the epoch for a local date and time, so the window tests follow the machine's time
// zone.
qint64 local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toSecsSinceEpoch();
}

} // namespace

void TestScheduler::checkTimesVary_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("one minute") << 1;
    QTest::newRow("one hour") << 60;
    QTest::newRow("one day") << 1440;
    QTest::newRow("one week") << 10080;
}

// An automatic check moves by up to a tenth of its interval either way, the same every time
// it is asked for one due time, and differently for different pages and checks.
void TestScheduler::checkTimesVary()
{
    QFETCH(int, interval);
    // A tenth of an interval of N minutes is N * 60 / 10 = 6N seconds; for one hour, 60 minutes,
    // that is 360 seconds either way.
    const qint64 reach = 6 * qint64(interval);
    QSet<qint64> offsets;
    bool early = false;
    bool late = false;
    for (int i = 0; i < 200; ++i) {
        TWebPage page;
        // Twenty URLs and two hundred LastCheck values, 977 seconds apart, give many page and
        // check combinations.
        page.URL = QStringLiteral("http://example.org/page%1").arg(i % 20);
        page.Interval = interval;
        page.LastCheck = 1700000000 + 977 * i;
        const qint64 offset = CheckTimeOffset(page);
        QVERIFY2(-reach <= offset && offset <= reach, qPrintable(QString::number(offset)));
        // The offset must come out the same when asked again for the same page and check.
        QCOMPARE(CheckTimeOffset(page), offset);
        offsets.insert(offset);
        early = early || offset < 0;
        late = late || offset > 0;
        const qint64 due = page.DueTime() + offset;
        // A page is due strictly after its varied due time: not at due, but at due + 1.
        QCOMPARE(NextCheckTime(page, true, due - 1), due);
        QVERIFY(!CheckDueNow(page, true, due));
        QVERIFY(CheckDueNow(page, true, due + 1));
        // Without varying, the interval holds exactly.
        QCOMPARE(NextCheckTime(page, false, due), page.DueTime());
        QCOMPARE(CheckDueNow(page, false, page.DueTime() + 1), true);
        QCOMPARE(CheckDueNow(page, false, page.DueTime()), false);
    }
    QVERIFY(early && late);
    // At least 50 distinct offsets, or every second of the range when it is smaller: for one
    // minute, reach 6 gives 2 * 6 = 12.
    QVERIFY(offsets.size() >= qMin<qint64>(2 * reach, 50));
    // A page never checked is due at once.
    TWebPage fresh;
    fresh.Interval = interval;
    // A default page has never been checked, so it is due at once however long its interval.
    QVERIFY(CheckDueNow(fresh, true, 1700000000));
}

// A tick at every five seconds around the varied due time checks the page once, at its due
// time; a manual check is not moved.
void TestScheduler::variedDueTimeHoldsForEveryTick()
{
    Fixture f(5);
    f.prefs.VaryCheckTimes = true;
    TWebPage *page = f.add(QStringLiteral("one"));
    // Interval 60 is one hour, so the due time is start + 3600 moved by up to 360 seconds.
    page->Interval = 60;
    const qint64 start = CurrentTime();
    page->LastCheck = qint32(start);
    const qint64 due = page->DueTime() + CheckTimeOffset(*page);
    f.scheduler.Tick(false); // the start-up tick
    qint64 checkedAt = 0;
    // Ticks every five seconds from 400 seconds before to 400 after the plain due time cover the
    // whole range of variation; the page must start once, in the first tick after its varied due
    // time.
    for (qint64 now = start + 3600 - 400; now <= start + 3600 + 400; now += 5) {
        SetCurrentTimeForTests(now);
        f.scheduler.Tick(false);
        QTRY_VERIFY(f.scheduler.Idle());
        if (checkedAt == 0 && f.started.size() == 1)
            checkedAt = now;
    }
    QCOMPARE(f.started.size(), 1);
    QVERIFY2(checkedAt > due && checkedAt <= due + 5, qPrintable(QString::number(checkedAt - due)));

    // A manual check starts at once, regardless of the varied due time.
    page->MarkedForCheck = true;
    f.scheduler.CheckMarked();
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), 2);
}

void TestScheduler::checkWindowTimes_data()
{
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<bool>("open");
    QTest::addColumn<qint64>("next");
    // 1 January 2024 is a Monday.
    const QByteArray weekdays = "1111100 08:00-18:00";
    QTest::newRow("before the opening")
            << weekdays << local(2024, 1, 1, 7, 59) << false << local(2024, 1, 1, 8, 0);
    QTest::newRow("at the opening")
            << weekdays << local(2024, 1, 1, 8, 0) << true << local(2024, 1, 1, 8, 0);
    QTest::newRow("before the closing")
            << weekdays << local(2024, 1, 1, 17, 59) << true << local(2024, 1, 1, 17, 59);
    QTest::newRow("at the closing")
            << weekdays << local(2024, 1, 1, 18, 0) << false << local(2024, 1, 2, 8, 0);
    QTest::newRow("friday evening")
            << weekdays << local(2024, 1, 5, 18, 30) << false << local(2024, 1, 8, 8, 0);
    QTest::newRow("saturday") << weekdays << local(2024, 1, 6, 12, 0) << false
                              << local(2024, 1, 8, 8, 0);
    // Friday nights only: the window crosses midnight into Saturday.
    const QByteArray nights = "0000100 22:00-06:00";
    QTest::newRow("friday night") << nights << local(2024, 1, 5, 23, 0) << true
                                  << local(2024, 1, 5, 23, 0);
    QTest::newRow("after midnight")
            << nights << local(2024, 1, 6, 5, 59) << true << local(2024, 1, 6, 5, 59);
    QTest::newRow("saturday morning")
            << nights << local(2024, 1, 6, 6, 0) << false << local(2024, 1, 12, 22, 0);
    QTest::newRow("thursday night")
            << nights << local(2024, 1, 4, 23, 0) << false << local(2024, 1, 5, 22, 0);
    // Equal opening and closing times mean the whole day.
    QTest::newRow("sunday, all day")
            << QByteArray("0000001 00:00-00:00") << local(2024, 1, 7, 13, 0) << true
            << local(2024, 1, 7, 13, 0);
    QTest::newRow("monday after a sunday")
            << QByteArray("0000001 00:00-00:00") << local(2024, 1, 8, 0, 0) << false
            << local(2024, 1, 14, 0, 0);
    // An empty text is no window: always open.
    QTest::newRow("always") << QByteArray() << local(2024, 1, 6, 3, 0) << true
                            << local(2024, 1, 6, 3, 0);
}

void TestScheduler::checkWindowTimes()
{
    QFETCH(QByteArray, window);
    QFETCH(qint64, at);
    const TCheckWindow w = TCheckWindow::FromText(window);
    // Every row's text must write back unchanged, so each one is in the form ToText produces.
    QCOMPARE(w.ToText(), window);
    QTEST(w.Contains(at), "open");
    QTEST(w.NextOpening(at), "next");
}

void TestScheduler::checkWindowText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("read"); // written back; empty: always
    QTest::newRow("weekdays") << QByteArray("1111100 08:30-17:45")
                              << QByteArray("1111100 08:30-17:45");
    // Every day all day is the same as no window, so it writes back as empty text and reads as
    // always.
    QTest::newRow("every day, all day") << QByteArray("1111111 07:00-07:00") << QByteArray();
    QTest::newRow("every day, some hours")
            << QByteArray("1111111 22:00-02:00") << QByteArray("1111111 22:00-02:00");
    // No day flags set, a wrong number of flags, hour 24, a one-digit hour, flags other than 0 and
    // 1, extra words and non-text bytes each read as always rather than as a window that never
    // opens.
    QTest::newRow("no day") << QByteArray("0000000 08:00-18:00") << QByteArray();
    QTest::newRow("five days") << QByteArray("11111 08:00-18:00") << QByteArray();
    QTest::newRow("hour 24") << QByteArray("1111100 24:00-18:00") << QByteArray();
    QTest::newRow("one digit") << QByteArray("1111100 8:00-18:00") << QByteArray();
    QTest::newRow("other marks") << QByteArray("11x1100 08:00-18:00") << QByteArray();
    QTest::newRow("more words") << QByteArray("1111100 08:00-18:00 x") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\xff\x00garbage", 9) << QByteArray();
}

// A hand-edited window that does not read is no window at all, never a page that is never
// checked.
void TestScheduler::checkWindowText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, read);
    const TCheckWindow window = TCheckWindow::FromText(text);
    QCOMPARE(window.ToText(), read);
    QCOMPARE(window.Always(), read.isEmpty());
    TWebPage page;
    page.ReservedTexts[PageExtras::ScheduleText] = text;
    // A page's window comes from its ScheduleText and must equal the window read from that text
    // directly.
    QCOMPARE(CheckWindowOf(page), window);
}

// Outside its window a page is not due, for the timer; Check still checks it; the properties
// count to the window's next opening.
void TestScheduler::pageOutsideItsWindow()
{
    Fixture f(5);
    const qint64 saturday = local(2024, 1, 6, 12, 0);
    const qint64 monday = local(2024, 1, 8, 8, 0);
    SetCurrentTimeForTests(saturday);
    TWebPage *page = f.add(QStringLiteral("weekdays"));
    page->Interval = 60;
    // The page is set to weekdays 08:00 to 18:00, and the clock is Saturday noon, so the timer
    // must pass it over while "always" is checked.
    SetCheckWindow(*page, TCheckWindow::FromText("1111100 08:00-18:00"));
    f.add(QStringLiteral("always"))->Interval = 60;
    f.scheduler.Tick(false);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"always"}));
    QCOMPARE(f.server.RequestCount("/weekdays"), 0);
    // From Saturday 12:00 to Monday 08:00 is 44 hours, 158400 seconds; asked 30 seconds after
    // noon, the countdown is (158400 - 30) / 60 = 2639 whole minutes.
    const TPropertiesTexts texts = PropertiesTexts(*page, saturday + 30, true);
    QCOMPARE(texts.CheckDue, DateTimeText(monday));
    QCOMPARE(texts.Countdown, IntervalText(int((monday - saturday - 30) / 60)) + " from now");

    page->MarkedForCheck = true;
    f.scheduler.CheckMarked();
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.server.RequestCount("/weekdays"), 1);

    // Three seconds before the opening the page is still not due; two seconds after it, the tick
    // checks it.
    SetCurrentTimeForTests(monday - 3);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.server.RequestCount("/weekdays"), 1);
    SetCurrentTimeForTests(monday + 2);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.server.RequestCount("/weekdays"), 2);
    QVERIFY(page->ErrorText.isEmpty());

    // The next Saturday its window is closed; the clock goes back a day, into it.
    SetCurrentTimeForTests(local(2024, 1, 13, 12, 0));
    f.scheduler.Tick(false);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.server.RequestCount("/weekdays"), 2);
    // Friday noon is inside the window, and the last check was on Monday, so the page is due and
    // checked even though the clock went backwards.
    SetCurrentTimeForTests(local(2024, 1, 12, 12, 0));
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.server.RequestCount("/weekdays"), 3);
}

void TestScheduler::dueAfterAPauseAreSpread_data()
{
    QTest::addColumn<QString>("pause");
    QTest::addColumn<bool>("vary");
    QTest::newRow("start") << "start" << true;
    QTest::newRow("resume from sleep") << "resume" << true;
    QTest::newRow("clock jumps") << "jump" << true;
    QTest::newRow("network back") << "network" << true;
    QTest::newRow("not varied: all at once") << "start" << false;
}

// The pages that fell due meanwhile start over up to a minute, a few at each tick, each once.
void TestScheduler::dueAfterAPauseAreSpread()
{
    QFETCH(QString, pause);
    QFETCH(bool, vary);
    // Thirty connections allow all 24 pages at once, so any spreading comes from the scheduler,
    // not from the connection limit.
    Fixture f(30);
    f.prefs.VaryCheckTimes = vary;
    const int count = 24;
    const bool atStart = pause == QLatin1String("start");
    for (int i = 0; i < count; ++i) {
        TWebPage *page = f.add(QStringLiteral("p%1").arg(i));
        // At start the pages are three days overdue; otherwise they are checked a minute ago, and
        // the test asserts the next tick starts none of them.
        page->LastCheck = qint32(CurrentTime() - (atStart ? 3 * 86400 : 60));
    }
    f.scheduler.Tick(false); // the start-up tick
    if (!atStart) {
        f.scheduler.Tick(false);
        QTRY_VERIFY(f.scheduler.Idle());
        QVERIFY(f.started.isEmpty());
    }
    const auto fallDue = [&f] {
        for (int i = 0; i < f.pages.Count(); ++i)
            f.pages.Items(i)->LastCheck = qint32(CurrentTime() - 3 * 86400);
    };
    if (pause == QLatin1String("resume")) {
        // While suspended, pages that fall due start nothing until Resume.
        f.scheduler.Suspend();
        fallDue();
        f.scheduler.Tick(false);
        QVERIFY(f.scheduler.Idle());
        QVERIFY(f.started.isEmpty());
        f.scheduler.Resume();
    } else if (pause == QLatin1String("jump")) {
        // Moving the clock three days forward makes every page overdue at once.
        SetCurrentTimeForTests(CurrentTime() + 3 * 86400);
    } else if (pause == QLatin1String("network")) {
        f.online = false;
        fallDue();
        f.scheduler.Tick(false);
        QTRY_VERIFY(f.scheduler.Idle());
        QVERIFY(f.started.isEmpty());
        f.online = true;
        // Back online, the test asks for the next tick to spread the pages that fell due while off
        // line.
        f.scheduler.SpreadNextTick();
    }
    QList<int> perTick;
    // 13 ticks five seconds apart span one minute; all 24 pages must start, each only once.
    for (int tick = 0; tick < 13; ++tick) {
        const qsizetype before = f.started.size();
        f.scheduler.Tick(false);
        QTRY_VERIFY(f.scheduler.Idle());
        perTick << int(f.started.size() - before);
        SetCurrentTimeForTests(CurrentTime() + 5);
    }
    QCOMPARE(f.started.size(), count);
    QCOMPARE(QSet<QString>(f.started.begin(), f.started.end()).size(), count);
    if (!vary) {
        QCOMPARE(perTick.first(), count);
        return;
    }
    // With varying on, the first tick starts exactly one page and no tick more than three; with it
    // off, the first tick starts all 24.
    QCOMPARE(perTick.first(), 1);
    for (int n : perTick)
        QVERIFY2(n <= 3, qPrintable(QString::number(n)));
}

void TestScheduler::pacePerServer_data()
{
    QTest::addColumn<bool>("byTicks");
    QTest::newRow("check all") << false;
    QTest::newRow("due pages") << true;
}

// With a pace, one server's pages start a second apart, in list order; another server's page
// is not held back behind them.
void TestScheduler::pacePerServer()
{
    QFETCH(bool, byTicks);
    Fixture f(5);
    // A pace of one second between checks on the same server; the test expects at least 990 ms
    // between a1, a2 and a3.
    f.prefs.ServerPace = 1;
    TTestHttpServer other;
    QVERIFY(other.Listen());
    other.Route("/b1", answer("other server"));
    f.add(QStringLiteral("a1"));
    f.add(QStringLiteral("a2"));
    f.add(QStringLiteral("a3"));
    auto *b1 = new TWebPage;
    b1->SetDescription(QStringLiteral("b1"));
    b1->URL = other.Url("/b1");
    f.pages.Add(b1);
    QElapsedTimer clock;
    clock.start();
    QHash<QString, qint64> startedAt;
    QObject::connect(&f.checker, &TChecker::CheckStarted,
                     [&](TWebPage *page) { startedAt.insert(page->Description, clock.elapsed()); });
    if (byTicks) {
        f.scheduler.StartTicking();
        f.scheduler.Tick(false); // the start-up tick
        f.scheduler.Tick(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.started.size(), 4, 10000);
        // Due pages run from the timer's ticks rather than as a Selected batch.
        QVERIFY(!f.scheduler.BatchRunning(TScheduler::TBatchKind::Selected));
    } else {
        f.scheduler.CheckAll();
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.scheduler.Idle(), 10000);
    f.scheduler.Stop();
    // b1 is on the other server, so it starts right after a1 instead of waiting behind a2 and a3.
    QCOMPARE(f.started, (QList<QString>{"a1", "b1", "a2", "a3"}));
    QList<QByteArray> paths;
    for (const TTestRequest &r : f.server.Requests())
        paths << r.Path;
    QCOMPARE(paths, (QList<QByteArray>{"/a1", "/a2", "/a3"}));
    QVERIFY2(startedAt["a2"] - startedAt["a1"] >= 990,
             qPrintable(QString::number(startedAt["a2"])));
    QVERIFY(startedAt["a3"] - startedAt["a2"] >= 990);
    for (int i = 0; i < f.pages.Count(); ++i)
        QVERIFY2(f.pages.Items(i)->ErrorText.isEmpty(), qPrintable(f.pages.Items(i)->ErrorText));
}

void TestScheduler::clockJumps_data()
{
    QTest::addColumn<qint64>("jump");
    QTest::newRow("back three days") << qint64(-3 * 86400);
    QTest::newRow("forward three days") << qint64(3 * 86400);
}

// After the clock jumps, a page is neither checked again at once nor held until the clock
// catches up with its last check.
void TestScheduler::clockJumps()
{
    QFETCH(qint64, jump);
    Fixture f(5);
    f.prefs.VaryCheckTimes = true;
    TWebPage *page = f.add(QStringLiteral("one"));
    page->Interval = 60;
    f.scheduler.Tick(false);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), 1);

    // The page was checked once at the fixed start time; the clock now jumps by three days either
    // way.
    const qint64 after = CurrentTime() + jump;
    SetCurrentTimeForTests(after);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    // Forward, the page is long overdue and checked at once, but only once over two ticks;
    // backward, it is not checked again at once.
    QCOMPARE(f.started.size(), jump > 0 ? 2 : 1);
    SetCurrentTimeForTests(after + 5);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), jump > 0 ? 2 : 1);

    // One interval (and the most it may vary) after the jump, it is due again.
    SetCurrentTimeForTests(after + 66 * 60 + 10);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), jump > 0 ? 3 : 2);
}

// Before sleep, running checks end without an outcome: the page keeps its record and stays
// due, the batch ends, and the timer checks nothing until the resume.
void TestScheduler::suspendDropsRunningChecks()
{
    Fixture f(1);
    f.prefs.ConnTimeout = 18;
    TWebPage *slowPage = f.add(QStringLiteral("slow"), slow());
    slowPage->Interval = 60;
    const qint32 lastCheck = qint32(CurrentTime() - 86400);
    slowPage->LastCheck = lastCheck;
    slowPage->NoChecksum = false;
    slowPage->Checksum = 1234;
    // Checked just now, so "next" is not due by the timer; with one connection it waits behind
    // "slow" in the CheckAll batch.
    f.add(QStringLiteral("next"))->LastCheck = qint32(CurrentTime());
    f.scheduler.Tick(false);
    QSignalSpy ended(&f.checker, &TChecker::CheckEnded);
    QSignalSpy finished(&f.scheduler, &TScheduler::BatchFinished);
    f.scheduler.CheckAll();
    QTRY_COMPARE(f.server.RequestCount("/slow"), 1);
    QVERIFY(slowPage->Checking);

    // Suspend drops the running check without an outcome: no CheckEnded, the last check time,
    // error text, checksum and caption suffix kept, the batch ended with one BatchFinished, and
    // nothing left running.
    f.scheduler.Suspend();
    QVERIFY(f.scheduler.Suspended());
    QVERIFY(!slowPage->Checking);
    QCOMPARE(f.checker.RunningChecks(), 0);
    QCOMPARE(slowPage->LastCheck, lastCheck);
    QVERIFY(slowPage->ErrorText.isEmpty());
    QCOMPARE(slowPage->Checksum, 1234u);
    QVERIFY(slowPage->CaptionSuffix.isEmpty());
    QCOMPARE(ended.count(), 0);
    QCOMPARE(finished.count(), 1);
    QVERIFY(f.scheduler.Idle());
    // A tick while suspended starts nothing, not even "next", which was still waiting.
    f.scheduler.Tick(false);
    QVERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"slow"}));

    // After Resume the page is still due from a day ago, so the tick checks it again; this time it
    // answers, so its check ends once, cleanly, with a newer LastCheck.
    f.server.Route("/slow", answer("awake"));
    f.scheduler.Resume();
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"slow", "slow"}));
    QCOMPARE(ended.count(), 1);
    QVERIFY(slowPage->ErrorText.isEmpty());
    QVERIFY(slowPage->LastCheck > lastCheck);
}

TAVREL_TEST_MAIN(TestScheduler, QCoreApplication)
#include "tst_scheduler.moc"
