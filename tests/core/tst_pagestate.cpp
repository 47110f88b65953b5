/*
 * Runs real checks through TChecker and TScheduler against a local TTestHttpServer to test three
 * things: a page's run of failures as a down or recovered state, ETag and If-Modified-Since round
 * trips, and per-server holds after 429 or 503 answers. init builds a fresh environment for every
 * test function and data row: a frozen clock at Now, short time-outs, then the server, page list,
 * prefs, checker, dispatcher and scheduler, with each object built after those it takes by
 * reference. cleanup tears them down in the opposite order and unfreezes the clock. addPage and
 * runCheck let a test put a page on the local server and run one check to its end. holdTimes calls
 * HoldUntil directly, with no network.
 */
#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "check/FailureCount.h"
#include "check/Politeness.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// A page's failures as a state (down, recovered), conditional requests with ETag, and the
// holds of servers that ask for fewer requests: through real checks against the local server.

Q_DECLARE_METATYPE(TTestResponse)
Q_DECLARE_METATYPE(TPageStateChange)

namespace {
// Fixed epoch-seconds instant that every test's clock starts from, so DownSince, LastChanged and
// hold deadlines can be compared exactly as Now plus an offset.
constexpr qint64 Now = 1700000000;

// Uses the C locale so weekday and month names stay English whatever the system locale is, and UTC
// so the literal 'GMT' suffix is true; the same form is used for Retry-After, Last-Modified and
// If-Modified-Since.
QByteArray httpDate(qint64 time)
{
    return QLocale::c()
            .toString(QDateTime::fromSecsSinceEpoch(time, Qt::UTC),
                      QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toLatin1();
}

// Takes the response by value and replaces its header lines rather than appending to them, so a
// route can be built inline from answer(...).
TTestResponse withHeaders(TTestResponse response, const QList<QByteArray> &lines)
{
    response.HeaderLines = lines;
    return response;
}
} // namespace

// QTest runs the private slots as test functions; each _data slot fills the rows for the slot of
// the same name, and init and cleanup wrap every row.
class TestPageState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Lets QSignalSpy keep PageHeld's page argument in a QVariant and lets value<TWebPage *>()
    // read it back.
    void initTestCase() { qRegisterMetaType<TWebPage *>(); }
    void init();
    void cleanup();
    void failingPageGoesDownOnceAndRecovers_data();
    void failingPageGoesDownOnceAndRecovers();
    void everyErrorCounts_data();
    void everyErrorCounts();
    void abortedAndHeldChecksAreNoFailures();
    void holdTimes_data();
    void holdTimes();
    void serverThatAsksToWaitIsHeld_data();
    void serverThatAsksToWaitIsHeld();
    void etagRoundTrip();
    void badETagsAreNeverSent_data();
    void badETagsAreNeverSent();

private:
    // Registers a page for a path on the local server; its description is the path, which the
    // update-log counts look for.
    TWebPage *addPage(const QByteArray &path);
    // Starts the check and waits for its end; its outcome.
    TCheckOutcome runCheck(TWebPage *page);

    // The checker keeps references to the page list and prefs, and the scheduler and dispatcher
    // keep references to the checker, so these must outlive their users.
    std::unique_ptr<TTestHttpServer> m_server;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<TChecker> m_checker;
    std::unique_ptr<TCheckDispatcher> m_dispatcher;
    std::unique_ptr<TScheduler> m_scheduler;
};

void TestPageState::init()
{
    TestEnvironment().Reset();
    SetCurrentTimeForTests(Now);
    // Shortens time-outs so a check against a route that never answers fails well inside the
    // 10-second waits used below.
    TimeoutUnitMs = 200;
    m_server = std::make_unique<TTestHttpServer>();
    // If the server cannot bind, the test stops here before any check runs.
    QVERIFY(m_server->Listen());
    m_pages = std::make_unique<TPageList>();
    m_prefs = std::make_unique<TPrefs>();
    // With fixed due times, the scheduler test can predict which pages a CheckDue call picks up.
    m_prefs->VaryCheckTimes = false; // due times exactly at the interval
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    m_dispatcher = std::make_unique<TCheckDispatcher>(*m_checker, *m_prefs, nullptr);
    m_scheduler = std::make_unique<TScheduler>(*m_pages, *m_prefs, *m_checker);
}

