/*
 * Drives TRenderer against a local TTestHttpServer. Each render is started through start(), which
 * records in a shared TOutcome whether the start callback fired and how many times the done
 * callback fired. renderAndWait spins the event loop until the done callback is seen. The tests
 * cover script-written content, response details, request headers and cookies, proxies, hostile
 * pages, and engines that are killed, broken, missing or refused. They also cover idle and
 * memory-driven engine restarts, the concurrency limit and cancellation at each stage. Without a
 * real engine most tests are skipped. After most fault cases, rendersPlainPage checks that the
 * renderer still works.
 */
#include "check/Download.h"
#include "check/HttpCli.h"
#include "render/Renderer.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

// Registered so that whole responses and wait modes can be data columns.
Q_DECLARE_METATYPE(TTestResponse)
Q_DECLARE_METATYPE(TRenderRequest::TWait)

using TWait = TRenderRequest::TWait;

namespace {

// Long enough for a cold engine on a busy machine; the renders that must time out say less.
constexpr int RenderDeadlineMs = 30000;

// Adds an HTML content type to answer(), so the engine treats the body as a page.
TTestResponse html(const QByteArray &body)
{
    TTestResponse response = answer(body);
    response.HeaderLines.append("Content-Type: text/html; charset=utf-8");
    return response;
}

// What a render handed back, and when.
struct TOutcome
{
    // Set by the start callback once the renderer begins this render.
    bool Started = false;
    // A count rather than a flag, so a done callback that fires twice can be told apart from one
    // that fires once.
    int Done = 0;
    TRenderResult Result;
};

// Both lambdas hold the shared_ptr, so the outcome outlives this function and stays valid for as
// long as the renderer keeps the callbacks. When asked for, the issued ticket is written out for
// Cancel.
std::shared_ptr<TOutcome> start(TRenderer &renderer, const TRenderRequest &request,
                                QObject *context, TRenderer::TTicket *ticket = nullptr)
{
    auto outcome = std::make_shared<TOutcome>();
    const TRenderer::TTicket issued = renderer.Render(
            request, context, [outcome] { outcome->Started = true; },
            [outcome](const TRenderResult &result) {
                ++outcome->Done;
                outcome->Result = result;
            });
    if (ticket)
        *ticket = issued;
    return outcome;
}

// The default deadline is RenderDeadlineMs; rows that expect a timeout pass a shorter one so they
// end quickly.
TRenderRequest request(const QString &url, int deadlineMs = RenderDeadlineMs)
{
    TRenderRequest request;
    request.Url = url;
    request.DeadlineMs = deadlineMs;
    return request;
}

bool processGone(qint64 pid)
{
    // A process that has ended but is not yet reaped counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Without a stat file the process no longer exists.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state follows the command name, which is in parentheses and may itself hold ')' or
    // spaces. So the search starts from the last ')' and skips it and the following space; the
    // letter there is the state, and Z means ended but not reaped.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

bool allGone(const QList<qint64> &pids)
{
    // True for an empty list, so callers should only pass ids taken while an engine ran.
    return std::all_of(pids.begin(), pids.end(), processGone);
}

// The engine's browser process (not the shell that starts it).
qint64 browserProcess(const QList<qint64> &pids)
{
    // Returns the first process whose executable path contains "chrom", or 0 when none does; the
    // caller's check that the result is above 0 rejects that.
    for (const qint64 pid : pids)
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                    .symLinkTarget()
                    .contains(QLatin1String("chrom")))
            return pid;
    return 0;
}

// Puts a folder first on the PATH for as long as it lives.
class TPathFirst
{
public:
    // With only set, PATH becomes just the folder, so nothing else can be found; otherwise the
    // folder is put first, followed by a colon and the old PATH.
    explicit TPathFirst(const QString &folder, bool only = false)
        : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", only ? folder.toLocal8Bit() : folder.toLocal8Bit() + ':' + m_old);
    }
    // Restores the saved PATH even when a failing QVERIFY returns early from the test function.
    ~TPathFirst() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

} // namespace

