/*
 * Tests TChecker from the start of a page check to its end. Each test adds pages served by the
 * local test HTTP server, runs checks, and reads back the page fields, the CheckEnded outcomes and
 * the alerts a fake window derives from them. init builds the server, page list, prefs, checker
 * and dispatcher afresh for every row, with the clock fixed at Now, and connects TFakeWindow to
 * CheckEnded before the dispatcher exists, as the window does. cleanup destroys them in reverse
 * order and restores the download deadline. The tests cover outcomes, progress captions,
 * Last-Modified round trips, refused checks, aborts, deleted pages, size and time limits, and the
 * logs and command a change produces.
 */
#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "check/Region.h"
#include "common/AboutInfo.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Declared so that TTestResponse can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TTestResponse)

using TDelivery = TTestResponse::TDelivery;

namespace {
// The fixed clock for every test; a check stamps LastCheck with it.
constexpr qint64 Now = 1700000000;
// Earlier than Now, so a LastCheck still equal to it shows that no check was stamped.
constexpr qint32 EarlierCheck = 1000;
// Stands for a stored checksum: a body whose CRC differs from it counts as changed, and failures
// must leave it in place.
constexpr quint32 OldChecksum = 0x1234;
// Put on each page before its check in outcomes, so rows that expect an empty error show that the
// check clears it.
const QString EarlierError = QStringLiteral("Earlier error");

// An answer with the given body whose delivery mode is replaced, such as never answering or
// dripping.
TTestResponse delivered(TDelivery delivery, const QByteArray &body = {})
{
    TTestResponse r = answer(body);
    r.Delivery = delivery;
    return r;
}

// The checksum a successful check is expected to store for a whole body.
quint32 crc(const QByteArray &bytes)
{
    return Crc32(bytes.constData(), bytes.size());
}

// Records the alerts that the window raises from each outcome, in their order: listens to
// CheckEnded before the dispatcher, as the window does.
class TFakeWindow
{
public:
    QStringList Calls;
    std::function<void(TWebPage *)> OnShowAlert;
    // A changed outcome records the sound, then the pop-up, then calls the hook; a failed one
    // records only the error sound; any other outcome records nothing.
    void Show(TWebPage *page, const TCheckOutcome &outcome)
    {
        if (outcome.Result == TCheckResult::Changed) {
            Calls << QStringLiteral("update sound");
            Calls << QStringLiteral("pop-up ") + page->Description;
            // Runs at the moment of the pop-up, letting a test inspect the page and the log files
            // at that point.
            if (OnShowAlert)
                OnShowAlert(page);
        } else if (outcome.Failed()) {
            Calls << QStringLiteral("error sound");
        }
    }
};

// Every caption suffix the page's row showed, in order, each change once.
class TCaptionRecorder
{
public:
    // The page is the connection's context, so recording stops when the page is destroyed.
    explicit TCaptionRecorder(TWebPage *page)
    {
        QObject::connect(page, &TWebPage::Changed, page, [this](TWebPage *p) {
            // Repeated Changed signals with an unchanged suffix are collapsed, so a run of equal
            // values is recorded once.
            if (Suffixes.isEmpty() || Suffixes.last() != p->CaptionSuffix)
                Suffixes << p->CaptionSuffix;
        });
    }
    QStringList Suffixes;
};

// True when `expected` appears in `list` in this order, possibly with other items between.
bool isSubsequence(const QStringList &expected, const QStringList &list)
{
    // Greedy match: expected {a, c} in {a, b, c} moves at from 0 to 1 on a, stays on b and reaches
    // 2 on c, and 2 == size gives true. An empty expected is always a subsequence.
    qsizetype at = 0;
    for (const QString &item : list) {
        if (at < expected.size() && item == expected.at(at))
            ++at;
    }
    return at == expected.size();
}

// The bool argument of each BusyChanged emission, in order.
QList<bool> busyValues(const QSignalSpy &spy)
{
    QList<bool> values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toBool();
    return values;
}
} // namespace

class TestCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // TWebPage * is registered so that QSignalSpy can keep the page argument of the checker's
    // signals and value<TWebPage *>() can read it.
    void initTestCase() { qRegisterMetaType<TWebPage *>(); }
    void init();
    void cleanup();
    void progressSuffix_data();
    void progressSuffix();
    void outcomes_data();
    void outcomes();
    void updateAlertsInOrder();
    void alertFailuresShowAfterTheirChecks();
    void logsOfAChangeAreInTheDataFolder();
    void refusals_data();
    void refusals();
    void captions_data();
    void captions();
    void lastModified_data();
    void lastModified();
    void dialogDownloadIsEvaluated_data();
    void dialogDownloadIsEvaluated();
    void deletingPagesDuringChecks();
    void abortAllEndsEveryCheckAtOnce();
    void downloadsAreBounded_data();
    void downloadsAreBounded();