void TestPageState::cleanup()
{
    // Users are destroyed before what they reference: scheduler and dispatcher first, then the
    // checker, then the pages; m_prefs is replaced by the next init.
    m_scheduler.reset();
    m_dispatcher.reset();
    m_checker.reset();
    m_pages.reset();
    m_server.reset();
    // Unfreezes the clock so nothing after the test keeps seeing the fixed time.
    SetCurrentTimeForTests(std::nullopt);
}

TWebPage *TestPageState::addPage(const QByteArray &path)
{
    auto *page = new TWebPage;
    page->URL = m_server->Url(path);
    page->Description = QString::fromLatin1(path);
    // A last check long before Now makes the page due at once when the scheduler runs.
    page->LastCheck = 1000;
    m_pages->Add(page);
    return page;
}

TCheckOutcome TestPageState::runCheck(TWebPage *page)
{
    // The spy is attached before the check starts so that its end is recorded. The call returns a
    // default outcome when CheckPage refuses, when no end comes within 10 s, or when more than one
    // end arrives; argument 1 of CheckEnded is the outcome.
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    if (!m_checker->CheckPage(page, true, true) || !ended.wait(10000) || ended.size() != 1)
        return {};
    return ended.first().at(1).value<TCheckOutcome>();
}

void TestPageState::failingPageGoesDownOnceAndRecovers_data()
{
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QList<TPageStateChange>>("changes");
    using C = TPageStateChange;
    // With the alert on, the third failure reports WentDown, the fourth reports nothing new, and
    // the success after them reports Recovered.
    QTest::newRow("alert on") << true
                              << QList<C>{C::None, C::None, C::WentDown, C::None, C::Recovered};
    QTest::newRow("alert off") << false << QList<C>(5, C::None);
}

// Three failures in a row make the page down, once; the success after it ends that. Each
// change is one entry in every update log; with the alert off there is no state at all.
void TestPageState::failingPageGoesDownOnceAndRecovers()
{
    QFETCH(bool, alert);
    QFETCH(QList<TPageStateChange>, changes);
    m_prefs->DownAlert = alert;
    m_prefs->Log = m_prefs->LogHTML = m_prefs->LogXML = true;
    const QString log = TestEnvironment().DataFolder() + QStringLiteral("/UpdateLog.txt");
    m_server->Route("/p", answer("down", 500, "Internal Server Error"));
    TWebPage *page = addPage("/p");
    // A page that failed before this release counted: it starts from nothing.
    page->ErrorText = QStringLiteral("Earlier error");
    page->NoChecksum = false;
    page->Checksum = 0x1234;

    QList<TPageStateChange> seen;
    // Four failing checks one minute apart, at Now, Now+60, Now+120 and Now+180. The third (i ==
    // 2) makes the page down, so DownSince stays Now+120 through the fourth.
    for (int i = 0; i < 4; ++i) {
        SetCurrentTimeForTests(Now + 60 * i);
        const TCheckOutcome outcome = runCheck(page);
        QCOMPARE(outcome.Result, TCheckResult::Failed);
        seen << outcome.StateChange;
        QCOMPARE(FailuresInARow(*page), i + 1);
        // The same count is kept in the page's FailuresNumber slot, which is stored with the page.
        QCOMPARE(page->ReservedNumbers[PageExtras::FailuresNumber], i + 1);
        // Down since the check that made it so.
        QCOMPARE(DownSince(*page), alert && i >= 2 ? Now + 120 : 0);
    }
    QCOMPARE(FailuresText(*page),
             alert ? QStringLiteral("4 (not reachable since %1)").arg(DateTimeText(Now + 120))
                   : QStringLiteral("4"));
    // This check runs at Now+180 because the clock is not advanced again, so the page comes back
    // with a change timed Now+180.
    m_server->Route("/p", answer("up"));
    seen << runCheck(page).StateChange;
    QCOMPARE(seen, changes);
    QCOMPARE(FailuresInARow(*page), 0);
    QVERIFY(!IsDown(*page));
    // No count is left; only the time of the change the page came back with.
    std::array<qint32, 5> left{};
    left[PageExtras::LastChangedNumber] = qint32(Now + 180);
    QCOMPARE(page->ReservedNumbers, left);

    const QByteArray text = ReadFileBytes(log);
    // The change the page came back with is logged either way; its states only with the alert.
    QCOMPARE(text.count("Description : /p\r\n"), alert ? 3 : 1);
    QCOMPARE(text.count("State       : "), alert ? 2 : 0);
    if (!alert)
        return;
    QCOMPARE(text.count("State       : Web page is not reachable: Internal Server Error\r\n"), 1);
    QCOMPARE(text.count("State       : Web page is reachable again\r\n"), 1);
    // The down entry must come before the recovery entry in the file.
    QVERIFY(text.indexOf("not reachable") < text.indexOf("reachable again"));
    const QByteArray html =
            ReadFileBytes(TestEnvironment().DataFolder() + QStringLiteral("/UpdateLog.html"));
    QCOMPARE(html.count("<br><i>Web page is not reachable: Internal Server Error</i></td>"), 1);
    QCOMPARE(html.count("<br><i>Web page is reachable again</i></td>"), 1);
    const QByteArray xml =
            ReadFileBytes(TestEnvironment().DataFolder() + QStringLiteral("/UpdateLog.xml"));
    QCOMPARE(xml.count("    <State>Web page is not reachable: Internal Server Error</State>\r\n"),
             1);
    // The XML log still ends with its closing element after the entries were added.
    QVERIFY(xml.endsWith("</Updates>"));
}

