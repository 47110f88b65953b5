/*
 * Tests how pages marked for rendering are checked through a render service instead of a plain
 * download. TFakeEngine stands in for that service: it records each request and its callbacks, and
 * the test later fires Started and Done by index. Each test gets a fresh engine, page list,
 * preferences and checker from init. The checker is handed the fake service, so renders run only
 * when the test drives them. Most tests call CheckPage, drive the engine, then inspect the page
 * fields and the CheckEnded outcomes. Other tests cover the stored render settings, the
 * add-request encoding, the render deadline and the add/modify dialog's TEditSession.
 */
#include "check/Check.h"
#include "check/EditSession.h"
#include "check/Region.h"
#include "check/RenderedCheck.h"
#include "cli/PageToAdd.h"
#include "filter/FilterRules.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "model/ValueStream.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TWait = TRenderRequest::TWait;
// QTest::addColumn and QFETCH need these declarations to carry the wait kind and the check result
// in data rows.
Q_DECLARE_METATYPE(TWait)
Q_DECLARE_METATYPE(TCheckResult)

namespace {
// A fixed clock value set in init, so time stamps written during a check do not depend on the real
// clock.
constexpr qint64 Now = 1700000000;

// Stands in for the engine: keeps each render until the test starts or ends it.
class TFakeEngine
{
public:
    // One recorded render: what was asked, the object whose lifetime bounds the callbacks, both
    // callbacks, and the ticket handed back.
    struct TRender
    {
        TRenderRequest Request;
        // A QPointer clears itself when the context object is destroyed, which is how Live notices
        // that the caller is gone.
        QPointer<QObject> Context;
        TRenderService::TStarted Started;
        TRenderService::TDone Done;
        // Tickets start at 1 and follow the order of requests, so the Nth render has ticket N in
        // the Cancelled checks.
        TRenderer::TTicket Ticket = 0;
    };
    std::vector<TRender> Renders;
    QList<TRenderer::TTicket> Cancelled;

    // The lambdas capture this, the m_engine member, so the service stays valid when init assigns
    // a fresh engine over it. It would dangle only if the checker outlived the test object.
    TRenderService Service()
    {
        TRenderService service;
        service.Render = [this](const TRenderRequest &request, QObject *context,
                                TRenderService::TStarted started, TRenderService::TDone done) {
            // Renders.size() is read before push_back, so the first render gets ticket 1.
            Renders.push_back({request, context, std::move(started), std::move(done),
                               TRenderer::TTicket(Renders.size() + 1)});
            return Renders.back().Ticket;
        };
        // Cancelling only records the ticket; Live then stops Start and Finish from reaching that
        // render's callbacks.
        service.Cancel = [this](TRenderer::TTicket ticket) {
            Cancelled << ticket;
        };
        return service;
    }
    // A render still counts as running only while its context exists and its ticket was not
    // cancelled, as the real service promises for delivery.
    bool Live(const TRender &render) const
    {
        return render.Context && !Cancelled.contains(render.Ticket);
    }
    // Start and Finish call the callbacks synchronously, so the effects can be checked on the very
    // next line.
    void Start(qsizetype i)
    {
        if (Live(Renders.at(i)))
            Renders.at(i).Started();
    }
    void Finish(qsizetype i, const TRenderResult &result)
    {
        if (Live(Renders.at(i)))
            Renders.at(i).Done(result);
    }
};

// A successful render with status 200 and the given document and response headers.
TRenderResult rendered(const QByteArray &html, const QStringList &headers = {})
{
    TRenderResult result;
    result.Ok = true;
    result.Document = html;
    result.StatusCode = 200;
    result.HeaderLines = headers;
    return result;
}

// A failed render: Ok keeps its default, and only the error text is set.
TRenderResult failed(const QString &error)
{
    TRenderResult result;
    result.ErrorText = error;
    return result;
}

// The record as the list file writes it.
QByteArray recordBytes(const TWebPage &page)
{
    // Writes the page through TValueWriter, so tests compare records byte for byte.
    QByteArray bytes;
    TValueWriter writer(bytes);
    page.WriteTo(writer);
    return bytes;
}
} // namespace

class TestRenderedCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // CheckEnded carries a TWebPage pointer, and QSignalSpy can only record arguments of
    // registered meta-types.
    void initTestCase() { qRegisterMetaType<TWebPage *>(); }
    void init();
    void cleanup();
    void onlyFlaggedPagesAreRendered();
    void requestCarriesTheWaitAndNoConditions_data();
    void requestCarriesTheWaitAndNoConditions();
    void rowShowsRenderingWhileTheEngineWorks();
    void renderingEndsWithoutItsResult_data();
    void renderingEndsWithoutItsResult();
    void outcomesOfTwoRenders_data();
    void outcomesOfTwoRenders();
    void renderFailures_data();
    void renderFailures();
    void missingEngineFailsTheCheck();
    void realEngineAlertsOnAScriptWrittenChange();
    void deadline_data();
    void deadline();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void pageWithoutSettingsIsWrittenAsBefore();
    void waitTextLeavesTheRulesEmpty();
    void addRequestCarriesTheRendering();
    void dialogSessionRenders();
    void dialogSessionAbortAndClear();

private:
    // Adds a page with rendering on or off to the list and returns a pointer that the list owns.
    TWebPage *addPage(const QString &url, bool render = true);
    // Returns false if the check did not start or did not make exactly one new render request, or
    // if CheckEnded was not emitted exactly once.
    bool runCheck(TWebPage *page, const TRenderResult &result);

    // The checker is constructed with references to the page list and preferences, so it must be
    // destroyed before them.
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<TChecker> m_checker;
    TFakeEngine m_engine;
};

void TestRenderedCheck::init()
{
    // Resets the shared test environment and pins the clock before anything reads the time.
    TestEnvironment().Reset();
    SetCurrentTimeForTests(Now);
    // Drops renders and cancellations left by the previous test, so indexes and tickets start
    // again at 0 and 1.
    m_engine = TFakeEngine();
    m_pages = std::make_unique<TPageList>();
    m_prefs = std::make_unique<TPrefs>();
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    m_checker->SetRenderService(m_engine.Service());
}

void TestRenderedCheck::cleanup()
{
    // The checker goes first because it holds references into the page list.
    m_checker.reset();
    m_pages.reset();
    // Restores the real clock and the two globals that the deadline test changes, so later tests
    // see the default limits.
    SetCurrentTimeForTests(std::nullopt);
    TimeoutUnitMs = 10000;
    DownloadDeadlineMs = 5 * 60 * 1000;
}

TWebPage *TestRenderedCheck::addPage(const QString &url, bool render)
{
    // The list takes ownership through release; the raw pointer stays valid while the page is in
    // the list.
    auto page = std::make_unique<TWebPage>();
    page->URL = url;
    page->Description = QStringLiteral("Shop");
    TRenderSettings settings;
    // StoreIn also writes the off state, so addPage(url, false) gives a page that is downloaded as
    // usual.
    settings.Render = render;
    settings.StoreIn(*page);
    TWebPage *raw = page.get();
    m_pages->Add(page.release());
    return raw;
}

// Checks the page, lets the fake engine answer with `result`, and waits for the end.
bool TestRenderedCheck::runCheck(TWebPage *page, const TRenderResult &result)
{
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    const size_t before = m_engine.Renders.size();
    // The two true arguments are passed the same way in every call in this file.
    if (!m_checker->CheckPage(page, true, true))
        return false;
    if (m_engine.Renders.size() != before + 1)
        return false;
    m_engine.Start(qsizetype(before));
    m_engine.Finish(qsizetype(before), result);
    // CheckEnded may already have been emitted synchronously inside Finish; otherwise wait up to
    // five seconds for it.
    return ended.size() == 1 || (ended.wait(5000) && ended.size() == 1);
}