private:
    TWebPage *addPage(const QByteArray &path, const QString &description = {});
    // Starts the check and waits for its end.
    bool runCheck(TWebPage *page);

    // Rebuilt for every row by init; the checker and dispatcher are built on the page list and
    // prefs, so cleanup destroys them first.
    std::unique_ptr<TTestHttpServer> m_server;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPrefs> m_prefs;
    TFakeWindow m_sink;
    std::unique_ptr<TChecker> m_checker;
    std::unique_ptr<TCheckDispatcher> m_dispatcher;
};

void TestCheck::init()
{
    TestEnvironment().Reset();
    // Every check in these tests stamps the same Now.
    SetCurrentTimeForTests(Now);
    TimeoutUnitMs = 200;
    m_server = std::make_unique<TTestHttpServer>();
    QVERIFY(m_server->Listen());
    m_pages = std::make_unique<TPageList>();
    m_prefs = std::make_unique<TPrefs>();
    // A fresh sink drops the alerts and the pop-up hook that the previous row left behind.
    m_sink = TFakeWindow();
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    // Connected before the dispatcher is created, so for each outcome the sink's slot runs first,
    // as the window's does.
    connect(m_checker.get(), &TChecker::CheckEnded, this,
            [this](TWebPage *page, const TCheckOutcome &outcome) { m_sink.Show(page, outcome); });
    m_dispatcher = std::make_unique<TCheckDispatcher>(*m_checker, *m_prefs, nullptr);
}

void TestCheck::cleanup()
{
    // The dispatcher and checker go before the pages and server they were built on.
    m_dispatcher.reset();
    m_checker.reset();
    m_pages.reset();
    m_server.reset();
    SetCurrentTimeForTests(std::nullopt);
    // downloadsAreBounded lowers the deadline; it is set back to five minutes here.
    DownloadDeadlineMs = 5 * 60 * 1000;
}

TWebPage *TestCheck::addPage(const QByteArray &path, const QString &description)
{
    auto page = std::make_unique<TWebPage>();
    page->URL = m_server->Url(path);
    // Without a description the path stands in, which is why pop-ups read "pop-up /p".
    page->Description = description.isEmpty() ? QString::fromLatin1(path) : description;
    // An old LastCheck, so a check that ran shows up as LastCheck becoming Now.
    page->LastCheck = EarlierCheck;
    TWebPage *raw = page.get();
    m_pages->Add(page.release()); // the list owns its pages
    return raw;
}

bool TestCheck::runCheck(TWebPage *page)
{
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    // The spy exists before the check starts; the result is true only if the check starts and
    // exactly one CheckEnded arrives within 10 s.
    return m_checker->CheckPage(page, true, true) && ended.wait(10000) && ended.size() == 1;
}

// ---- Progress texts ----

void TestCheck::progressSuffix_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("suffix");
    // An announced length of 100 or less shows kilobytes rounded down: 1023 bytes give 0Kb and
    // 1024 give 1Kb.
    QTest::newRow("announced 50, nothing yet") << qint64(0) << qint64(50) << " [0Kb]";
    QTest::newRow("announced 50, 1023 bytes") << qint64(1023) << qint64(50) << " [0Kb]";
    QTest::newRow("announced 50, 1024 bytes") << qint64(1024) << qint64(50) << " [1Kb]";
    QTest::newRow("announced 100") << qint64(2048) << qint64(100) << " [2Kb]";
    // Without a length the suffix is also in kilobytes: 5000 / 1024 rounds down to 4.
    QTest::newRow("no length") << qint64(5000) << qint64(-1) << " [4Kb]";
    // Above 100 the suffix is a percentage: 4200 of 10000 is 42%.
    QTest::newRow("10000, 4200 bytes") << qint64(4200) << qint64(10000) << " [42%]";
    QTest::newRow("10000, all") << qint64(10000) << qint64(10000) << " [100%]";
    QTest::newRow("101 counts in bytes") << qint64(57) << qint64(101) << " [57%]";
}

void TestCheck::progressSuffix()
{
    QFETCH(qint64, received);
    QFETCH(qint64, announced);
    QTEST(ProgressSuffix(received, announced), "suffix");
}

// ---- What a check records, and which alerts it raises ----