class TestRender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void waitsForScriptContent_data();
    void waitsForScriptContent();
    void responseOfThePage_data();
    void responseOfThePage();
    void cookiesAndHeaders();
    void throughProxy();
    void hostilePages_data();
    void hostilePages();
    void engineKilledMidRender();
    void brokenEngine_data();
    void brokenEngine();
    void missingEngine();
    void rootNeedsConsent();
    void idleEngineQuits();
    void memoryRestartsEngine();
    void maxAtOnce_data();
    void maxAtOnce();
    void cancelAtEveryMoment_data();
    void cancelAtEveryMoment();

private:
    // Renders and waits for the end; false when it did not end (or ended twice).
    bool renderAndWait(TRenderer &renderer, const TRenderRequest &renderRequest,
                       TRenderResult *result);
    // A plain page renders: the renderer has recovered.
    void rendersPlainPage(TRenderer &renderer);

    // The renderer shared by tests that do not build their own. It is created in initTestCase and
    // reset in cleanupTestCase, so its engine ends with the suite.
    std::unique_ptr<TRenderer> m_renderer;
    // Rebuilt in init for every test function, so routes and request logs never carry over from
    // one test to the next.
    std::unique_ptr<TTestHttpServer> m_server;
    bool m_realEngine = false;
};

void TestRender::initTestCase()
{
    // The tests run as root, where the engine's sandbox cannot.
    qputenv("TAVREL_RENDER_NO_SANDBOX", "1");
    // Checked once before any test changes the PATH, so the skip decision in init always reflects
    // the real environment.
    m_realEngine = TRenderer::EngineInstalled();
    m_renderer = std::make_unique<TRenderer>();
}

void TestRender::init()
{
    m_server = std::make_unique<TTestHttpServer>();
    QVERIFY(m_server->Listen());
    m_server->Route("/plain", html("<html><body><p>plain page</p></body></html>"));
    // The three tests that bring a fake engine, or no engine at all, run even without the real
    // one; every other test is skipped then.
    if (QByteArray(QTest::currentTestFunction()) != "missingEngine"
        && QByteArray(QTest::currentTestFunction()) != "brokenEngine"
        && QByteArray(QTest::currentTestFunction()) != "rootNeedsConsent" && !m_realEngine)
        QSKIP("chromium-headless-shell is not installed");
}

void TestRender::cleanupTestCase()
{
    m_renderer.reset();
}

bool TestRender::renderAndWait(TRenderer &renderer, const TRenderRequest &renderRequest,
                               TRenderResult *result)
{
    const auto outcome = start(renderer, renderRequest, this);
    // The render's own deadline ends it; the margin covers an engine that starts slowly.
    if (!QTest::qWaitFor([&] { return outcome->Done > 0; }, renderRequest.DeadlineMs + 30000))
        return false;
    // The count is read as soon as the first done callback is seen, so a repeat that has already
    // happened by then fails the render.
    if (outcome->Done != 1)
        return false;
    *result = outcome->Result;
    return true;
}

void TestRender::rendersPlainPage(TRenderer &renderer)
{
    TRenderResult result;
    QVERIFY(renderAndWait(renderer, request(m_server->Url("/plain")), &result));
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    QVERIFY(result.Document.contains("<p>plain page</p>"));
}

void TestRender::waitsForScriptContent_data()
{
    QTest::addColumn<TWait>("wait");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    // Text mode waits until the text is part of the visible page. "42.50 EUR" appears only once
    // the span is filled.
    QTest::newRow("until the text appears") << TWait::Text << 0 << QStringLiteral("42.50 EUR");
    // The script holds this text before it writes it: only the visible text counts.
    QTest::newRow("until the script's own text appears")
            << TWait::Text << 0 << QStringLiteral("Price:");
    // Seconds mode waits a fixed time after loading; one second outlasts the script's 300 ms
    // timer.
    QTest::newRow("seconds after loading") << TWait::Seconds << 1 << QString();
}