void TestRenderedCheck::onlyFlaggedPagesAreRendered()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    // Only /plain has a route, so the zero count for /scripted shows that the rendered page never
    // reached the server.
    server.Route("/plain", answer("<p>plain</p>"));
    TWebPage *plain = addPage(server.Url("/plain"), false);
    TWebPage *scripted = addPage(server.Url("/scripted"), true);

    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QVERIFY(m_checker->CheckPage(plain, true, true));
    QVERIFY(m_checker->CheckPage(scripted, true, true));
    // Only the flagged page reaches the engine; the plain one goes to the HTTP server.
    QCOMPARE(m_engine.Renders.size(), size_t(1));
    QCOMPARE(m_engine.Renders.front().Request.Url, scripted->URL);
    // The plain download ends through the event loop, while the rendered page stays in Checking
    // until the engine answers.
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(server.RequestCount("/plain"), 1);
    QCOMPARE(server.RequestCount("/scripted"), 0);
    QVERIFY(scripted->Checking);
    // Finish calls Done directly without Start, and the check still ends and clears Checking at
    // once.
    m_engine.Finish(0, rendered("<p>built</p>"));
    QCOMPARE(ended.size(), 2);
    QVERIFY(!scripted->Checking);
    QCOMPARE(m_checker->RunningChecks(), 0);
}

void TestRenderedCheck::requestCarriesTheWaitAndNoConditions_data()
{
    QTest::addColumn<TWait>("wait");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("loaded") << TWait::Loaded << 0 << QString();
    QTest::newRow("seconds after loading") << TWait::Seconds << 3 << QString();
    // The wait text contains a non-ASCII character, so the request must keep it unchanged.
    QTest::newRow("until a text appears") << TWait::Text << 0 << QStringLiteral("Price: €");
}

void TestRenderedCheck::requestCarriesTheWaitAndNoConditions()
{
    QFETCH(TWait, wait);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    // Port 9 is never contacted, because the fake engine answers every render.
    TWebPage *page = addPage(QStringLiteral("http://127.0.0.1:9/app"));
    TRenderSettings settings = TRenderSettings::Of(*page);
    settings.Wait = wait;
    settings.WaitSeconds = seconds;
    settings.WaitText = text;
    settings.StoreIn(*page);
    // What a downloaded page would send as If-Modified-Since and If-None-Match.
    page->LastModified = QStringLiteral("Tue, 14 Nov 2023 22:13:20 GMT");
    page->ReservedTexts[PageExtras::ETagText] = "\"v1\"";
    m_prefs->UserAgent = QStringLiteral("Agent/1");

    // The rendered response carries its own ETag, which the assertion below shows is not stored.
    QVERIFY(runCheck(page, rendered("<p>x</p>", {QStringLiteral("ETag: \"v2\"")})));
    const TRenderRequest &request = m_engine.Renders.front().Request;
    QCOMPARE(request.Wait, wait);
    QCOMPARE(request.WaitSeconds, seconds);
    QCOMPARE(request.WaitText, text);
    QCOMPARE(request.UserAgent, QStringLiteral("Agent/1"));
    // Conditional validators from LastModified and the ETag must not turn into request headers for
    // a render.
    QVERIFY(request.Headers.isEmpty());
    QVERIFY(request.Cookies.isEmpty());
    // With default preferences this matches the first row of deadline_data.
    QCOMPARE(request.DeadlineMs, 60000);
    // The ETag of a rendered page is never sent, so it is not kept either.
    QCOMPARE(page->ReservedTexts[PageExtras::ETagText], QByteArray("\"v1\""));
}

void TestRenderedCheck::rowShowsRenderingWhileTheEngineWorks()
{
    TWebPage *page = addPage(QStringLiteral("http://127.0.0.1:9/app"));
    QVERIFY(m_checker->CheckPage(page, true, true));
    // No suffix yet, because the fake engine has not called Started.
    QCOMPARE(page->CaptionSuffix, QString()); // waiting for the engine
    m_engine.Start(0);
    QCOMPARE(page->CaptionSuffix, QStringLiteral(" [Rendering]"));
    m_engine.Finish(0, rendered("<p>x</p>"));
    QCOMPARE(page->CaptionSuffix, QString());
    QVERIFY(!page->Checking);
}

void TestRenderedCheck::renderingEndsWithoutItsResult_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("abort") << "abort";
    QTest::newRow("abort all") << "abort all";
    QTest::newRow("drop all") << "drop all";
    QTest::newRow("page deleted") << "delete";
    QTest::newRow("checker gone") << "checker";
}