void TestPageState::everyErrorCounts_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<bool>("noData");
    QTest::addColumn<bool>("refused"); // the address leads nowhere
    // A route that never answers makes the check end by time-out. An empty body fails only when
    // the NoData preference is on.
    TTestResponse never = answer("x");
    never.Delivery = TTestResponse::TDelivery::NeverAnswer;
    TTestResponse empty = answer({});
    QTest::newRow("HTTP status") << answer("gone", 404, "Not Found") << QString() << false << false;
    // This route is never reached: the test points the page at a closed port instead.
    QTest::newRow("network") << answer("x") << QString() << false << true;
    QTest::newRow("time-out") << never << QString() << false << false;
    QTest::newRow("start text missing")
            << answer("<p>x</p>") << QStringLiteral("<main>") << false << false;
    QTest::newRow("no data") << empty << QString() << true << false;
}

// Whatever error text a check ends with, it is a failure in a row.
void TestPageState::everyErrorCounts()
{
    QFETCH(TTestResponse, response);
    QFETCH(QString, startText);
    QFETCH(bool, noData);
    QFETCH(bool, refused);
    // One failure is enough to go down, so every row must report WentDown.
    m_prefs->DownAfter = 1;
    m_prefs->NoData = noData;
    m_server->Route("/p", response);
    TWebPage *page = addPage("/p");
    page->StartText = startText;
    if (refused) {
        // Binding then closing gives a local port with no listener, so the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        page->URL = QStringLiteral("http://127.0.0.1:%1/p").arg(closed.serverPort());
        closed.close();
    }
    const TCheckOutcome outcome = runCheck(page);
    QCOMPARE(outcome.Result, TCheckResult::Failed);
    QVERIFY(!outcome.ErrorText.isEmpty());
    QCOMPARE(outcome.StateChange, TPageStateChange::WentDown);
    QCOMPARE(FailuresInARow(*page), 1);
}