void TestRender::waitsForScriptContent()
{
    QFETCH(TWait, wait);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    // The frame holds no price; a script writes it a while after the page has loaded.
    m_server->Route("/shop",
                    html("<html><body><h1>Shop</h1><span id=\"price\"></span><script>"
                         "window.addEventListener('load', () => setTimeout(() => {"
                         " document.getElementById('price').textContent = 'Price: ' + (4250 / 100)"
                         ".toFixed(2) + ' EUR'; }, 300));</script></body></html>"));

    // A plain fetch first shows that the served HTML holds the frame but no price, so only running
    // the script can put the price into the rendered document.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(m_server->Url("/shop")))));
    QTRY_VERIFY(reply->isFinished());
    QVERIFY(reply->readAll().contains("<h1>Shop</h1>"));
    QVERIFY(!reply->readAll().contains("42.50"));

    TRenderRequest renderRequest = request(m_server->Url("/shop"));
    renderRequest.Wait = wait;
    renderRequest.WaitSeconds = seconds;
    renderRequest.WaitText = text;
    TRenderResult result;
    QVERIFY(renderAndWait(*m_renderer, renderRequest, &result));
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    // The rendered document is the page after the script ran, serialised as markup with the span
    // filled.
    QVERIFY(result.Document.contains("<span id=\"price\">Price: 42.50 EUR</span>"));
    QVERIFY(result.Document.startsWith("<html>"));
}

void TestRender::responseOfThePage_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("finalPath");
    QTest::addColumn<QString>("headerLine");
    // After a redirect, the status, final address and headers describe the page it led to, not the
    // redirect itself.
    QTest::newRow("redirected") << QByteArray("/start") << 200 << QByteArray("/final")
                                << QStringLiteral("x-served-by: final");
    // A 404 page still renders: Ok stays true and the status code carries the failure.
    QTest::newRow("not found") << QByteArray("/missing") << 404 << QByteArray("/missing")
                               << QStringLiteral("x-served-by: missing");
}

void TestRender::responseOfThePage()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, finalPath);
    QFETCH(QString, headerLine);
    TTestResponse final = html("<html><body>final page</body></html>");
    final.HeaderLines.append("X-Served-By: final");
    m_server->Route("/final", final);
    m_server->Redirect("/start", m_server->Url("/final"));
    TTestResponse missing = html("<html><body>no such page</body></html>");
    missing.Status = 404;
    missing.Reason = "Not Found";
    missing.HeaderLines.append("X-Served-By: missing");
    m_server->Route("/missing", missing);

    TRenderResult result;
    QVERIFY(renderAndWait(*m_renderer, request(m_server->Url(path)), &result));
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    QCOMPARE(result.StatusCode, status);
    QCOMPARE(result.FinalUrl, m_server->Url(finalPath));
    // Header lines are compared without regard to case, so the spelling of the header name does
    // not matter. On failure the message lists every line, joined by a bar.
    QVERIFY2(std::any_of(result.HeaderLines.begin(), result.HeaderLines.end(),
                         [&](const QString &line) {
                             return line.compare(headerLine, Qt::CaseInsensitive) == 0;
                         }),
             qPrintable(result.HeaderLines.join(QLatin1Char('|'))));
}