void TestCheck::outcomes_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("stopText");
    QTest::addColumn<bool>("noData");
    QTest::addColumn<bool>("hadChecksum");
    QTest::addColumn<quint32>("priorChecksum");
    QTest::addColumn<bool>("priorNew");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("noChecksum");
    QTest::addColumn<quint32>("checksum");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QStringList>("alerts");

    const QByteArray body("<p>hello</p>");
    const QStringList none;
    const QStringList error{QStringLiteral("error sound")};
    const QStringList update{QStringLiteral("update sound"), QStringLiteral("pop-up /p")};
    // An empty body sent without a Content-Length, for the NoData row.
    TTestResponse unannounced = answer("");
    unannounced.SendLength = false;

    // Failures keep the region's checksum and the "new" status.
    QTest::newRow("404 with its own reason")
            << answer("nope", 404, "Gone Fishing") << false << ""
            << "" << false << true << OldChecksum << true << "Gone Fishing" << false << OldChecksum
            << true << error;
    // ConnTimeout is 1 in outcomes, so a server that never answers ends the check with
    // TimedOutText.
    QTest::newRow("time-out") << delivered(TDelivery::NeverAnswer) << false << ""
                              << "" << false << true << OldChecksum << false << TimedOutText
                              << false << OldChecksum << false << error;
    // Aborted while waiting for the answer; the error is AbortedReason and, as with other
    // failures, the error sound plays.
    QTest::newRow("cancelled") << delivered(TDelivery::NeverAnswer) << true << ""
                               << "" << false << true << OldChecksum << false << AbortedReason
                               << false << OldChecksum << false << error;
    // A 304 is not a failure: the error is cleared, the checksum and new status stay, and no alert
    // is raised.
    QTest::newRow("304") << answer("", 304, "Not Modified") << false << ""
                         << "" << true << true << OldChecksum << true << "" << false << OldChecksum
                         << true << none;
    QTest::newRow("start text missing")
            << answer(body) << false << "<h1>"
            << "" << false << true << OldChecksum << false << StartTextMissing << false
            << OldChecksum << false << error;
    // The start text is found, but the stop text after it is not.
    QTest::newRow("stop text missing") << answer(body) << false << "<p>"
                                       << "</div>" << false << true << OldChecksum << false
                                       << StopTextMissing << false << OldChecksum << false << error;
    // With NoData on, an empty body is an error; the checksum and status stay as they were.
    QTest::newRow("NoData: empty body without a length, no texts")
            << unannounced << false << ""
            << "" << true << true << OldChecksum << false << NoDataText << false << OldChecksum
            << false << error;
    // The region after the start text is empty while the body is not, so NoData does not apply:
    // the checksum of nothing, 0, is stored with no error.
    QTest::newRow("NoData: start text at the very end")
            << answer(body) << false << "</p>"
            << "" << true << false << 0u << false << "" << false << 0u << false << none;
    // An announced length of 0 with NoData on fails, and a page that had no checksum still has
    // none.
    QTest::newRow("length 0 with NoData")
            << answer("") << false << ""
            << "" << true << false << 0u << false << NoDataText << true << 0u << false << error;
    // Without NoData the same empty answer succeeds and stores 0, the checksum of nothing, without
    // an alert.
    QTest::newRow("length 0 without NoData")
            << answer("") << false << ""
            << "" << false << false << 0u << false << "" << false << 0u << false << none;
    // A page without a checksum gets its first one silently and is not marked new.
    QTest::newRow("first success stores without alerts")
            << answer(body) << false << ""
            << "" << false << false << 0u << false << "" << false << crc(body) << false << none;
    // Equal checksums change nothing and raise no alert.
    QTest::newRow("same checksum") << answer(body) << false << ""
                                   << "" << false << true << crc(body) << false << "" << false
                                   << crc(body) << false << none;
    // A different checksum is stored, the page is marked new, and the sound and pop-up are raised.
    QTest::newRow("changed") << answer(body) << false << ""
                             << "" << false << true << OldChecksum << false << "" << false
                             << crc(body) << true << update;
    QTest::newRow("changed while already new") << answer(body) << false << ""
                                               << "" << false << true << OldChecksum << true << ""
                                               << false << crc(body) << true << update;
}

