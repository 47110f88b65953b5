#include "check/Check.h"
#include "check/Download.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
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
    bool online = true;
    QList<QString> started; // descriptions, in the order the checks started
    int running = 0;
    int mostAtOnce = 0;

    explicit Fixture(int maxConns)
    {
        prefs.MaxConns = maxConns;
        prefs.ErrorSound = false;
        prefs.Sound = false;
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
        const QByteArray path = "/" + name.toUtf8();
        TTestResponse r = response;
        if (r.Body.isEmpty() && r.Status == 200)
            r.Body = "page " + path;
        server.Route(path, r);
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = server.Url(path);
        pages.Add(page);
        return page;
    }

    TWebPage *page(const QString &name)
    {
        for (int i = 0; i < pages.Count(); ++i)
            if (pages.Items(i)->Description == name)
                return pages.Items(i);
        return nullptr;
    }
};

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
};

void TestScheduler::init()
{
    TestEnvironment().Reset();
    ResetPageListFileName();
    SetCurrentTimeForTests(1700000000);
    TimeoutUnitMs = 2000;
}

void TestScheduler::cleanup()
{
    SetCurrentTimeForTests(std::nullopt);
    TimeoutUnitMs = 10000;
}

void TestScheduler::oneAtATimeKeepsListOrder()
{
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
    for (int i = 0; i < f.pages.Count(); ++i)
        QVERIFY2(!f.pages.Items(i)->NoChecksum, qPrintable(f.pages.Items(i)->ErrorText));
}

void TestScheduler::sweepChecksEveryPageOnce()
{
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
    page->LastCheck = secondsAgo < 0 ? 0 : qint32(CurrentTime() - secondsAgo);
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
    f.prefs.ConnTimeout = 18;
    f.add(QStringLiteral("slow"), slow());
    f.add(QStringLiteral("next"));
    f.add(QStringLiteral("last"));
    f.scheduler.CheckAll();
    QTRY_COMPARE(f.server.RequestCount("/slow"), 1);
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
    dripping.Body = QByteArray(40, 'x');
    dripping.Delivery = TTestResponse::TDelivery::Drip;
    dripping.DripBytes = 10;
    dripping.DripMs = 20;
    f.add(QStringLiteral("first"), dripping);
    f.add(QStringLiteral("second"));
    f.add(QStringLiteral("doomed"));
    f.scheduler.CheckAll();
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
    f.scheduler.SetFirstRunTodayTest([&] {
        ++asked;
        return firstToday;
    });
    // Pages checked a moment ago: only the start-up check takes them.
    f.add(QStringLiteral("a"))->LastCheck = qint32(CurrentTime() - 5);
    f.add(QStringLiteral("b"))->LastCheck = qint32(CurrentTime() - 5);
    f.add(QStringLiteral("off"))->Disabled = true;

    f.scheduler.Tick(true); // a modal dialog is open: nothing at all
    QCOMPARE(asked, 0);
    QVERIFY(!f.scheduler.StartupTickDone());
    f.scheduler.Tick(false);
    QCOMPARE(asked, 1);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), checkedAtStart);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(asked, 1);
    QCOMPARE(f.started.size(), checkedAtStart);

    // A page that is slow to answer never runs twice, and does not hold back the pages
    // that fall due while it runs.
    f.prefs.ConnTimeout = 18;
    f.add(QStringLiteral("slow"), slow());
    f.scheduler.Tick(false);
    QVERIFY(f.scheduler.BatchRunning(TScheduler::TBatchKind::Due));
    QCOMPARE(f.started.count(QStringLiteral("slow")), 1);
    f.scheduler.Tick(false);
    QCOMPARE(f.started.count(QStringLiteral("slow")), 1);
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
    TimeoutUnitMs = 300;
    f.prefs.ConnTimeout = 1;
    for (int i = 0; i < 6; ++i)
        f.add(QStringLiteral("slow%1").arg(i), slow());
    for (int i = 0; i < 4; ++i)
        f.add(QStringLiteral("quick%1").arg(i));
    f.scheduler.CheckAll();
    QCOMPARE(f.started.size(), 6);
    QTRY_VERIFY_WITH_TIMEOUT(f.scheduler.Idle(), 20000);
    QCOMPARE(f.mostAtOnce, 6);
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

    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(ticking.count(), 1);
    QCOMPARE(f.scheduler.StartupTickDone(), !dialogOpen);
    QCOMPARE(deferred, !dialogOpen);
    QVERIFY(!MessagesDeferred());

    f.scheduler.Stop();
    QVERIFY(!timer->isActive());
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout")); // one already on its way
    QCOMPARE(ticking.count(), 1);
    f.scheduler.StartTicking();
    QVERIFY(!timer->isActive());
}

void TestScheduler::autoSave()
{
    Fixture f(5);
    SetPagesFileOption(TestEnvironment().Root() + QStringLiteral("/list.dat"));
    const QString file = PageListFileName();
    f.prefs.ConnTimeout = 18;
    TWebPage *page = f.add(QStringLiteral("slow"), slow());
    page->Disabled = true; // not checked by the timer
    QVERIFY(!f.scheduler.AutoSaveList(true)); // a dialog is open
    QVERIFY(f.scheduler.AutoSaveList(false)); // the first one saves at once
    QVERIFY(QFile::exists(file));
    QVERIFY(!f.scheduler.AutoSaveList(false)); // then not before ten minutes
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
    QVERIFY(f.scheduler.AutoSaveList(false));
}

TAVREL_TEST_MAIN(TestScheduler, QCoreApplication)
#include "tst_scheduler.moc"