void TestRender::cookiesAndHeaders()
{
    // The page loads a script from another host (another loopback address) and, after
    // loading, fetches from its own server; pictures and fonts are never fetched.
    TTestHttpServer other;
    // A second loopback address acts as a different host, so the script comes from another site
    // than the page.
    QVERIFY(other.Listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    other.Route("/lib.js", answer("document.body.dataset.lib = 'yes';"));
    m_server->Route(
            "/account",
            html("<html><head><style>@font-face { font-family: f; src: url(/f.woff); }"
                 " body { font-family: f; }</style></head><body><img src=\"/pic.png\">"
                 "<script src=\""
                 + other.Url("/lib.js").toLatin1()
                 + "\"></script><p id=\"r\">waiting</p><script>"
                   "fetch('/api').then(r => r.text()).then(t => "
                   "document.getElementById('r').textContent = t);</script></body></html>"));
    // The routes for the picture and the font exist so that any request for them would be counted;
    // the test expects none.
    m_server->Route("/api", answer("balance 17"));
    m_server->Route("/pic.png", answer("png"));
    m_server->Route("/f.woff", answer("woff"));

    TRenderRequest renderRequest = request(m_server->Url("/account"));
    renderRequest.Wait = TWait::Text;
    renderRequest.WaitText = QStringLiteral("balance 17");
    renderRequest.UserAgent = QStringLiteral("TavrelTest/1.0");
    renderRequest.Cookies.append(QNetworkCookie("session", "s3cr3t"));
    renderRequest.Headers.append(qMakePair(QByteArray("X-Api-Key"), QByteArray("k-123")));
    renderRequest.Headers.append(qMakePair(QByteArray("Accept-Language"), QByteArray("de")));
    TRenderResult result;
    QVERIFY(renderAndWait(*m_renderer, renderRequest, &result));
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    QVERIFY(result.Document.contains("data-lib=\"yes\""));

    QCOMPARE(m_server->RequestCount("/pic.png"), 0);
    QCOMPARE(m_server->RequestCount("/f.woff"), 0);
    // The page and its own fetch both carry the cookie, the extra header and the user agent.
    // Accept-Language must appear once, so the given value replaces the engine's own rather than
    // being added to it.
    for (const QByteArray &path : {QByteArray("/account"), QByteArray("/api")}) {
        const auto found = std::find_if(m_server->Requests().begin(), m_server->Requests().end(),
                                        [&](const TTestRequest &r) { return r.Path == path; });
        QVERIFY2(found != m_server->Requests().end(), path.constData());
        QVERIFY(found->Header("Cookie").contains("session=s3cr3t"));
        QCOMPARE(found->Header("X-Api-Key"), QByteArray("k-123"));
        QCOMPARE(found->HeaderCount("Accept-Language"), 1);
        QCOMPARE(found->Header("Accept-Language"), QByteArray("de"));
        QCOMPARE(found->Header("User-Agent"), QByteArray("TavrelTest/1.0"));
    }
    QCOMPARE(other.RequestCount("/lib.js"), 1);
    const TTestRequest &script = other.Requests().constFirst();
    // Extra headers and cookies go only to the page's own host; the other host gets the user agent
    // alone.
    QVERIFY(script.Header("X-Api-Key").isNull());
    QVERIFY(script.Header("Cookie").isNull());
    QCOMPARE(script.Header("User-Agent"), QByteArray("TavrelTest/1.0"));

    // The next render is a fresh browser context: no cookie is left over.
    QVERIFY(renderAndWait(*m_renderer, request(m_server->Url("/api")), &result));
    QVERIFY(result.Ok);
    // The last request seen is the new render's; it carries no cookie.
    QVERIFY(m_server->Requests().constLast().Header("Cookie").isNull());
}

void TestRender::throughProxy()
{
    // The test server answers as the proxy: the engine asks it for the absolute address of a
    // host that does not resolve.
    m_server->Route("/proxied", html("<html><body><p>through the proxy</p></body></html>"));
    // A .invalid host never resolves, so the page can only arrive through the proxy.
    TRenderRequest renderRequest = request(QStringLiteral("http://tavrel.invalid/proxied"));
    renderRequest.ProxyServer = QStringLiteral("127.0.0.1:%1").arg(m_server->Port());
    TRenderResult result;
    QVERIFY(renderAndWait(*m_renderer, renderRequest, &result));
    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    QVERIFY(result.Document.contains("<p>through the proxy</p>"));
    // A proxied request names the absolute address as its target, not just the path.
    QCOMPARE(m_server->Requests().constFirst().Target, QByteArray("http://tavrel.invalid/proxied"));
    // The next render, without a proxy, goes straight to its server.
    rendersPlainPage(*m_renderer);
    // The plain render's target is a bare path, so the proxy setting did not stay with the
    // renderer.
    QCOMPARE(m_server->Requests().constLast().Target, QByteArray("/plain"));
}

void TestRender::hostilePages_data()
{
    QTest::addColumn<TTestResponse>("page");
    QTest::addColumn<int>("deadlineMs");
    // The error text; "ok" when the render succeeds, "any" when either is right.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("inDocument");

    // The response states 100000 bytes but sends a short body and then stalls after the header, so
    // loading never finishes.
    TTestResponse stalls = html("<html><body>");
    stalls.Body = "<html><body>never ends";
    stalls.HeaderLines.append("Content-Length: 100000");
    stalls.SendLength = false;
    stalls.Delivery = TTestResponse::TDelivery::StallAfterHeader;

    // A 4000 ms deadline keeps the rows that must time out short.
    QTest::newRow("script loops for ever")
            << html("<html><body><script>for (;;) {}</script></body></html>") << 4000
            << QString::fromLatin1(TimedOutText) << QByteArray();
    // The long deadline lets the engine run out of memory, and the renderer reports that as an
    // engine crash.
    QTest::newRow("script allocates without end")
            << html("<html><body><script>const a = []; for (;;) a.push(new Array(1e6).fill"
                    "(Math.random()));</script></body></html>")
            << 60000 << QString::fromLatin1(EngineCrashText) << QByteArray();
    // Pop-ups, dialogs and permission requests must neither block nor fail the render. As the
    // permission row shows, location requests are refused.
    QTest::newRow("pop-ups") << html("<html><body><script>for (let i = 0; i < 20; ++i)"
                                     " window.open('/plain', '_blank');</script>"
                                     "<p>after pop-ups</p></body></html>")
                             << RenderDeadlineMs << QStringLiteral("ok")
                             << QByteArray("<p>after pop-ups</p>");
    QTest::newRow("dialogs") << html(
            "<html><body><script>alert('a'); confirm('b'); prompt('c');"
            " window.onbeforeunload = () => 'stay';</script><p>after dialogs</p>"
            "</body></html>") << RenderDeadlineMs
                             << QStringLiteral("ok") << QByteArray("<p>after dialogs</p>");
    QTest::newRow("permission requests")
            << html("<html><body><p id=\"g\"></p><script>"
                    "navigator.geolocation.getCurrentPosition("
                    " () => g.textContent = 'location granted',"
                    " () => g.textContent = 'location refused');"
                    "Notification.requestPermission().then(p => document.body.append(' ' + p));"
                    "</script></body></html>")
            << RenderDeadlineMs << QStringLiteral("ok") << QByteArray("location refused");
    // Navigating away or reloading may end either way, so only the general checks below the branch
    // apply.
    QTest::newRow("navigates away")
            << html("<html><body><script>location.href = '/plain';</script></body></html>")
            << RenderDeadlineMs << QStringLiteral("any") << QByteArray();
    QTest::newRow("reloads itself")
            << html("<html><body><script>setTimeout(() => location.reload(), 20);"
                    "</script><p>reloading</p></body></html>")
            << RenderDeadlineMs << QStringLiteral("any") << QByteArray();
    TTestResponse toFile = html("");
    toFile.Status = 302;
    toFile.Reason = "Found";
    toFile.HeaderLines = {"Location: file:///etc/passwd"};
    // Redirects to file: and data: addresses end the render with RefusedAddressText.
    QTest::newRow("redirect to file:") << toFile << RenderDeadlineMs
                                       << QString::fromLatin1(RefusedAddressText) << QByteArray();
    TTestResponse toData = toFile;
    toData.HeaderLines = {"Location: data:text/html,<p>from data</p>"};
    QTest::newRow("redirect to data:") << toData << RenderDeadlineMs
                                       << QString::fromLatin1(RefusedAddressText) << QByteArray();
    // A script's move to file: does not happen; the page stays and renders normally.
    QTest::newRow("script goes to file:")
            << html("<html><body><script>location.href = 'file:///etc/passwd';</script>"
                    "<p>stayed</p></body></html>")
            << RenderDeadlineMs << QStringLiteral("ok") << QByteArray("<p>stayed</p>");
    QTest::newRow("never finishes loading")
            << stalls << 4000 << QString::fromLatin1(TimedOutText) << QByteArray();
    // A document grown past 32 MB fails with TooLargeText instead of being handed back.
    QTest::newRow("grows past 32 MB")
            << html("<html><body><script>document.body.append(document.createComment("
                    "'x'.repeat(33 * 1024 * 1024)));</script></body></html>")
            << RenderDeadlineMs << QString::fromLatin1(TooLargeText) << QByteArray();
}

void TestRender::hostilePages()
{
    QFETCH(TTestResponse, page);
    QFETCH(int, deadlineMs);
    QFETCH(QString, expected);
    QFETCH(QByteArray, inDocument);
    m_server->Route("/hostile", page);

    TRenderResult result;
    QVERIFY(renderAndWait(*m_renderer, request(m_server->Url("/hostile"), deadlineMs), &result));
    if (expected == QLatin1String("ok")) {
        QVERIFY2(result.Ok, qPrintable(result.ErrorText));
    } else if (expected != QLatin1String("any")) {
        QVERIFY(!result.Ok);
        QCOMPARE(result.ErrorText, expected);
    }
    // Ok and an empty error text agree in every row, including the "any" rows.
    QVERIFY(result.Ok != !result.ErrorText.isEmpty());
    QVERIFY(result.Document.contains(inDocument));
    // No row may expose local file contents or end on a file: or data: address.
    QVERIFY(!result.Document.contains("root:x:0:0"));
    QVERIFY(!result.FinalUrl.startsWith(QLatin1String("file:")));
    QVERIFY(!result.FinalUrl.startsWith(QLatin1String("data:")));
    // After each hostile page the shared renderer must still render a plain page.
    rendersPlainPage(*m_renderer);
}

void TestRender::engineKilledMidRender()
{
    // The server sends the header and then holds the body back, so the render is still running
    // when the engine is killed.
    TTestResponse stalls = html("");
    stalls.Body = QByteArray(1000, 'x');
    stalls.Delivery = TTestResponse::TDelivery::StallAfterHeader;
    m_server->Route("/stalls", stalls);
    const auto outcome = start(*m_renderer, request(m_server->Url("/stalls")), this);
    // Waiting for the request to reach the server ensures the engine is up and in the middle of
    // the render before the kill.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->RequestCount("/stalls") == 1, 30000);
    const QList<qint64> engine = m_renderer->EngineProcessIds();
    const qint64 browser = browserProcess(engine);
    QVERIFY(browser > 0);
    QCOMPARE(::kill(pid_t(browser), SIGKILL), 0);

    // The pending render must end exactly once, with EngineCrashText.
    QTRY_COMPARE_WITH_TIMEOUT(outcome->Done, 1, 30000);
    QVERIFY(!outcome->Result.Ok);
    QCOMPARE(outcome->Result.ErrorText, QString::fromLatin1(EngineCrashText));
    // Every process of that engine must end, not only the killed one.
    QTRY_VERIFY_WITH_TIMEOUT(allGone(engine), 10000);
    rendersPlainPage(*m_renderer);
}

void TestRender::brokenEngine_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("expected");
    // The engine reads commands on descriptor 3 and answers on 4, each message ended by NUL.
    QTest::newRow("garbage") << QByteArray("printf 'this is not JSON\\0' >&4; sleep 60") << 30000
                             << QString::fromLatin1(EngineGarbageText);
    // An oversized message must end the render with EngineMessageTooLargeText.
    QTest::newRow("100 MB message")
            << QByteArray("head -c 100000000 /dev/zero | tr '\\0' 'a' >&4; sleep 60") << 30000
            << QString::fromLatin1(EngineMessageTooLargeText);
    // A well-formed answer with a protocol version the renderer does not accept.
    QTest::newRow("unknown version")
            << QByteArray("printf '{\"id\":1,\"result\":{\"protocolVersion\":\"0.9\","
                          "\"product\":\"Other/1.0\"}}\\0' >&4; sleep 60")
            << 30000 << QString::fromLatin1(EngineVersionText);
    QTest::newRow("stops at once")
            << QByteArray("exit 3") << 30000 << QString::fromLatin1(EngineCrashText);
    // An engine that never answers fails at the render deadline, kept at 2000 ms here.
    QTest::newRow("hangs") << QByteArray("sleep 60") << 2000 << QString::fromLatin1(TimedOutText);
}