void TestCheck::outcomes()
{
    QFETCH(TTestResponse, response);
    QFETCH(bool, cancel);
    QFETCH(QString, startText);
    QFETCH(QString, stopText);
    QFETCH(bool, noData);
    QFETCH(bool, hadChecksum);
    QFETCH(quint32, priorChecksum);
    QFETCH(bool, priorNew);

    m_server->Route("/p", response);
    m_prefs->NoData = noData;
    // One timeout unit, so the never-answering row times out well within the 10 s wait.
    m_prefs->ConnTimeout = 1;
    TWebPage *page = addPage("/p");
    page->StartText = startText;
    page->StopText = stopText;
    page->NoChecksum = !hadChecksum;
    page->Checksum = priorChecksum;
    page->IsNew = priorNew;
    page->ErrorText = EarlierError;

    QSignalSpy started(m_checker.get(), &TChecker::CheckStarted);
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QSignalSpy busy(m_checker.get(), &TChecker::BusyChanged);
    // A scheduled, unforced check that still starts; its effects below are visible as soon as
    // CheckPage returns.
    QVERIFY(m_checker->CheckPage(page, false, false));
    // A guarded pointer to the check's client, which becomes null once the client is deleted.
    const QPointer<const THttpCli> client = m_checker->HttpCli(page);
    QVERIFY(client);
    QCOMPARE(started.size(), 1);
    QVERIFY(page->Checking);
    QCOMPARE(page->IconIndex(), 8);
    // LastCheck is stamped when the check starts, not when it ends.
    QCOMPARE(page->LastCheck, qint32(Now));
    QCOMPARE(m_checker->RunningChecks(), 1);
    if (cancel) {
        QSignalSpy received(m_server.get(), &TTestHttpServer::RequestReceived);
        // The abort comes only after the server has the request, so it hits a request in flight.
        QVERIFY(received.wait(5000));
        m_checker->AbortCheck(page);
        QCOMPARE(ended.size(), 1); // over when AbortCheck returns
    } else {
        QVERIFY(ended.wait(10000));
    }

    QTEST(page->ErrorText, "errorText");
    QTEST(page->NoChecksum, "noChecksum");
    QTEST(page->Checksum, "checksum");
    QTEST(page->IsNew, "isNew");
    QTEST(m_sink.Calls, "alerts");
    QCOMPARE(page->LastCheck, qint32(Now));
    QVERIFY(!page->Checking);
    // The caption has lost its progress suffix.
    QCOMPARE(page->Caption(), page->Description);
    QCOMPARE(m_checker->RunningChecks(), 0);
    QVERIFY(!m_checker->HttpCli(page));
    // Busy turns on with the first running check and off when it ends, once each.
    QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).value<TWebPage *>(), page);
    const auto outcome = ended.at(0).at(1).value<TCheckOutcome>();
    QCOMPARE(outcome.ErrorText, page->ErrorText);
    // The outcome carries the same error and checksum that the page was left with.
    QCOMPARE(outcome.NewChecksum, page->Checksum);
    // The check's client goes from the event loop; nothing of it, such as a late end of an
    // aborted request, can come after that.
    QTRY_VERIFY(!client);
    QCOMPARE(ended.size(), 1);
    QTEST(page->ErrorText, "errorText");
}

// Sound, pop-up, logs, command: the pop-up sees no log yet, and the command finds it written.
void TestCheck::updateAlertsInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("UpdateLog.txt"));
    const QString copy = dir.filePath(QStringLiteral("seen-by-command.txt"));
    m_prefs->Log = true;
    m_prefs->LogFile = log;
    m_prefs->AlertCmd = true;
    // The command copies the log as it finds it, so the copy shows what had been written before
    // the command ran.
    m_prefs->AlertCmdline = QStringLiteral("/bin/sh -c \"cp %1 %2\"").arg(log, copy);
    m_server->Route("/p", answer("<p>changed</p>"));
    TWebPage *page = addPage("/p", QStringLiteral("News"));
    page->NoChecksum = false;
    page->Checksum = OldChecksum;
    bool logAtPopup = true;
    m_sink.OnShowAlert = [&](TWebPage *p) {
        // The page is already marked new when the pop-up shows.
        QVERIFY(p->IsNew);
        logAtPopup = QFile::exists(log);
    };

    QVERIFY(runCheck(page));
    QCOMPARE(m_sink.Calls, (QStringList{"update sound", "pop-up News"}));
    // The log did not exist yet at the pop-up, so it is written after the pop-up.
    QVERIFY(!logAtPopup);
    // The log's first line names the page and ends in CRLF.
    QVERIFY(ReadFileBytes(log).startsWith("Description : News\r\n"));
    // The copy is polled until it equals the finished log, which shows that the command ran after
    // the log was written.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFileBytes(copy), ReadFileBytes(log), 10000);
}

// Four changed pages and a log that cannot be written: each failure shows once its check has
// ended, one box at a time, never from inside the check.
void TestCheck::alertFailuresShowAfterTheirChecks()
{
    m_prefs->Log = true;
    // The folder does not exist, so opening the log fails for each of the four changes.
    m_prefs->LogFile = TestEnvironment().Root() + QStringLiteral("/missing/UpdateLog.txt");
    QList<TWebPage *> pages;
    for (const QByteArray path : {"/a", "/b", "/c", "/d"}) {
        m_server->Route(path, answer("<p>changed " + path + "</p>"));
        TWebPage *page = addPage(path);
        page->NoChecksum = false;
        page->Checksum = OldChecksum;
        pages << page;
    }
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    TMessageHook hook;
    QList<qsizetype> endedAtOpen;
    hook.OnOpen = [&](const TMessage &) {
        // How many checks had ended when each box opened.
        endedAtOpen << ended.size();
    };
    // All four checks run at the same time.
    for (TWebPage *page : pages)
        QVERIFY(m_checker->CheckPage(page, true, true));
    QTRY_COMPARE_WITH_TIMEOUT(hook.Texts().size(), 4, 10000);
    QCOMPARE(ended.size(), 4);
    QCOMPARE(hook.Texts(),
             QStringList(4,
                         QStringLiteral("Cannot open text format update log file.\n"
                                        "No such file or directory")));
    // Never more than one box was open at a time.
    QCOMPARE(hook.MostOpen(), 1);
    // The n-th box opens after at least n checks have ended.
    for (qsizetype i = 0; i < endedAtOpen.size(); ++i)
        QVERIFY2(endedAtOpen.at(i) > i, qPrintable(QStringLiteral("box %1").arg(i)));
    for (TWebPage *page : pages) {
        QVERIFY(!page->Checking);
        // The failed log does not undo the change: every page is still new.
        QVERIFY(page->IsNew);
    }
}