void TestRenderedCheck::renderingEndsWithoutItsResult()
{
    QFETCH(QString, how);
    TWebPage *page = addPage(QStringLiteral("http://127.0.0.1:9/app"));
    // Marker values that the abort rows must find unchanged after the check was given up.
    page->Checksum = 0x1234;
    page->NoChecksum = false;
    page->LastCheck = 1000;
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QVERIFY(m_checker->CheckPage(page, true, true));
    m_engine.Start(0);
    // The page-deleted row destroys the page, so its fields are read later only while this guard
    // still points at it.
    const QPointer<TWebPage> guard(page);

    if (how == QLatin1String("abort"))
        m_checker->AbortCheck(page);
    else if (how == QLatin1String("abort all"))
        m_checker->AbortAll();
    else if (how == QLatin1String("drop all"))
        m_checker->DropAll();
    else if (how == QLatin1String("delete"))
        m_pages->Destroy(m_pages->IndexOf(page));
    else
        m_checker.reset();

    // Every way of ending cancels the running render, ticket 1, exactly once.
    QCOMPARE(m_engine.Cancelled, QList<TRenderer::TTicket>{1});
    // A result that was on its way when the render was given up changes nothing.
    if (m_checker)
        m_engine.Renders.front().Done(rendered("<p>late</p>"));
    // An abort ends the check with an error and keeps the old checksum, so the next check still
    // compares with it.
    if (how.startsWith(QLatin1String("abort"))) {
        QCOMPARE(ended.size(), 1);
        QCOMPARE(page->ErrorText, QStringLiteral("Connection aborted on request"));
        QCOMPARE(page->Checksum, 0x1234u);
    } else if (how == QLatin1String("drop all")) {
        QCOMPARE(ended.size(), 0);
        QCOMPARE(page->LastCheck, 1000);
        QCOMPARE(page->ErrorText, QString());
    }
    // The page-deleted and checker-gone rows leave only the cancellation checked above, plus these
    // when the page still exists.
    if (guard) {
        QVERIFY(!page->Checking);
        QCOMPARE(page->CaptionSuffix, QString());
    }
    if (m_checker)
        QCOMPARE(m_checker->RunningChecks(), 0);
}

void TestRenderedCheck::outcomesOfTwoRenders_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("css");
    QTest::addColumn<TCheckResult>("result");
    const QByteArray price10 = "<html><body><p class=price>10 €</p></body></html>";
    const QByteArray price12 = "<html><body><p class=price>12 €</p></body></html>";
    QTest::newRow("changed") << price10 << price12 << QString() << TCheckResult::Changed;
    QTest::newRow("unchanged") << price10 << price10 << QString() << TCheckResult::Unchanged;
    QTest::newRow("changed, through a selector")
            << price10 << price12 << QStringLiteral("p.price") << TCheckResult::Changed;
    // The extra paragraph lies outside p.price, so the selected text is the same and no change is
    // reported.
    QTest::newRow("unchanged, through a selector")
            << price10 << QByteArray("<html><body><p>ad</p><p class=price>10 €</p></body></html>")
            << QStringLiteral("p.price") << TCheckResult::Unchanged;
}

void TestRenderedCheck::outcomesOfTwoRenders()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, css);
    QFETCH(TCheckResult, result);
    TWebPage *page = addPage(QStringLiteral("http://127.0.0.1:9/app"));
    // Rows without a selector compare the whole document.
    if (!css.isEmpty()) {
        TFilterRules rules;
        rules.Region = TRegionKind::Css;
        rules.Expression = css;
        rules.CompareText = true;
        rules.StoreIn(*page);
    }
    // Outcomes are collected in order: the first check only stores, and the second one is compared
    // with it.
    std::vector<TCheckOutcome> outcomes;
    connect(m_checker.get(), &TChecker::CheckEnded, this,
            [&outcomes](TWebPage *, const TCheckOutcome &outcome) { outcomes.push_back(outcome); });
    // The page's own response declares another charset: the engine's document is UTF-8.
    const QStringList headers{QStringLiteral("Content-Type: text/html; charset=iso-8859-1")};
    QVERIFY(runCheck(page, rendered(first, headers)));
    QVERIFY(runCheck(page, rendered(second, headers)));
    QCOMPARE(outcomes.size(), size_t(2));
    // A first check has nothing to compare with, so it is Stored whatever the row.
    QCOMPARE(outcomes.at(0).Result, TCheckResult::Stored);
    QCOMPARE(outcomes.at(1).Result, result);
    // IsNew is set only when the second render counted as a change.
    QCOMPARE(page->IsNew, result == TCheckResult::Changed);
    // Read as the page declared it, the euro sign would be three other characters.
    QVERIFY(outcomes.at(0).Content.Bytes().toByteArray().contains("10 €"));
    QCOMPARE(outcomes.at(0).Content.Charset, QStringLiteral("UTF-8"));
}