void TestRender::brokenEngine()
{
    QFETCH(QByteArray, script);
    QFETCH(int, deadlineMs);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    // The script takes the engine's program name, so with the PATH set below it is found in place
    // of any real engine.
    const QString fake = folder.filePath(QLatin1String(EngineProgram));
    QVERIFY(WriteFileBytes(fake, "#!/bin/sh\n" + script + "\n"));
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A renderer of its own, so the fake engine never replaces the shared renderer's engine.
    TRenderer renderer;
    {
        const TPathFirst path(folder.path());
        // Twice: the second render starts a fresh engine and meets the same fault.
        for (int round = 0; round < 2; ++round) {
            TRenderResult result;
            QVERIFY(renderAndWait(renderer, request(m_server->Url("/plain"), deadlineMs), &result));
            QVERIFY(!result.Ok);
            QCOMPARE(result.ErrorText, expected);
        }
        // Each fake script sleeps for 60 seconds, so the processes end in time only if the
        // renderer stops them; this is checked before the PATH is restored.
        QTRY_VERIFY_WITH_TIMEOUT(renderer.EngineProcessIds().isEmpty(), 10000);
    }
    // Once the PATH is restored, the same renderer starts the real engine again, if one is
    // installed.
    if (m_realEngine)
        rendersPlainPage(renderer);
}