// The default log names are relative: the logs go to the data folder, wherever the program
// was started from, and the HTML head links only to a home page the build names.
void TestCheck::logsOfAChangeAreInTheDataFolder()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString current = QDir::currentPath();
    // The working folder moves to an empty temporary one, so a log written relative to it would
    // show up there.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // Restores the working folder when the test returns, also when a QVERIFY ends it early.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(current); });
    m_prefs->Log = m_prefs->LogHTML = m_prefs->LogXML = true;
    m_server->Route("/p", answer("<p>changed</p>"));
    TWebPage *page = addPage("/p", QStringLiteral("News"));
    page->NoChecksum = false;
    page->Checksum = OldChecksum;
    QVERIFY(runCheck(page));
    QVERIFY(page->IsNew);

    const QDir data(TestEnvironment().DataFolder());
    // Each default log name must exist in the data folder and not in the working folder.
    for (const QString &name : {m_prefs->LogFile, m_prefs->LogFileHTML, m_prefs->LogFileXML}) {
        QVERIFY2(data.exists(name), qPrintable(name));
        QVERIFY2(!QDir(elsewhere.path()).exists(name), qPrintable(name));
    }
    const QByteArray html = ReadFileBytes(data.filePath(m_prefs->LogFileHTML));
    const QString homePage = BuiltAboutLinks().HomePage;
    // The header links its title only when the build names a home page.
    const QByteArray header = homePage.isEmpty()
            ? QByteArray("    <p class=\"header\">Tavrel update log</p>\r\n")
            : "    <p class=\"header\"><a href=\"" + homePage.toUtf8()
                    + "\" class=\"header\">Tavrel update log</a></p>\r\n";
    QVERIFY2(html.contains(header), html.constData());
    // One href is the page's own link; a named home page adds a second.
    QCOMPARE(html.count("href="), homePage.isEmpty() ? 1 : 2); // the page's own link
}

// ---- Refused checks change nothing ----

void TestCheck::refusals_data()
{
    QTest::addColumn<QString>("state"); // the page's state or the program's
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("starts");
    QTest::newRow("checking") << "checking" << true << true << false;
    QTest::newRow("editing") << "editing" << true << true << false;
    QTest::newRow("disabled, scheduled") << "disabled" << false << true << false;
    QTest::newRow("disabled, forced") << "disabled" << true << true << true;
    QTest::newRow("off line, scheduled") << "offline" << true << false << false;
    QTest::newRow("off line, manual") << "offline" << false << true << true;
    QTest::newRow("on line, scheduled") << "" << false << false << true;
}

void TestCheck::refusals()
{
    QFETCH(QString, state);
    QFETCH(bool, force);
    QFETCH(bool, manual);
    QFETCH(bool, starts);
    m_server->Route("/p", answer("<p>hello</p>"));
    TWebPage *page = addPage("/p");
    // The row's state is put on the page, except off line, which only the online test reports.
    page->Checking = state == QLatin1String("checking");
    page->Editing = state == QLatin1String("editing");
    page->Disabled = state == QLatin1String("disabled");
    int onlineAsked = 0;
    // Counts how often the checker asks whether the program is on line.
    m_checker->SetOnlineTest([&] {
        ++onlineAsked;
        return state != QLatin1String("offline");
    });
    QSignalSpy changed(page, &TWebPage::Changed);
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);

    QCOMPARE(m_checker->CheckPage(page, force, manual), starts);
    // A manual check never asks, nor does a refusal for a page already checking; only the two
    // scheduled rows ask, once each.
    QCOMPARE(onlineAsked, manual || state == QLatin1String("checking") ? 0 : 1);
    if (starts) {
        QVERIFY(ended.wait(10000));
        QCOMPARE(page->LastCheck, qint32(Now));
        // A check that ran stores a checksum.
        QVERIFY(!page->NoChecksum);
        return;
    }
    // A refused check leaves the page untouched: the old LastCheck, no Changed signal, no running
    // check, no client and no end.
    QCOMPARE(page->LastCheck, EarlierCheck);
    QVERIFY(changed.isEmpty());
    QCOMPARE(m_checker->RunningChecks(), 0);
    QVERIFY(!m_checker->HttpCli(page));
    QVERIFY(ended.isEmpty());
    // Checked for real afterwards: its request is the only one the server sees.
    page->Checking = page->Editing = false;
    QVERIFY(runCheck(page));
    // The refused check sent no request: the follow-up's is the only one the server received.
    QCOMPARE(m_server->Requests().size(), 1);
}

