/*
 * Tests how the sleep watcher ties system sleep and network changes to the check scheduler. A fake
 * sleep-signal service on a private system bus emits PrepareForSleep. The watcher listens on its
 * own connection to that bus: it suspends the scheduler on sleep, and on wake it resumes it once
 * its injected network test reports the network up. A fixture wires prefs, pages, checker and
 * scheduler together, serves each page from a local HTTP server and records every check that
 * starts. The clock is fixed for each test, so due times and LastCheck values compare exactly.
 */
#include "app/SleepWatcher.h"
#include "check/Check.h"
#include "check/Scheduler.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// logind, as far as the program listens to it.
class FakeLogind
{
public:
    // The fake connects under its own name so it can own the service the watcher listens for. The
    // destructor disconnects that name so the next test can reuse it.
    explicit FakeLogind(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("logind")))
    { }
    ~FakeLogind() { QDBusConnection::disconnectFromBus(m_bus.name()); }
    bool Start() { return m_bus.registerService(QLatin1String(TSleepWatcher::Service)); }
    // The signal goes to the watcher's path and interface with one boolean: true before sleep,
    // false on wake.
    void PrepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(TSleepWatcher::Path),
                                                         QLatin1String(TSleepWatcher::Interface),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

struct Fixture
{
    TTestHttpServer server;
    TPrefs prefs;
    TPageList pages;
    // Members are built in declaration order, so the checker and scheduler come after the pages
    // and prefs they take.
    TChecker checker{pages, prefs};
    TScheduler scheduler{pages, prefs, checker};
    QList<QString> started;

    Fixture()
    {
        prefs.ErrorSound = false;
        prefs.Sound = false;
        prefs.ConnTimeout = 18;
        // started records the description of each check as it begins, in order.
        QObject::connect(&checker, &TChecker::CheckStarted,
                         [this](TWebPage *page) { started << page->Description; });
        server.Listen();
    }

    TWebPage *add(const QString &name, const TTestResponse &response)
    {
        const QByteArray path = "/" + name.toUtf8();
        server.Route(path, response);
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = server.Url(path);
        page->Interval = 60;
        // A last check a day ago makes the page, with its 60-second interval, due at once.
        page->LastCheck = qint32(CurrentTime() - 86400);
        pages.Add(page);
        return page;
    }
};

// An unanswered request keeps a check running until something drops it.
TTestResponse neverAnswers()
{
    TTestResponse r;
    r.Delivery = TTestResponse::TDelivery::NeverAnswer;
    return r;
}

} // namespace

class TestSleepWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void sleepAndWake_data();
    void sleepAndWake();
    void networkBackSpreadsDuePages();
    void withoutTheBusNothingChanges();

private:
    std::unique_ptr<TPrivateBus> m_bus;
};

void TestSleepWatcher::initTestCase()
{
    // Without a running dbus-daemon, the whole test case is skipped.
    m_bus = std::make_unique<TPrivateBus>(TPrivateBus::TKind::System);
    if (!m_bus->Start())
        QSKIP("dbus-daemon could not be started (scripts/deps installs it)");
}

void TestSleepWatcher::cleanupTestCase()
{
    m_bus.reset();
}

void TestSleepWatcher::init()
{
    TestEnvironment().Reset();
    SetCurrentTimeForTests(1700000000);
}

void TestSleepWatcher::cleanup()
{
    SetCurrentTimeForTests(std::nullopt);
}

void TestSleepWatcher::sleepAndWake_data()
{
    QTest::addColumn<bool>("networkUpAtWake");
    QTest::newRow("network up at once") << true;
    QTest::newRow("network comes up later") << false;
}