void TestRender::missingEngine()
{
    QTemporaryDir empty;
    // PATH holds only an empty folder, so no engine can be found.
    const TPathFirst path(empty.path(), true);
    QVERIFY(!TRenderer::EngineInstalled());
    TRenderResult result;
    QVERIFY(renderAndWait(*m_renderer, request(m_server->Url("/plain")), &result));
    QVERIFY(!result.Ok);
    QCOMPARE(result.ErrorText, QString::fromLatin1(NoEngineText));
    // No request reaches the server: the render fails before any page is fetched.
    QCOMPARE(m_server->Requests().size(), 0);
}

void TestRender::rootNeedsConsent()
{
    if (::geteuid() != 0)
        QSKIP("only as root");
    QTemporaryDir folder;
    const QString fake = folder.filePath(QLatin1String(EngineProgram));
    // If the fake engine runs at all, it leaves a marker file next to itself.
    QVERIFY(WriteFileBytes(fake, "#!/bin/sh\ntouch \"$0.started\"\n"));
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const TPathFirst path(folder.path());
    // Without the no-sandbox override, a render as root must be refused before the engine starts.
    qunsetenv("TAVREL_RENDER_NO_SANDBOX");
    TRenderResult result;
    const bool ended = renderAndWait(*m_renderer, request(m_server->Url("/plain")), &result);
    // The override is set again before any check, so a failing QVERIFY cannot leave it unset for
    // later tests.
    qputenv("TAVREL_RENDER_NO_SANDBOX", "1");
    QVERIFY(ended);
    QVERIFY(!result.Ok);
    QCOMPARE(result.ErrorText, QString::fromLatin1(EngineRootText));
    // There is no marker, so the engine program was never started.
    QVERIFY(!QFile::exists(fake + QLatin1String(".started")));
}