// ---- The row's texts while a check runs ----

void TestCheck::captions_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<QStringList>("expected"); // in this order, other texts may come between
    QTest::addColumn<bool>("progress"); // progress texts appear at all

    const QString connecting = QStringLiteral(" [Connecting]");
    const QString info = QStringLiteral(" [Getting info]");
    const QString downloading = QStringLiteral(" [Downloading]");
    // After the download the suffix clears, shows Searching and then Checksum while the region is
    // handled, and clears again.
    const QStringList region{QString(), QStringLiteral(" [Searching]"),
                             QStringLiteral(" [Checksum]"), QString()};

    // Blocks far enough apart that each arrives on its own.
    TTestResponse dripped = answer(QByteArray(10000, 'x'));
    // Blocks of 4200 bytes, 300 ms apart: 4200, 8400 and 10000 of 10000 bytes give 42%, 84% and
    // 100%.
    dripped.Delivery = TDelivery::Drip;
    dripped.DripBytes = 4200;
    dripped.DripMs = 300;
    QTest::newRow("per cent of 10000")
            << dripped
            << QStringList{connecting, info, downloading, " [42%]", " [84%]", " [100%]"} + region
            << true;
    // 50 announced bytes is at most 100, so progress shows in kilobytes: 0Kb.
    QTest::newRow("kilobytes, 50 announced")
            << answer(QByteArray(50, 'x'))
            << QStringList{connecting, info, downloading, " [0Kb]"} + region << true;
    TTestResponse unannounced = answer(QByteArray(3000, 'x'));
    unannounced.SendLength = false;
    // 3000 bytes with no length: 3000 / 1024 rounds down to 2Kb.
    QTest::newRow("kilobytes, no length")
            << unannounced << QStringList{connecting, info, downloading, " [2Kb]"} + region << true;
    // A 404's body is downloaded without progress texts, and the region steps never show.
    QTest::newRow("an error page's body shows no progress")
            << answer(QByteArray(3000, 'x'), 404, "Not Found")
            << QStringList{connecting, info, downloading, QString()} << false;
}

void TestCheck::captions()
{
    QFETCH(TTestResponse, response);
    QFETCH(QStringList, expected);
    QFETCH(bool, progress);
    m_server->Route("/p", response);
    TWebPage *page = addPage("/p", QStringLiteral("Page"));
    // Recording starts before the check, so the Connecting suffix is caught.
    TCaptionRecorder recorder(page);

    QVERIFY(runCheck(page));
    // On failure, the recorded suffixes are printed, joined by bars.
    QVERIFY2(isSubsequence(expected, recorder.Suffixes), qPrintable(recorder.Suffixes.join('|')));
    const bool anyProgress =
            std::any_of(recorder.Suffixes.begin(), recorder.Suffixes.end(), [](const QString &s) {
                // Progress texts are the only suffixes that end in Kb] or %].
                return s.endsWith(QLatin1String("Kb]")) || s.endsWith("%]");
            });
    QCOMPARE(anyProgress, progress);
    // The caption is back to the bare description once the check ends.
    QCOMPARE(page->Caption(), QStringLiteral("Page"));
}

// ---- Last-Modified: stored from the answer, sent back with the next request ----

void TestCheck::lastModified_data()
{
    QTest::addColumn<QList<QByteArray>>("headerLines");
    QTest::addColumn<QString>("stored");
    const QByteArray date("Tue, 15 Nov 1994 08:12:31 GMT");
    QTest::newRow("with a blank") << QList<QByteArray>{"Last-Modified: " + date}
                                  << QString::fromLatin1(date);
    // Our client hands the line on as "Name: value": the whole value is kept.
    QTest::newRow("without a blank")
            << QList<QByteArray>{"Last-Modified:" + date} << QString::fromLatin1(date);
    // The header name is matched in any case, and the value is stored as it came, even when it is
    // not a date.
    QTest::newRow("lower case, any text")
            << QList<QByteArray>{"last-modified: yesterday"} << QStringLiteral("yesterday");
    // Without the header, the earlier value stays in place.
    QTest::newRow("none keeps the old value")
            << QList<QByteArray>{} << QStringLiteral("Mon, 01 Jan 2001 00:00:00 GMT");
}