// The signal on the bus drops the running check without a failure; after the wake, and once
// the network is up, the page is checked again.
void TestSleepWatcher::sleepAndWake()
{
    QFETCH(bool, networkUpAtWake);
    Fixture f;
    TWebPage *page = f.add(QStringLiteral("slow"), neverAnswers());
    FakeLogind logind(m_bus->Address);
    QVERIFY(logind.Start());
    const QDBusConnection bus =
            QDBusConnection::connectToBus(m_bus->Address, QStringLiteral("watcher"));
    QVERIFY(bus.isConnected());
    bool networkUp = true;
    {
        TSleepWatcher watcher(f.scheduler, bus);
        watcher.SetNetworkUpTest([&networkUp] { return networkUp; });
        QVERIFY(watcher.Listening());
        QSignalSpy ended(&f.checker, &TChecker::CheckEnded);
        // The first tick is the start-up tick and starts nothing, so a second tick is needed.
        f.scheduler.Tick(false);
        f.scheduler.Tick(false);
        QTRY_COMPARE(f.server.RequestCount("/slow"), 1);
        QVERIFY(page->Checking);

        // Sleep drops the running check without an error. LastCheck stays unchanged and CheckEnded
        // is not emitted.
        logind.PrepareForSleep(true);
        QTRY_VERIFY(f.scheduler.Suspended());
        QVERIFY(!page->Checking);
        QVERIFY(page->ErrorText.isEmpty());
        QCOMPARE(page->LastCheck, qint32(CurrentTime() - 86400));
        QCOMPARE(ended.count(), 0);
        QVERIFY(f.scheduler.Idle());

        // The route answers from now on, so the repeat check completes.
        f.server.Route("/slow", answer("awake"));
        networkUp = networkUpAtWake;
        logind.PrepareForSleep(false);
        // With the network down at wake, the watcher waits and the scheduler stays suspended, so a
        // tick starts no new check.
        if (!networkUpAtWake) {
            QTRY_VERIFY(watcher.WaitingForNetwork());
            QVERIFY(f.scheduler.Suspended());
            f.scheduler.Tick(false);
            QCOMPARE(f.started.size(), 1);
            networkUp = true;
            watcher.NetworkChanged(true);
        }
        QTRY_VERIFY(!f.scheduler.Suspended());
        f.scheduler.Tick(false);
        QTRY_VERIFY(f.scheduler.Idle());
        // The two starts are the dropped check and the one after wake, and only the second one
        // ended.
        QCOMPARE(f.started.size(), 2);
        QCOMPARE(ended.count(), 1);
        QVERIFY2(page->ErrorText.isEmpty(), qPrintable(page->ErrorText));
    }
    // The watcher lives in the inner block, so it is destroyed before its connection name is
    // disconnected.
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

// A network that comes back without a sleep spreads the pages that fell due while it was away.
void TestSleepWatcher::networkBackSpreadsDuePages()
{
    Fixture f;
    for (const char *name : {"a", "b", "c"})
        f.add(QString::fromLatin1(name), answer("page"));
    // The connection named "none" was never opened, so this watcher is driven only through
    // NetworkChanged.
    TSleepWatcher watcher(f.scheduler, QDBusConnection(QStringLiteral("none")));
    bool up = true;
    watcher.SetNetworkUpTest([&up] { return up; });
    for (int i = 0; i < f.pages.Count(); ++i)
        f.pages.Items(i)->LastCheck = qint32(CurrentTime());
    f.scheduler.Tick(false); // the start-up tick
    f.scheduler.Tick(false);
    QVERIFY(f.scheduler.Idle());
    QVERIFY(f.started.isEmpty());
    // All pages fall due at once. After the network drops and returns, one tick starts only the
    // first page, and the third gets a slot in the future.
    for (int i = 0; i < f.pages.Count(); ++i)
        f.pages.Items(i)->LastCheck = qint32(CurrentTime() - 86400);
    watcher.NetworkChanged(false);
    watcher.NetworkChanged(true);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started, (QList<QString>{"a"}));
    QVERIFY(f.scheduler.SpreadSlot(f.pages.Items(2)) > CurrentTime());
}

void TestSleepWatcher::withoutTheBusNothingChanges()
{
    Fixture f;
    f.add(QStringLiteral("page"), answer("page"));
    // No daemon sits behind this address, so the watcher is not listening and the scheduler checks
    // the page as if there were no watcher.
    const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    TSleepWatcher watcher(f.scheduler, none);
    QVERIFY(!watcher.Listening());
    f.scheduler.Tick(false);
    f.scheduler.Tick(false);
    QTRY_VERIFY(f.scheduler.Idle());
    QCOMPARE(f.started.size(), 1);
    QVERIFY(!f.scheduler.Suspended());
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

TAVREL_TEST_MAIN(TestSleepWatcher, QApplication)
#include "tst_sleepwatcher.moc"