void TestRenderedCheck::renderFailures_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<TCheckResult>("result");
    QTest::newRow("timed out") << "Check timed out" << TCheckResult::Failed;
    QTest::newRow("engine crashed") << "The page's renderer stopped" << TCheckResult::Failed;
    // NoEngineText is the text that a missing engine reports; here it comes from the fake engine
    // like any other failure.
    QTest::newRow("no engine") << QString::fromLatin1(NoEngineText) << TCheckResult::Failed;
}

void TestRenderedCheck::renderFailures()
{
    QFETCH(QString, error);
    QFETCH(TCheckResult, result);
    TWebPage *page = addPage(QStringLiteral("http://127.0.0.1:9/app"));
    // The checksum and NoChecksum must survive a failure, so the next success compares with the
    // last good content.
    page->Checksum = 0x1234;
    page->NoChecksum = false;
    TCheckOutcome outcome;
    connect(m_checker.get(), &TChecker::CheckEnded, this,
            [&outcome](TWebPage *, const TCheckOutcome &ended) { outcome = ended; });
    QVERIFY(runCheck(page, failed(error)));
    QCOMPARE(outcome.Result, result);
    // The engine's error text passes through unchanged to both the outcome and the page.
    QCOMPARE(outcome.ErrorText, error);
    QCOMPARE(page->ErrorText, error);
    QCOMPARE(page->Checksum, 0x1234u);
    QVERIFY(!page->NoChecksum);
}

void TestRenderedCheck::missingEngineFailsTheCheck()
{
    // The engine itself, with nothing on the PATH to start.
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // PATH points at an empty directory, so the engine program cannot be found.
    qputenv("PATH", empty.path().toLocal8Bit());
    // The scope guard restores PATH even when a QVERIFY returns from the test early.
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
    QVERIFY(!TRenderer::EngineInstalled());
    // The real engine service replaces the fake one, so the failure comes from the real lookup of
    // the program.
    m_checker->SetRenderService(TRenderService::Engine());
    TWebPage *page = addPage(QStringLiteral("http://127.0.0.1:9/app"));
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QVERIFY(m_checker->CheckPage(page, true, true));
    // The failure is reported through the event loop, not inside CheckPage.
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(page->ErrorText,
             QStringLiteral("Pages that run scripts need the chromium-headless-shell package."));
    QVERIFY(!page->Checking);
}