// A cancelled check and a server's request to wait leave the count alone; a 304 is a success.
void TestPageState::abortedAndHeldChecksAreNoFailures()
{
    TTestResponse never = answer("x");
    never.Delivery = TTestResponse::TDelivery::NeverAnswer;
    m_server->Route("/slow", never);
    m_server->Route("/busy", answer("wait", 429, "Too Many Requests"));
    m_server->Route("/same", answer({}, 304, "Not Modified"));
    TWebPage *page = addPage("/slow");
    // A count of 2 is set beforehand, so an unchanged count shows the check was not counted.
    page->ReservedNumbers[PageExtras::FailuresNumber] = 2;

    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QVERIFY(m_checker->CheckPage(page, true, true));
    // Waits until the request has reached the server, so the abort cancels a request in flight.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->RequestCount("/slow"), 1, 10000);
    m_checker->AbortCheck(page);
    // The end is checked right after AbortCheck, with no wait, so the abort must report its end
    // before returning.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(1).value<TCheckOutcome>().Result, TCheckResult::Aborted);
    QCOMPARE(FailuresInARow(*page), 2);

    page->URL = m_server->Url("/busy");
    const TCheckOutcome held = runCheck(page);
    QVERIFY(held.Held());
    QCOMPARE(held.StateChange, TPageStateChange::None);
    QCOMPARE(FailuresInARow(*page), 2);

    page->URL = m_server->Url("/same");
    // Marks the page down since ten minutes ago, so the 304 success must report Recovered and
    // clear the count.
    page->ReservedNumbers[PageExtras::DownSinceNumber] = int(Now - 600);
    const TCheckOutcome same = runCheck(page);
    QCOMPARE(same.Result, TCheckResult::NotModified);
    QCOMPARE(same.StateChange, TPageStateChange::Recovered);
    QCOMPARE(FailuresInARow(*page), 0);
}

void TestPageState::holdTimes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<qint64>("hold"); // seconds from now; -1: none
    // Worked cases for HoldUntil(status, headers, Now, interval). Valid seconds or a future date
    // give that time. A 429 with no header, or a 429 or 503 with a bad, negative, past or
    // over-a-day value, falls back to the interval. A 503 with no header is no hold, and any other
    // status ignores the header. Exactly 86400 is allowed, and an interval above a day is cut to
    // one day.
    const qint64 day = 24 * 60 * 60;
    QTest::newRow("429, seconds") << 429 << QList<QByteArray>{"Retry-After: 120"} << 600LL << 120LL;
    QTest::newRow("503, a date") << 503 << QList<QByteArray>{"Retry-After: " + httpDate(Now + 300)}
                                 << 600LL << 300LL;
    QTest::newRow("429, no value: the interval") << 429 << QList<QByteArray>{} << 600LL << 600LL;
    QTest::newRow("503, no value: a plain failure") << 503 << QList<QByteArray>{} << 600LL << -1LL;
    QTest::newRow("other status") << 500 << QList<QByteArray>{"Retry-After: 120"} << 600LL << -1LL;
    QTest::newRow("negative") << 429 << QList<QByteArray>{"Retry-After: -5"} << 600LL << 600LL;
    QTest::newRow("huge") << 503 << QList<QByteArray>{"Retry-After: 99999999999999999999999"}
                          << 600LL << 600LL;
    QTest::newRow("over a day") << 429 << QList<QByteArray>{"Retry-After: 86401"} << 600LL << 600LL;
    QTest::newRow("a day") << 429 << QList<QByteArray>{"Retry-After: 86400"} << 600LL << day;
    QTest::newRow("date in the past")
            << 503 << QList<QByteArray>{"Retry-After: " + httpDate(Now - 5)} << 600LL << 600LL;
    QTest::newRow("garbage") << 429 << QList<QByteArray>{"Retry-After: soon"} << 600LL << 600LL;
    QTest::newRow("an interval of a week is cut to a day")
            << 429 << QList<QByteArray>{} << 7 * day << day;
}

void TestPageState::holdTimes()
{
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(qint64, interval);
    QFETCH(qint64, hold);
    QStringList headerLines;
    for (const QByteArray &line : lines)
        headerLines << QString::fromLatin1(line);
    // HoldUntil returns an absolute time, or nothing when no hold applies; the row stores only the
    // offset from Now.
    const std::optional<qint64> until = HoldUntil(status, headerLines, Now, interval);
    QCOMPARE(until.has_value(), hold >= 0);
    if (until)
        QCOMPARE(*until - Now, hold);
}