void TestRender::idleEngineQuits()
{
    TRenderer renderer;
    // 500 ms of idle time lets the engine quit soon after a render.
    renderer.SetIdleQuitMs(500);
    rendersPlainPage(renderer);
    const QList<qint64> first = renderer.EngineProcessIds();
    QVERIFY(!first.isEmpty());
    // EngineProcessIds empties once the renderer lets the engine go, and allGone then waits for
    // the processes themselves to exit.
    QTRY_VERIFY_WITH_TIMEOUT(renderer.EngineProcessIds().isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(allGone(first), 10000);
    // The next render starts it again.
    rendersPlainPage(renderer);
    QVERIFY(!renderer.EngineProcessIds().isEmpty());
}

void TestRender::memoryRestartsEngine()
{
    TRenderer renderer;
    renderer.SetMemoryLimit(1); // any engine is over it: it is replaced after its render
    TRenderRequest renderRequest = request(m_server->Url("/plain"));
    // A two-second wait keeps the render running long enough to read the engine's process ids
    // while it works.
    renderRequest.Wait = TWait::Seconds;
    renderRequest.WaitSeconds = 2;
    const auto outcome = start(renderer, renderRequest, this);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->RequestCount("/plain") == 1, 30000);
    const QList<qint64> first = renderer.EngineProcessIds();
    QTRY_COMPARE_WITH_TIMEOUT(outcome->Done, 1, 30000);
    QVERIFY2(outcome->Result.Ok, qPrintable(outcome->Result.ErrorText));
    // The engine used for that render ends once the render is done, because it is over the limit.
    QTRY_VERIFY_WITH_TIMEOUT(allGone(first), 10000);
    // A very high limit (1 shifted left by 40), so the engine started next is kept.
    renderer.SetMemoryLimit(qint64(1) << 40);
    rendersPlainPage(renderer);
}