// The whole path with the real engine: the price exists only once the page's script has run,
// and a new price between two checks is a change.
void TestRenderedCheck::realEngineAlertsOnAScriptWrittenChange()
{
    // Needs the real engine program, so the test is skipped where it is not installed.
    if (!TRenderer::EngineInstalled())
        QSKIP("chromium-headless-shell is not installed");
    // The environment variable is set before the service starts any engine process.
    qputenv("TAVREL_RENDER_NO_SANDBOX", "1");
    m_checker->SetRenderService(TRenderService::Engine());
    TTestHttpServer server;
    QVERIFY(server.Listen());
    QByteArray price = "10";
    // The handler captures price by reference, so changing it below changes the next response.
    server.Handle("/shop", [&price](const TTestRequest &) {
        // The price appears 300 ms after loading, so only a render that waits for the text sees
        // it.
        TTestResponse response =
                answer("<html><body><p class=price></p><script>setTimeout(function() {"
                       "document.querySelector('.price').textContent = 'EUR "
                       + price + "';}, 300);</script></body></html>");
        response.HeaderLines.append("Content-Type: text/html; charset=utf-8");
        return response;
    });
    TWebPage *page = addPage(server.Url("/shop"));
    TRenderSettings settings = TRenderSettings::Of(*page);
    settings.Wait = TWait::Text;
    settings.WaitText = QStringLiteral("EUR");
    settings.StoreIn(*page);
    // Of reads the page's current rules, so the edit keeps any rules already stored.
    TFilterRules rules = TFilterRules::Of(*page);
    rules.Region = TRegionKind::Css;
    rules.Expression = QStringLiteral("p.price");
    rules.CompareText = true;
    rules.StoreIn(*page);

    std::vector<TCheckOutcome> outcomes;
    connect(m_checker.get(), &TChecker::CheckEnded, this,
            [&outcomes](TWebPage *, const TCheckOutcome &outcome) { outcomes.push_back(outcome); });
    // A failing QVERIFY inside the lambda returns only from the lambda; the test is marked failed
    // but runs on.
    const auto check = [&] {
        const size_t before = outcomes.size();
        QVERIFY(m_checker->CheckPage(page, true, true));
        // Sixty seconds allows for starting the engine and for the wait for the text.
        QTRY_VERIFY_WITH_TIMEOUT(outcomes.size() == before + 1, 60000);
        QVERIFY2(page->ErrorText.isEmpty(), qPrintable(page->ErrorText));
    };
    check();
    QCOMPARE(outcomes.back().Result, TCheckResult::Stored);
    QVERIFY(outcomes.back().Content.Bytes().toByteArray().contains("EUR 10"));
    // The same price again, so the selected text matches the stored one.
    check();
    QCOMPARE(outcomes.back().Result, TCheckResult::Unchanged);
    // Changing the captured price makes the next response carry the new price.
    price = "12";
    check();
    QCOMPARE(outcomes.back().Result, TCheckResult::Changed);
    QVERIFY(page->IsNew);
}

void TestRenderedCheck::deadline_data()
{
    QTest::addColumn<int>("conn");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("expected");
    QTest::newRow("default preferences") << 3 << 3 << 300000 << 60000;
    QTest::newRow("longer time-outs") << 10 << 8 << 300000 << 180000;
    QTest::newRow("at most the download deadline") << 30 << 30 << 300000 << 300000;
    // A zero connection time-out gives the full download deadline.
    QTest::newRow("a lifted time-out") << 0 << 3 << 300000 << 300000;
    QTest::newRow("a smaller download deadline") << 3 << 3 << 1000 << 1000;
}

void TestRenderedCheck::deadline()
{
    QFETCH(int, conn);
    QFETCH(int, tx);
    QFETCH(int, deadlineMs);
    // Read by RenderDeadlineMs; cleanup restores it for later tests.
    DownloadDeadlineMs = deadlineMs;
    TDownloadSettings settings;
    settings.ConnTimeout = conn;
    settings.TxTimeout = tx;
    // Each row's expected value matches the sum of both time-outs times 10000 ms, capped at the
    // download deadline, with a zero time-out giving the deadline itself. Default row: (3 + 3) ×
    // 10000 = 60000.
    QTEST(RenderDeadlineMs(settings), "expected");
}

void TestRenderedCheck::settingsRoundTrip_data()
{
    QTest::addColumn<bool>("render");
    QTest::addColumn<TWait>("wait");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("number");
    // The number column is ReservedNumber after StoreIn: 0 for Loaded, the seconds for Seconds,
    // and -1 for Text.
    QTest::newRow("loaded") << true << TWait::Loaded << 0 << QString() << 0;
    QTest::newRow("5 seconds") << true << TWait::Seconds << 5 << QString() << 5;
    QTest::newRow("a text") << true << TWait::Text << 0 << QStringLiteral("In stock") << -1;
    QTest::newRow("a text with quotes")
            << true << TWait::Text << 0 << QStringLiteral("\"total\": {") << -1;
}