void TestPageState::serverThatAsksToWaitIsHeld_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<qint64>("hold");
    QTest::newRow("with Retry-After") << QList<QByteArray>{"Retry-After: 120"} << 120LL;
    // The page's interval: 10 minutes.
    QTest::newRow("without") << QList<QByteArray>{} << 600LL;
    QTest::newRow("garbage") << QList<QByteArray>{"Retry-After: later"} << 600LL;
}

// A 429 holds every page of its server: they stay due, their rows say until when, and a batch
// passes over them (PageHeld) until the time has come. Other servers go on.
void TestPageState::serverThatAsksToWaitIsHeld()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(qint64, hold);
    // A second server on its own port counts as a different host:port, so the hold on m_server
    // must not stop it.
    TTestHttpServer other;
    QVERIFY(other.Listen());
    other.Route("/o", answer("other"));
    m_server->Route("/a", withHeaders(answer("slow down", 429, "Too Many Requests"), lines));
    m_server->Route("/b", answer("b"));
    TWebPage *a = addPage("/a");
    TWebPage *b = addPage("/b");
    TWebPage *o = addPage("/o");
    o->URL = other.Url("/o");
    for (TWebPage *page : {a, b, o})
        page->Interval = 10;
    m_prefs->MaxConns = 1; // one at a time: /a ends before /b is reached

    QSignalSpy held(m_scheduler.get(), &TScheduler::PageHeld);
    QSignalSpy finished(m_scheduler.get(), &TScheduler::BatchFinished);
    // /a answers 429 and holds its server. /b on the same server is passed over with one
    // PageHeld(page, "host:port", until), and /o on the other server is still checked.
    m_scheduler->CheckDue();
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_server->RequestCount("/a"), 1);
    QCOMPARE(m_server->RequestCount("/b"), 0);
    QCOMPARE(other.RequestCount("/o"), 1);
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.first().at(0).value<TWebPage *>(), b);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_server->Port());
    QCOMPARE(held.first().at(1).toString(), server);
    QCOMPARE(held.first().at(2).toLongLong(), Now + hold);
    // A request to wait is not a failure, so /a's count stays 0.
    QCOMPARE(FailuresInARow(*a), 0);
    QVERIFY(b->IsDue(Now));
    const QString text = WaitingText(server, Now + hold);
    QVERIFY(text.startsWith(QStringLiteral("Waiting for ") + server + QStringLiteral(" until ")));
    QCOMPARE(m_scheduler->HoldText(*b), text);
    // The hold shows in the captions of every page of that server, including the page that was
    // answered, and not in /o's.
    QCOMPARE(a->CaptionSuffix, QStringLiteral(" [") + text + QLatin1Char(']'));
    QCOMPARE(b->CaptionSuffix, a->CaptionSuffix);
    QVERIFY(o->CaptionSuffix.isEmpty());

    // Still held a second before the time.
    SetCurrentTimeForTests(Now + hold - 1);
    m_scheduler->CheckDue();
    QTRY_VERIFY(m_scheduler->Idle());
    QCOMPARE(m_server->RequestCount("/b"), 0);
    QCOMPARE(held.size(), 2); // /b is due again; /a was checked

    // One second past the hold. /a is rerouted to a normal answer so that, if it is due again (as
    // with the 600-second rows), it does not set a fresh hold. /b then gets its request, and the
    // hold text and captions are cleared.
    SetCurrentTimeForTests(Now + hold + 1);
    m_server->Route("/a", answer("a"));
    m_scheduler->CheckDue();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->RequestCount("/b"), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_scheduler->Idle(), 10000);
    QVERIFY(m_scheduler->HoldText(*b).isEmpty());
    QVERIFY(a->CaptionSuffix.isEmpty());
    QVERIFY(b->CaptionSuffix.isEmpty());
}