void TestCheck::lastModified()
{
    QFETCH(QList<QByteArray>, headerLines);
    TTestResponse response = answer("<p>hello</p>");
    response.HeaderLines = headerLines;
    m_server->Route("/p", response);
    TWebPage *page = addPage("/p");
    page->LastModified = QStringLiteral("Mon, 01 Jan 2001 00:00:00 GMT");

    QVERIFY(runCheck(page));
    // The first request sends the value stored before the check.
    QCOMPARE(m_server->Requests().last().Header("If-Modified-Since"),
             QByteArray("Mon, 01 Jan 2001 00:00:00 GMT"));
    QTEST(page->LastModified, "stored");
    QVERIFY(runCheck(page));
    // The next request sends whatever the check stored.
    QCOMPARE(QString::fromLatin1(m_server->Requests().last().Header("If-Modified-Since")),
             page->LastModified);
}

// ---- A dialog's test download, evaluated on its page ----

void TestCheck::dialogDownloadIsEvaluated_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("noChecksum");
    QTest::addColumn<QStringList>("alerts");
    QTest::newRow("success") << answer("<p>hello</p>") << "" << false << QStringList{};
    QTest::newRow("failure") << answer("nope", 404, "Not Found") << "Not Found" << true
                             << QStringList{"error sound"};
}

void TestCheck::dialogDownloadIsEvaluated()
{
    QFETCH(TTestResponse, response);
    m_server->Route("/p", response);
    // A page outside the list, downloaded the way a dialog does and then handed to the checker.
    TWebPage page;
    page.URL = m_server->Url("/p");
    THttpCli cli;
    TPageDownload download(cli, FromPrefs(*m_prefs), TTimeoutRule::ConnectOnly);
    QSignalSpy done(&download, &TPageDownload::Done);
    QVERIFY(download.DownloadPage(page.URL));
    QVERIFY(done.wait(10000));

    // Evaluates the finished download on the page as a check would, including the CheckEnded that
    // the sink hears.
    m_checker->ProcessCheckResult(&page, cli, download.Result());
    QCOMPARE(page.LastCheck, qint32(Now)); // the first scheduled check comes an interval later
    QTEST(page.ErrorText, "errorText");
    QTEST(page.NoChecksum, "noChecksum");
    // A failure leaves no checksum, stored as 0; a success stores the CRC of the body.
    QCOMPARE(page.Checksum, page.NoChecksum ? 0u : crc("<p>hello</p>"));
    // A first checksum never makes the page new.
    QVERIFY(!page.IsNew);
    QTEST(m_sink.Calls, "alerts");
}

// ---- Pages that go while checks run ----

// One page is destroyed while its check waits, as a list import or the exit does: the other
// page's check runs on undisturbed, and the checker never touches the destroyed one.
void TestCheck::deletingPagesDuringChecks()
{
    // 4000 bytes in 1000-byte blocks every 100 ms keep the kept page's check running while the
    // other page is destroyed.
    TTestResponse slow = answer(QByteArray(4000, 'x'));
    slow.Delivery = TDelivery::Drip;
    slow.DripBytes = 1000;
    slow.DripMs = 100;
    m_server->Route("/slow", slow);
    m_server->Route("/never", delivered(TDelivery::NeverAnswer));
    TWebPage *kept = addPage("/slow");
    TWebPage *gone = addPage("/never");
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QSignalSpy busy(m_checker.get(), &TChecker::BusyChanged);
    QSignalSpy received(m_server.get(), &TTestHttpServer::RequestReceived);
    QVERIFY(m_checker->CheckPage(kept, true, true));
    QVERIFY(m_checker->CheckPage(gone, true, true));
    // Both requests are in flight before the page goes.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
    const QPointer<const THttpCli> goneClient = m_checker->HttpCli(gone);
    QVERIFY(goneClient);

    // Destroying the page drops its check at once, without a CheckEnded.
    m_pages->Destroy(m_pages->IndexOf(gone));
    QCOMPARE(m_checker->RunningChecks(), 1);
    QVERIFY(kept->Checking);
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).value<TWebPage *>(), kept);
    QVERIFY(kept->ErrorText.isEmpty());
    // The kept check still receives the whole body.
    QCOMPARE(kept->Checksum, crc(QByteArray(4000, 'x')));
    QCOMPARE(m_checker->RunningChecks(), 0);
    // Busy stays on through the destruction and turns off once, when the kept check ends.
    QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
    // Nothing of the dropped check can come once its client is gone.
    QTRY_VERIFY(!goneClient);
    QCOMPARE(ended.size(), 1);
    // Neither page raised an alert.
    QVERIFY(m_sink.Calls.isEmpty());
}