void TestRenderedCheck::settingsRoundTrip()
{
    QFETCH(bool, render);
    QFETCH(TWait, wait);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QFETCH(qint32, number);
    TWebPage page;
    TFilterRules rules;
    // An ignore rule is stored first to show that storing the render settings keeps the page's
    // other rules.
    rules.Ignore = QStringList{QStringLiteral("Updated")};
    rules.StoreIn(page);
    const TRenderSettings settings{render, wait, seconds, text};
    settings.StoreIn(page);
    QCOMPARE(page.ReservedNumber, number);
    QCOMPARE(page.ReservedFlags[PageExtras::RenderFlag], render);

    // Through the record as the list file keeps it.
    const QByteArray bytes = recordBytes(page);
    TValueReader reader(bytes);
    TWebPage back;
    // Reads the record back as the list file would; an empty error text means every written value
    // was consumed.
    back.ReadFrom(reader, 1);
    QVERIFY(reader.ErrorText().isEmpty());
    QCOMPARE(TRenderSettings::Of(back), settings);
    QCOMPARE(TFilterRules::Of(back).Ignore, rules.Ignore);

    // Turning rendering off leaves nothing of it behind.
    TRenderSettings{}.StoreIn(back);
    QCOMPARE(back.ReservedNumber, 0);
    QVERIFY(!back.ReservedFlags[PageExtras::RenderFlag]);
    // After rendering is turned off, WaitFor is read to confirm that no wait text is left, while
    // the ignore rule stays.
    QCOMPARE(TFilterRules::Of(back).WaitFor, QString());
    QCOMPARE(TFilterRules::Of(back).Ignore, rules.Ignore);
}

void TestRenderedCheck::pageWithoutSettingsIsWrittenAsBefore()
{
    TWebPage page;
    page.URL = QStringLiteral("http://example.invalid/");
    page.Description = QStringLiteral("Plain");
    page.Checksum = 0xABCD;
    page.NoChecksum = false;
    const QByteArray before = recordBytes(page);
    // Neither storing the page's own settings again nor storing render-off settings with leftover
    // wait values may change the record.
    TRenderSettings::Of(page).StoreIn(page);
    TRenderSettings{false, TWait::Seconds, 9, {}}.StoreIn(page);
    QCOMPARE(recordBytes(page), before);
    QCOMPARE(page.Checksum, 0xABCDu);

    // Turning it on is another document: the next check stores without an alert.
    TRenderSettings{true, TWait::Loaded, 0, {}}.StoreIn(page);
    QVERIFY(page.NoChecksum);
}

void TestRenderedCheck::waitTextLeavesTheRulesEmpty()
{
    TWebPage page;
    TRenderSettings{true, TWait::Text, 0, QStringLiteral("Price")}.StoreIn(page);
    const TFilterRules rules = TFilterRules::Of(page);
    // The wait text is stored on the page, yet the filter rules stay empty, with no summary.
    QVERIFY(rules.IsEmpty());
    QCOMPARE(rules.Summary(), QString());
    // The empty rules survive a round trip through their document form.
    QCOMPARE(TFilterRules::FromDocument(rules.Document()), rules);
    // A wait text alone must not narrow what is extracted from the page.
    QVERIFY(TExtractRules::Of(page).WholePage());
}

void TestRenderedCheck::addRequestCarriesTheRendering()
{
    TPageToAdd add;
    add.URL = QStringLiteral("http://127.0.0.1:9/app");
    add.Description = QStringLiteral("App");
    add.Render = true;
    add.WaitFor = QStringLiteral("In stock");
    // The encoded add request must keep the render flag and the wait text.
    const std::optional<TPageToAdd> back = DecodeAddRequest(EncodeAddRequest(add));
    QVERIFY(back);
    QCOMPARE(*back, add);
    const std::unique_ptr<TWebPage> page = MakePage(*back);
    // A wait text on an add request becomes a Text wait for that text.
    QCOMPARE(TRenderSettings::Of(*page),
             (TRenderSettings{true, TWait::Text, 0, QStringLiteral("In stock")}));

    // A page added without rendering is made as it always was.
    add.Render = false;
    add.WaitFor.clear();
    // Built by hand with the same setters as a plain add, so the two records must match byte for
    // byte.
    TWebPage plain;
    plain.SetDescription(add.Description);
    plain.SetURL(add.URL);
    plain.AltURL = add.URL;
    plain.Interval = add.Interval;
    QCOMPARE(recordBytes(*MakePage(add)), recordBytes(plain));
}