// The ETag of a full answer is stored and sent back beside If-Modified-Since; the server's 304
// keeps the checksum. A new start text resets the checksum and forgets the ETag.
void TestPageState::etagRoundTrip()
{
    m_server->Route("/p",
                    withHeaders(answer("<p>v1</p>"),
                                {"ETag: \"v1\"", "Last-Modified: " + httpDate(Now - 60)}));
    TWebPage *page = addPage("/p");
    // The first full answer is stored together with its ETag, and the first request carries no
    // If-None-Match because nothing was stored yet.
    QCOMPARE(runCheck(page).Result, TCheckResult::Stored);
    QCOMPARE(page->ReservedTexts[PageExtras::ETagText], QByteArray("\"v1\""));
    QVERIFY(m_server->Requests().last().Header("If-None-Match").isNull());
    const quint32 checksum = page->Checksum;

    // The 304 route has no body. The request must send both stored validators, and the stored
    // checksum and ETag must survive.
    m_server->Route("/p", answer({}, 304, "Not Modified"));
    QCOMPARE(runCheck(page).Result, TCheckResult::NotModified);
    const TTestRequest &request = m_server->Requests().last();
    QCOMPARE(request.Header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(request.Header("If-Modified-Since"), httpDate(Now - 60));
    QCOMPARE(page->Checksum, checksum);
    QCOMPARE(page->ReservedTexts[PageExtras::ETagText], QByteArray("\"v1\""));

    // The preference switches both off.
    m_prefs->LastModified = false;
    // The server still answers 304 here; only the request headers are checked.
    runCheck(page);
    QVERIFY(m_server->Requests().last().Header("If-None-Match").isNull());
    QVERIFY(m_server->Requests().last().Header("If-Modified-Since").isNull());

    // A full answer without an ETag forgets the old one.
    m_server->Route("/p", answer("<p>v2</p>"));
    QCOMPARE(runCheck(page).Result, TCheckResult::Changed);
    QVERIFY(page->ReservedTexts[PageExtras::ETagText].isEmpty());

    // A weak ETag is stored verbatim, with its W/ prefix.
    m_server->Route("/p", withHeaders(answer("<p>v3</p>"), {"ETag: W/\"v3\""}));
    runCheck(page);
    QCOMPARE(page->ReservedTexts[PageExtras::ETagText], QByteArray("W/\"v3\""));
    // Changing the start text changes what is extracted, so both the stored ETag and the checksum
    // are dropped.
    page->SetStartText(QStringLiteral("<p>"));
    QVERIFY(page->ReservedTexts[PageExtras::ETagText].isEmpty());
    QVERIFY(page->NoChecksum);
}

void TestPageState::badETagsAreNeverSent_data()
{
    QTest::addColumn<QByteArray>("sent"); // by the server; empty: none
    QTest::addColumn<QByteArray>("stored"); // already in the list; empty: none
    // 9998 bytes plus two quotes gives an ETag of 10,000 bytes. "sent" rows test what is stored
    // from the server, and "stored" rows test what is sent from an existing list entry.
    QTest::newRow("10,000 bytes") << "\"" + QByteArray(9998, 'a') + "\"" << QByteArray();
    QTest::newRow("a control character") << QByteArray("\"a\x01z\"") << QByteArray();
    QTest::newRow("a line break in the list")
            << QByteArray() << QByteArray("\"a\"\r\nX-Injected: 1");
    // 1025 bytes: just over 1 KB.
    QTest::newRow("over 1 KB in the list") << QByteArray() << QByteArray(1025, 'a');
}

void TestPageState::badETagsAreNeverSent()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, stored);
    TTestResponse response = answer("<p>x</p>");
    if (!sent.isEmpty())
        response.HeaderLines = {"ETag: " + sent};
    m_server->Route("/p", response);
    TWebPage *page = addPage("/p");
    page->ReservedTexts[PageExtras::ETagText] = stored;
    runCheck(page);
    // No bad value reaches If-None-Match, and a stored line break must not turn the rest of the
    // value into a header of its own.
    QVERIFY(m_server->Requests().last().Header("If-None-Match").isNull());
    QVERIFY(m_server->Requests().last().Header("X-Injected").isNull());
    // A bad ETag from the server is not kept.
    if (!sent.isEmpty())
        QVERIFY(page->ReservedTexts[PageExtras::ETagText].isEmpty());
    // The second check shows that nothing usable was stored between the two requests.
    runCheck(page);
    QVERIFY(m_server->Requests().last().Header("If-None-Match").isNull());
}

TAVREL_TEST_MAIN(TestPageState, QCoreApplication)
#include "tst_pagestate.moc"