// At exit every check must be over, each page holding its final state, before anything is
// saved; checks in every phase of their download end at once, in list order.
void TestCheck::abortAllEndsEveryCheckAtOnce()
{
    // Three phases: no answer at all, a header with the body withheld, and a body arriving in
    // small blocks.
    TTestResponse stalled = answer(QByteArray(5000, 'x'));
    stalled.Delivery = TDelivery::StallAfterHeader;
    TTestResponse dripping = answer(QByteArray(100000, 'x'));
    dripping.Delivery = TDelivery::Drip;
    dripping.DripBytes = 100;
    dripping.DripMs = 50;
    m_server->Route("/never", delivered(TDelivery::NeverAnswer));
    m_server->Route("/stalled", stalled);
    m_server->Route("/dripping", dripping);
    QList<TWebPage *> pages{addPage("/never"), addPage("/stalled"), addPage("/dripping")};
    for (TWebPage *page : pages) {
        page->NoChecksum = false;
        page->Checksum = OldChecksum;
    }
    // Started in another order than the list's.
    for (TWebPage *page : {pages[2], pages[0], pages[1]})
        QVERIFY(m_checker->CheckPage(page, true, true));
    // Waits until the stalled page shows Downloading and the dripping one a percentage, so each
    // abort hits its phase.
    QTRY_COMPARE_WITH_TIMEOUT(pages[1]->CaptionSuffix, QStringLiteral(" [Downloading]"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(pages[2]->CaptionSuffix.endsWith(QLatin1String("%]")), 5000);
    // The spies start after the checks have started, so Busy's earlier true is not recorded.
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QSignalSpy busy(m_checker.get(), &TChecker::BusyChanged);
    QList<QPointer<const THttpCli>> clients;
    for (TWebPage *page : pages)
        clients << m_checker->HttpCli(page);

    m_checker->AbortAll();
    // Every end has been emitted by the time AbortAll returns.
    QCOMPARE(ended.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The ends come in list order, not in the order the checks started.
        QCOMPARE(ended.at(i).at(0).value<TWebPage *>(), pages[i]);
        QCOMPARE(pages[i]->ErrorText, QLatin1String(AbortedReason));
        QVERIFY(!pages[i]->Checking);
        // Aborts keep the stored checksum; LastCheck was stamped when each check started.
        QCOMPARE(pages[i]->Checksum, OldChecksum);
        QCOMPARE(pages[i]->LastCheck, qint32(Now));
        QCOMPARE(pages[i]->Caption(), pages[i]->Description);
    }
    QCOMPARE(m_sink.Calls, QStringList(3, QStringLiteral("error sound")));
    // Busy turns off once, after the last abort.
    QCOMPARE(busyValues(busy), QList<bool>{false});
    QCOMPARE(m_checker->RunningChecks(), 0);

    // The late ends of the aborted requests could only come from their clients.
    for (const QPointer<const THttpCli> &client : clients)
        QTRY_VERIFY(!client);
    QCOMPARE(ended.size(), 3);
    for (TWebPage *page : pages)
        QCOMPARE(page->ErrorText, QLatin1String(AbortedReason));
}

void TestCheck::downloadsAreBounded_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("error");

    // One block more than the limit, at once: the check ends as soon as the limit is passed.
    QTest::newRow("larger than the limit")
            << answer(QByteArray(MaxDocumentSize + 1, 'x')) << 5 * 60 * 1000
            << QStringLiteral("Page is larger than 32 MB");
    // A byte every 10 ms keeps every pause short; only the deadline ends it.
    TTestResponse drip = delivered(TDelivery::Drip, QByteArray(100000, 'x'));
    drip.DripMs = 10;
    // 800 ms of deadline against about 1000 s of dripping, so only the deadline can end the
    // download.
    QTest::newRow("a body that never ends in time")
            << drip << 800 << QString::fromLatin1(TimedOutText);
}

void TestCheck::downloadsAreBounded()
{
    QFETCH(TTestResponse, response);
    QFETCH(int, deadlineMs);
    QFETCH(QString, error);
    m_server->Route("/p", response);
    // Set for this row only; cleanup restores five minutes.
    DownloadDeadlineMs = deadlineMs;
    // Long pauses allowed, so that only the size or the deadline can end the download.
    m_prefs->ConnTimeout = 100;
    m_prefs->TxTimeout = 100;

    TWebPage *page = addPage("/p");
    page->NoChecksum = false;
    page->Checksum = OldChecksum;
    QVERIFY(runCheck(page));
    QCOMPARE(page->ErrorText, error);
    QCOMPARE(page->Checksum, OldChecksum);
    // The page ends in the error status.
    QCOMPARE(page->Status(), psError);

    // The dialogs' test downloads follow the same rules.
    THttpCli cli;
    TPageDownload download(cli, FromPrefs(*m_prefs), TTimeoutRule::ConnectOnly);
    QSignalSpy done(&download, &TPageDownload::Done);
    QVERIFY(download.DownloadPage(page->URL));
    // Waits up to 30 s for the dialog download to end with the same error.
    QVERIFY(done.wait(30000));
    QCOMPARE(download.Result().ErrorText, error);
    // The bytes received may pass MaxDocumentSize by at most 4 MB before the download stops.
    QVERIFY(cli.RcvdCount() <= MaxDocumentSize + 4 * 1024 * 1024);
}

// The moc output included below supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp file.
TAVREL_TEST_MAIN(TestCheck, QCoreApplication)
#include "tst_check.moc"