// The add/modify dialog's test download of a rendered page: what the content dialog and the
// filters preview show, and what becomes the page's first result.
void TestRenderedCheck::dialogSessionRenders()
{
    TWebPage page;
    page.URL = QStringLiteral("http://127.0.0.1:9/app");
    // The session stores its results on this page and takes its options from the preferences.
    TEditSession session(&page, *m_prefs);
    session.SetRenderService(m_engine.Service());
    TRenderSettings choice{true, TWait::Text, 0, QStringLiteral("Price")};
    // The choice is read through a callback at each Start, so the change to choice.Render below
    // affects the next test download.
    session.SetRenderChoice([&choice] { return choice; });
    QSignalSpy done(&session, &TEditSession::Done);
    QSignalSpy started(&session, &TEditSession::RenderingStarted);

    QVERIFY(session.Start(page.URL));
    QVERIFY(session.Running());
    // A second Start is refused while a render is running, and no second request is made.
    QVERIFY(!session.Start(page.URL));
    QCOMPARE(m_engine.Renders.size(), size_t(1));
    QCOMPARE(m_engine.Renders.front().Request.WaitText, QStringLiteral("Price"));
    m_engine.Start(0);
    QCOMPARE(started.size(), 1);
    m_engine.Finish(0, rendered("<p>Price 10</p>"));
    QCOMPARE(done.size(), 1);
    QVERIFY(!session.Running());
    QVERIFY(session.ResultRendered());
    // A rendered result does not count as an HTTP command-line result.
    QVERIFY(!session.HttpCli());
    QCOMPARE(session.Downloaded().Document, QByteArray("<p>Price 10</p>"));
    QVERIFY(session.Result().Ok());

    // As the page's first result.
    TRenderSettings{true, TWait::Loaded, 0, {}}.StoreIn(page);
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    m_checker->ProcessCheckResult(&page, session.Downloaded());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!page.NoChecksum);
    // The checksum covers the 15 bytes of the rendered document.
    QCOMPARE(page.Checksum, Crc32("<p>Price 10</p>", 15));

    // Turned off, the next test download is a download again.
    choice.Render = false;
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/plain", answer("frame"));
    QVERIFY(session.Start(server.Url("/plain")));
    QTRY_COMPARE(done.size(), 2);
    QVERIFY(!session.ResultRendered());
    QCOMPARE(session.Downloaded().Document, QByteArray("frame"));
    // The plain test download went to the server; the engine saw no new request.
    QCOMPARE(m_engine.Renders.size(), size_t(1));
}

void TestRenderedCheck::dialogSessionAbortAndClear()
{
    TWebPage page;
    TRenderSettings{true, TWait::Loaded, 0, {}}.StoreIn(page);
    TEditSession session(&page, *m_prefs);
    session.SetRenderService(m_engine.Service());
    QSignalSpy done(&session, &TEditSession::Done);

    // The user's cancel: its end follows from the event loop, as a download's does.
    QVERIFY(session.Start(QStringLiteral("http://127.0.0.1:9/app")));
    // Abort cancels at once but emits Done only later from the event loop, which the two counts
    // below show.
    session.Abort();
    QCOMPARE(m_engine.Cancelled, QList<TRenderer::TTicket>{1});
    QCOMPARE(done.size(), 0);
    QTRY_COMPARE(done.size(), 1);
    // A user abort is recorded as Aborted, and the page gets the same error text as an aborted
    // check.
    QCOMPARE(session.Result().Outcome, TDownloadOutcome::Aborted);
    QCOMPARE(page.ErrorText, QStringLiteral("Connection aborted on request"));

    // The address changed: the render is given up without an end.
    QVERIFY(session.Start(QStringLiteral("http://127.0.0.1:9/app")));
    // Clear cancels the second render, ticket 2, and emits no Done.
    session.Clear();
    QVERIFY(!session.Running());
    QCOMPARE(m_engine.Cancelled, (QList<TRenderer::TTicket>{1, 2}));
    QVERIFY(!session.HasResult());
    // A result that was on its way is not kept.
    m_engine.Renders.at(1).Done(rendered("<p>late</p>"));
    QCOMPARE(done.size(), 1);
    QVERIFY(!session.HasResult());
}

TAVREL_TEST_MAIN(TestRenderedCheck, QCoreApplication)
#include "tst_renderedcheck.moc"