void TestRender::maxAtOnce_data()
{
    QTest::addColumn<int>("atOnce");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

void TestRender::maxAtOnce()
{
    QFETCH(int, atOnce);
    TRenderer renderer;
    renderer.SetMaxAtOnce(atOnce);
    // Each page takes a while: the renders overlap as far as they may.
    TTestResponse slow = html("<html><body>" + QByteArray(40, 'x') + "</body></html>");
    slow.Delivery = TTestResponse::TDelivery::Drip;
    slow.DripBytes = 10;
    slow.DripMs = 100;
    m_server->Route("/slow", slow);
    int running = 0;
    int most = 0;
    int done = 0;
    // The start callback raises the running count and keeps the highest value seen, and the done
    // callback lowers it. All five renders are handed over at once.
    for (int i = 0; i < 5; ++i)
        renderer.Render(
                request(m_server->Url("/slow")), this, [&] { most = qMax(most, ++running); },
                [&](const TRenderResult &result) {
                    QVERIFY2(result.Ok, qPrintable(result.ErrorText));
                    --running;
                    ++done;
                });
    // Straight after Render returns, all five count as pending, whether queued or started.
    QCOMPARE(renderer.Pending(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(done, 5, 60000);
    // The peak equals the limit: renders overlap up to it and never beyond.
    QCOMPARE(most, atOnce);
    QCOMPARE(renderer.Pending(), 0);
}

void TestRender::cancelAtEveryMoment_data()
{
    // queued: cancelled before it starts; starting: cancelled after the start callback fires,
    // while the renderer's engine is still coming up; running: cancelled after the page request
    // has reached the server.
    QTest::addColumn<QString>("moment");
    QTest::newRow("queued") << QStringLiteral("queued");
    QTest::newRow("starting") << QStringLiteral("starting");
    QTest::newRow("running") << QStringLiteral("running");
}

void TestRender::cancelAtEveryMoment()
{
    QFETCH(QString, moment);
    TTestResponse stalls = html("");
    stalls.Body = QByteArray(1000, 'x');
    stalls.Delivery = TTestResponse::TDelivery::StallAfterHeader;
    m_server->Route("/stalls", stalls);
    // A renderer of its own: "starting" needs an engine that is not yet up.
    TRenderer renderer;
    TRenderer::TTicket ticket = 0;
    std::shared_ptr<TOutcome> cancelled;
    if (moment == QLatin1String("queued")) {
        TRenderer::TTicket firstTicket = 0;
        // Started first, so the second render is still queued when it is cancelled, leaving one
        // pending.
        const auto first = start(renderer, request(m_server->Url("/stalls")), this, &firstTicket);
        cancelled = start(renderer, request(m_server->Url("/plain")), this, &ticket);
        renderer.Cancel(ticket);
        QCOMPARE(renderer.Pending(), 1);
        QTRY_VERIFY(first->Started);
        // The first render is cancelled too, once started, so that nothing is pending below.
        renderer.Cancel(firstTicket);
    } else if (moment == QLatin1String("starting")) {
        cancelled = start(renderer, request(m_server->Url("/stalls")), this, &ticket);
        QTRY_VERIFY(cancelled->Started);
        renderer.Cancel(ticket);
    } else {
        cancelled = start(renderer, request(m_server->Url("/stalls")), this, &ticket);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->RequestCount("/stalls") == 1, 30000);
        renderer.Cancel(ticket);
    }
    // Cancel takes effect at once: nothing is left pending.
    QCOMPARE(renderer.Pending(), 0);
    // A render after it ends while the cancelled one says nothing.
    rendersPlainPage(renderer);
    // The cancelled render's done callback never fires, even after a later render has finished.
    QCOMPARE(cancelled->Done, 0);
    // A render cancelled in the queue was never started either.
    QVERIFY(moment != QLatin1String("queued") || !cancelled->Started);
}

TAVREL_TEST_MAIN(TestRender, QCoreApplication)
#include "tst_render.moc"
