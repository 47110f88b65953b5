/*
 * Tests the HTTP client and the page download that drives it, against test servers that run inside
 * the same process. Most tests set up a TTestHttpServer with routes or redirects, start a download
 * through the TRun helper, and wait for its Done signal. They then compare the client's status,
 * reason, header lines and document, the download's outcome and error text, and the requests the
 * server recorded. Before each test, init sets the time-out unit to 100 ms, so settings counted in
 * units give short waits; timeoutIntervals raises the unit for itself only. A failure that has no
 * HTTP error status is expected to show as status 404, with the network's text as its reason.
 */
#include "check/Download.h"
#include "check/HttpCli.h"
#include "common/Utils.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// These declarations let QTest data columns and QFETCH hold these types by value.
Q_DECLARE_METATYPE(TTestResponse)
Q_DECLARE_METATYPE(TDownloadOutcome)
Q_DECLARE_METATYPE(TTimeoutRule)

using TState = THttpCli::TState;
using TDelivery = TTestResponse::TDelivery;

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 makes the system choose a free port. The probe closes when it is destroyed on return,
    // which leaves that port with no listener for the "connection refused" row.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One client with its download, and what they report.
struct TRun
{
    explicit TRun(const TDownloadSettings &settings = {},
                  TTimeoutRule rule = TTimeoutRule::ConnectThenTransfer)
        : Settings(settings)
        , Download(Cli, Settings, rule)
        , DocBegins(&Cli, &THttpCli::DocBegin)
        , DocData(&Cli, &THttpCli::DocData)
        , States(&Cli, &THttpCli::StateChange)
        , RequestDones(&Cli, &THttpCli::RequestDone)
        , Dones(&Download, &TPageDownload::Done)
    {
        // The user agent and the Accept line are set once per run. The proxy is set in Run,
        // because whether the proxy is used depends on the address.
        SetUserAgent(Cli, Settings);
        Cli.SetAccept(QStringLiteral("*/*"));
    }
    // Starts the download of `url` and waits for its end.
    bool Run(const QString &url, int waitMs = 10000)
    {
        // The proxy choice is made for this URL, so the exclusion list is applied to its host
        // part.
        SetProxy(Cli, url, Settings);
        // Run is true only if the download started, Done arrived within waitMs, and it arrived
        // exactly once. If DownloadPage refuses to start, the evaluation stops there and nothing
        // is awaited.
        return Download.DownloadPage(url) && Dones.wait(waitMs) && Dones.size() == 1;
    }
    const TDownloadResult &Result() const { return Download.Result(); }

    TDownloadSettings Settings;
    THttpCli Cli;
    TPageDownload Download;
    QSignalSpy DocBegins;
    QSignalSpy DocData;
    QSignalSpy States;
    QSignalSpy RequestDones;
    QSignalSpy Dones;
};

// Reads the new state from the first argument of each recorded StateChange, in the order the
// signals were emitted.
QList<TState> states(const QSignalSpy &spy)
{
    QList<TState> list;
    for (const QList<QVariant> &args : spy)
        list.append(args.at(0).value<TState>());
    return list;
}

} // namespace

// QTest runs each slot once for every row that the slot of the same name ending in _data adds, and
// it calls init before each test.
class TestHttpCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void responses_data();
    void responses();
    void failures_data();
    void failures();
    void redirects_data();
    void redirects();
    void requestHeaders_data();
    void requestHeaders();
    void cookiesAreNotKept();
    void responseHeaderLines();
    void statesAndProgress();
    void timeouts_data();
    void timeouts();
    void timeoutIntervals();
    void noConnectionLimit();
    void abort_data();
    void abort();
    void clientMayBeDestroyedWhenDone_data();
    void clientMayBeDestroyedWhenDone();
    void destroyWhileRunning();
    void proxyExclusion_data();
    void proxyExclusion();
    void proxy_data();
    void proxy();
    void serverKey_data();
    void serverKey();
    void https_data();
    void https();
};

void TestHttpCli::init()
{
    // With one unit at 100 ms, ConnTimeout 1 waits 100 ms and 100 waits 10 s. The value is reset
    // here because timeoutIntervals changes it.
    TimeoutUnitMs = 100;
}

// ---- What the client reads back, and how the download counts it ----

void TestHttpCli::responses_data()
{
    QTest::addColumn<TTestResponse>("response");
    // With noData on, a download whose announced length is zero counts as NoData rather than
    // Success; see the rows below.
    QTest::addColumn<bool>("noData");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<TDownloadOutcome>("outcome");
    QTest::addColumn<QString>("errorText");

    // The body "<html>hello</html>" is 6 + 5 + 7 = 18 bytes, so the expected length is 18.
    QTest::newRow("200") << answer("<html>hello</html>") << false << 200 << "OK" << qint64(18)
                         << QByteArray("<html>hello</html>") << TDownloadOutcome::Success << "";
    QTest::newRow("404 with its own reason")
            << answer("nope", 404, "Gone Fishing") << false << 404 << "Gone Fishing" << qint64(4)
            << QByteArray("nope") << TDownloadOutcome::Failed << "Gone Fishing";
    TTestResponse unauthorized = answer("who?", 401, "Unauthorized");
    unauthorized.HeaderLines = {"WWW-Authenticate: Basic realm=\"pages\""};
    QTest::newRow("401") << unauthorized << false << 401 << "Unauthorized" << qint64(4)
                         << QByteArray("who?") << TDownloadOutcome::Failed << "Unauthorized";
    // HTTP/1.1 allows an empty reason phrase; the failure must still say something.
    QTest::newRow("503 without a reason phrase")
            << answer("", 503, "") << false << 503 << "" << qint64(0) << QByteArray()
            << TDownloadOutcome::Failed << "HTTP status 503";
    // A 304 reports no length (-1) and ends as NotModified, even with NoData on.
    QTest::newRow("304 with NoData")
            << answer("", 304, "Not Modified") << true << 304 << "Not Modified" << qint64(-1)
            << QByteArray() << TDownloadOutcome::NotModified << "";
    QTest::newRow("length 0") << answer("") << false << 200 << "OK" << qint64(0) << QByteArray()
                              << TDownloadOutcome::Success << "";
    // An announced length of 0 with NoData on gives the NoData outcome and its text. The same body
    // without NoData, in the row above, is a Success.
    QTest::newRow("length 0 with NoData")
            << answer("") << true << 200 << "OK" << qint64(0) << QByteArray()
            << TDownloadOutcome::NoData << "Download contains no data";
    // With no Content-Length line sent, the length stays -1. An empty body then still counts as
    // Success, even with NoData on.
    TTestResponse unannounced = answer("");
    unannounced.SendLength = false;
    QTest::newRow("empty body without a length, NoData")
            << unannounced << true << 200 << "OK" << qint64(-1) << QByteArray()
            << TDownloadOutcome::Success << "";
    // The explicit size keeps the embedded NUL bytes, where the constructor that takes only a
    // pointer would stop at the first NUL.
    const QByteArray binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\xff", 19);
    TTestResponse picture = answer(binary);
    picture.HeaderLines = {"Content-Type: image/png"};
    QTest::newRow("binary body with NUL bytes") << picture << false << 200 << "OK" << qint64(19)
                                                << binary << TDownloadOutcome::Success << "";
    // 27 bytes repeated 200 times gives a 5,400-byte text that compresses well.
    const QByteArray text = QByteArray("<p>the same line again</p>\n").repeated(200);
    TTestResponse gzip = answer(text);
    // The server compresses the body itself, so the expected document is the decoded text.
    gzip.Gzip = true;
    // The manager decodes the body and drops the length of the compressed bytes.
    QTest::newRow("gzip") << gzip << false << 200 << "OK" << qint64(-1) << text
                          << TDownloadOutcome::Success << "";
    // Past 10 MB at more than 40 times its size: the network library would call it broken.
    const QByteArray large = QByteArray("<tr><td>0</td></tr>\n").repeated(600000);
    // 20 bytes repeated 600,000 times is 12,000,000 bytes. The body is compressed here, and the
    // encoding line is written by hand.
    TTestResponse dense = answer(GzipBytes(large));
    dense.HeaderLines = {"Content-Encoding: gzip"};
    QTest::newRow("gzip of 12 MB, 400 times smaller") << dense << false << 200 << "OK" << qint64(-1)
                                                      << large << TDownloadOutcome::Success << "";
    // qCompress puts a four-byte size in front of its zlib data; dropping it leaves what a deflate
    // encoding carries.
    const QByteArray zlib = qCompress(text).mid(4); // the zlib stream of qCompress
    TTestResponse deflate = answer(zlib);
    deflate.HeaderLines = {"Content-Encoding: deflate"};
    QTest::newRow("deflate") << deflate << false << 200 << "OK" << qint64(-1) << text
                             << TDownloadOutcome::Success << "";
    // Cutting 2 bytes in front and 6 bytes in all, which leaves off the 4-byte trailer, leaves raw
    // deflate data. The client must decode both forms.
    deflate.Body = zlib.mid(2, zlib.size() - 6); // without the zlib head and checksum
    QTest::newRow("deflate without its wrapper") << deflate << false << 200 << "OK" << qint64(-1)
                                                 << text << TDownloadOutcome::Success << "";
    // The header's bound counts the status line, every header line and their line ends.
    const auto withHeaderOf = [](qint64 size) {
        TTestResponse r = answer("body");
        const QByteArray fixed = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nX-Fill: \r\n";
        r.HeaderLines = {"X-Fill: " + QByteArray(size - fixed.size(), 'f')};
        return r;
    };
    QTest::newRow("header at its bound")
            << withHeaderOf(MaxHeaderSize) << false << 200 << "OK" << qint64(4)
            << QByteArray("body") << TDownloadOutcome::Success << "";
    // Each line is short, so this row fails only because of the total size of all 10,000 lines.
    TTestResponse manyLines = answer("body");
    for (int i = 0; i < 10000; ++i)
        manyLines.HeaderLines << "X-Line-" + QByteArray::number(i) + ": value";
    QTest::newRow("header of 10,000 short lines")
            << manyLines << false << 404 << HeaderTooLargeText << qint64(-1) << QByteArray()
            << TDownloadOutcome::Failed << HeaderTooLargeText;
    // One byte more than the bound fails with the same text. This row still expects the
    // Content-Length of 4, while the 10,000-line row expects -1.
    QTest::newRow("header one byte past its bound")
            << withHeaderOf(MaxHeaderSize + 1) << false << 404 << HeaderTooLargeText << qint64(4)
            << QByteArray() << TDownloadOutcome::Failed << HeaderTooLargeText;
    // Plain text marked as gzip makes decoding fail. That failure ends as a 404 whose reason is
    // the decompressor's message.
    TTestResponse broken = answer("this is not compressed");
    broken.HeaderLines = {"Content-Encoding: gzip"};
    QTest::newRow("gzip that is not")
            << broken << false << 404 << "Decompression failed: incorrect header check"
            << qint64(-1) << QByteArray() << TDownloadOutcome::Failed
            << "Decompression failed: incorrect header check";
}

void TestHttpCli::responses()
{
    QFETCH(TTestResponse, response);
    QFETCH(bool, noData);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    // The route is set before the download starts, so the very first request finds it.
    server.Route("/page", response);
    TDownloadSettings settings;
    settings.NoData = noData;
    TRun run(settings);
    QVERIFY(run.Run(server.Url("/page")));

    QTEST(run.Cli.StatusCode(), "status");
    QTEST(run.Cli.ReasonPhrase(), "reason");
    QTEST(run.Cli.ContentLength(), "length");
    QTEST(run.Cli.Document(), "document");
    // The received count equals the length of the document after decoding, not the bytes on the
    // wire, as the gzip rows show.
    QCOMPARE(run.Cli.RcvdCount(), run.Cli.Document().size());
    QTEST(run.Result().Outcome, "outcome");
    QTEST(run.Result().ErrorText, "errorText");
    QCOMPARE(run.RequestDones.size(), 1);
    // The RequestDone argument is true exactly when the final status is below 400.
    QCOMPARE(run.RequestDones.at(0).at(0).toBool(), run.Cli.StatusCode() < 400);
    QCOMPARE(run.Cli.State(), TState::Ready);
    QVERIFY(!run.Cli.Running());

    // TakeDocument hands over the body and leaves the client's document empty, as the next line
    // checks.
    const QByteArray document = run.Cli.TakeDocument();
    QTEST(document, "document");
    QVERIFY(run.Cli.Document().isEmpty());
}

// Failures without an HTTP error status end as 404 with the network's text.
void TestHttpCli::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    // closedPort gives a local port with no listener, so the connection is refused at once.
    QTest::newRow("connection refused")
            << QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()) << "Connection refused";
    QTest::newRow("unknown host") << "http://nonexistent.invalid/"
                                  << "Host nonexistent.invalid not found";
    // Only web pages: a stored address must not read local files.
    QTest::newRow("file address") << "file:///etc/passwd"
                                  << "Protocol \"file\" is unknown";
    // An address with no scheme is refused with an empty protocol name.
    QTest::newRow("no scheme") << "www.example.invalid/"
                               << "Protocol \"\" is unknown";
    // Rows that start with '/' are turned into addresses of the local server in failures, after
    // its routes exist.
    QTest::newRow("redirect to a file") << "/to-file"
                                        << "Protocol \"file\" is unknown";
    QTest::newRow("broken transfer") << "/broken"
                                     << "Connection closed";
}

void TestHttpCli::failures()
{
    QFETCH(QString, url);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    // The redirect leads to a file address, so the same protocol rule must also hold for an
    // address reached by redirect.
    server.Redirect("/to-file", QStringLiteral("file:///etc/passwd"));
    TTestResponse broken = answer("only a part");
    // SendLength is false, so only the hand-written Content-Length of 1000 is sent. The body is
    // far shorter, and the server then closes the connection, which ends in "Connection closed".
    broken.HeaderLines = {"Content-Length: 1000", "Connection: close"};
    broken.SendLength = false;
    server.Route("/broken", broken);
    // toLatin1 works because these paths are plain ASCII.
    if (url.startsWith(QLatin1Char('/')))
        url = server.Url(url.toLatin1());

    TRun run;
    QVERIFY(run.Run(url));
    QCOMPARE(run.Cli.StatusCode(), 404);
    QTEST(run.Cli.ReasonPhrase(), "reason");
    QCOMPARE(run.Result().Outcome, TDownloadOutcome::Failed);
    QTEST(run.Result().ErrorText, "reason");
    QVERIFY(!run.Result().Ok());
}

void TestHttpCli::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("relative"); // the Location line gives only a path
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // Five redirects are followed; a sixth ends the download as "Too many redirects".
    QTest::newRow("5 redirects") << 5 << false << 200 << "OK";
    QTest::newRow("6 redirects") << 6 << false << 404 << "Too many redirects";
    QTest::newRow("relative address") << 1 << true << 200 << "OK";
}

void TestHttpCli::redirects()
{
    QFETCH(int, hops);
    QFETCH(bool, relative);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/end", answer("the end"));
    // RedirectChain's return value is used as the address where the chain starts. In the relative
    // row, only /hop1 is routed, by the line below.
    const QString first =
            relative ? server.Url("/hop1") : server.RedirectChain("/hop", hops, server.Url("/end"));
    // The Location "end" is resolved against /hop1, so the client asks for /end.
    if (relative)
        server.Redirect("/hop1", QStringLiteral("end"), 301);

    TRun run;
    QVERIFY(run.Run(first));
    QTEST(run.Cli.StatusCode(), "status");
    QTEST(run.Cli.ReasonPhrase(), "reason");
    // The last hop is asked for exactly once in every row. With six hops, the sixth redirect is
    // received but not followed.
    QCOMPARE(server.RequestCount("/hop" + QByteArray::number(hops)), 1);
    if (run.Cli.StatusCode() == 200) {
        // Only the final answer counts: nothing of the redirects is mixed into it.
        QCOMPARE(run.Cli.Document(), QByteArray("the end"));
        QCOMPARE(run.DocBegins.size(), 1);
        // The header lines are those of the final answer only; the redirects' lines are dropped.
        QCOMPARE(run.Cli.RcvdHeader(), QStringList({"Content-Length: 7"}));
        QCOMPARE(run.Cli.ContentLength(), qint64(7));
    } else {
        // Past the limit, no document begins and /end is never asked for.
        QCOMPARE(run.DocBegins.size(), 0);
        QCOMPARE(server.RequestCount("/end"), 0);
    }
}

// ---- The request ----

void TestHttpCli::requestHeaders_data()
{
    QTest::addColumn<QString>("userAgentPref");
    QTest::addColumn<bool>("lastModifiedPref");
    QTest::addColumn<QString>("lastModified");
    QTest::addColumn<QString>("cookie");
    QTest::addColumn<QByteArray>("userAgent");
    QTest::addColumn<QByteArray>("ifModifiedSince"); // null: no such line
    QTest::addColumn<QByteArray>("cookieLine");

    // This is the client's own agent string, used when the preference is empty. It includes
    // SystemName.
    const QByteArray ownAgent =
            "Mozilla/3.0 (compatible; Tavrel 1.0.12; " + SystemName().toLatin1() + ")";
    QTest::newRow("the program's agent, If-Modified-Since")
            << "" << true << "Sat, 29 Oct 1994 19:43:31 GMT"
            << "" << ownAgent << QByteArray("Sat, 29 Oct 1994 19:43:31 GMT") << QByteArray();
    QTest::newRow("the agent of the preference, a cookie")
            << "Checker/2.0 (test)" << true << ""
            << "a=b; c=d" << QByteArray("Checker/2.0 (test)") << QByteArray()
            << QByteArray("a=b; c=d");
    QTest::newRow("If-Modified-Since switched off")
            << "" << false << "Sat, 29 Oct 1994 19:43:31 GMT"
            << "" << ownAgent << QByteArray() << QByteArray();
    // A stored date that cannot be parsed is still sent exactly as stored.
    QTest::newRow("a stored date in an odd form goes back unchanged")
            << "" << true << "Tuesday, 03-Dec-96 10:00:00 GMT+01 (local)"
            << "" << ownAgent << QByteArray("Tuesday, 03-Dec-96 10:00:00 GMT+01 (local)")
            << QByteArray();
    // A stored value must not add lines of its own to the request.
    QTest::newRow("a line break in the stored date")
            << "" << true << "Sat, 29 Oct 1994\r\nX-Injected: 1"
            << "a=b\r\nX-Injected: 2" << ownAgent << QByteArray() << QByteArray();
}

void TestHttpCli::requestHeaders()
{
    QFETCH(QString, userAgentPref);
    QFETCH(bool, lastModifiedPref);
    QFETCH(QString, lastModified);
    QFETCH(QString, cookie);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/page", answer("x"));

    TDownloadSettings settings;
    settings.UserAgent = userAgentPref;
    settings.LastModified = lastModifiedPref;
    // The client is built by hand here, not through TRun, because the stored date and the cookie
    // must go in before the download starts.
    THttpCli cli;
    SetUserAgent(cli, settings);
    SetProxy(cli, server.Url("/page"), settings);
    cli.SetAccept(QStringLiteral("*/*"));
    SetIfModifiedSince(cli, settings, lastModified);
    TPageDownload download(cli, settings);
    QSignalSpy done(&download, &TPageDownload::Done);
    // The cookie is passed with this one download, so the request carries exactly that Cookie
    // value.
    QVERIFY(download.DownloadPage(server.Url("/page"), cookie));
    QVERIFY(done.wait());

    QCOMPARE(server.Requests().size(), 1);
    const TTestRequest &request = server.Requests().at(0);
    QCOMPARE(request.Method, QByteArray("GET"));
    QCOMPARE(request.Target, QByteArray("/page"));
    // Counting the User-Agent and Accept lines shows that neither was sent twice.
    QCOMPARE(request.HeaderCount("User-Agent"), 1);
    QTEST(request.Header("User-Agent"), "userAgent");
    QCOMPARE(request.HeaderCount("Accept"), 1);
    QCOMPARE(request.Header("Accept"), QByteArray("*/*"));
    QTEST(request.Header("If-Modified-Since"), "ifModifiedSince");
    QTEST(request.Header("Cookie"), "cookieLine");
    QCOMPARE(request.HeaderCount("X-Injected"), 0);
    // No proxy is set up here, so no Proxy-Authorization line may be sent.
    QVERIFY(request.Header("Proxy-Authorization").isNull());
}

// The shared manager keeps no cookies: each check sends only the cookie it is given.
void TestHttpCli::cookiesAreNotKept()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse setter = answer("x");
    setter.HeaderLines = {"Set-Cookie: session=secret; Path=/"};
    server.Route("/set", setter);
    server.Route("/next", answer("y"));

    // Each TRun has its own client, so the second request shows what the shared manager keeps
    // between checks.
    TRun first;
    QVERIFY(first.Run(server.Url("/set")));
    TRun second;
    QVERIFY(second.Run(server.Url("/next")));
    QCOMPARE(server.Requests().size(), 2);
    // The first answer set a cookie, but the second request carries no Cookie line.
    QVERIFY(server.Requests().at(1).Header("Cookie").isNull());
}

// The header lines as the check reads them: "Name: value", in order, repeated lines apart.
void TestHttpCli::responseHeaderLines()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse response = answer("x");
    response.HeaderLines = {"Last-Modified:Tue, 15 Nov 1994 12:45:26 GMT", "Set-Cookie: a=1",
                            "Set-Cookie: b=2", "Content-Type: text/html; charset=utf-8"};
    server.Route("/page", response);

    TRun run;
    // The server adds its Content-Length line after the route's own lines, so that line comes
    // last.
    QVERIFY(run.Run(server.Url("/page")));
    // Written without a space after the colon, the value still arrives whole.
    QCOMPARE(run.Cli.RcvdHeader(),
             QStringList({"Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT", "Set-Cookie: a=1",
                          "Set-Cookie: b=2", "Content-Type: text/html; charset=utf-8",
                          "Content-Length: 1"}));
}

void TestHttpCli::statesAndProgress()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse response = answer("0123456789");
    // A 10-byte body sent 4 bytes every 20 ms arrives in blocks of 4, 4 and 2.
    response.Delivery = TDelivery::Drip;
    response.DripBytes = 4;
    response.DripMs = 20;
    server.Route("/page", response);

    TRun run;
    QVERIFY(run.Run(server.Url("/page")));
    // This is the full order of states for a request that succeeds: Connecting, WaitingHeader,
    // Receiving, Ready.
    QCOMPARE(states(run.States),
             QList<TState>({TState::Connecting, TState::WaitingHeader, TState::Receiving,
                            TState::Ready}));
    QCOMPARE(run.DocBegins.size(), 1);
    QList<qint64> counts;
    // Each DocData carries the running total of bytes received, so the totals rise and the last
    // one equals the body length.
    for (const QList<QVariant> &args : run.DocData)
        counts.append(args.at(0).toLongLong());
    QVERIFY2(counts.size() >= 2, "the body came in several blocks");
    QVERIFY(std::is_sorted(counts.begin(), counts.end()));
    QCOMPARE(counts.last(), qint64(10));
    QCOMPARE(run.Cli.RcvdCount(), qint64(10));

    // One request at a time; the same client serves the next one.
    QVERIFY(run.Cli.Get());
    QVERIFY(!run.Cli.Get());
    QSignalSpy done(&run.Cli, &THttpCli::RequestDone);
    QVERIFY(done.wait());
    QCOMPARE(run.Cli.Document(), QByteArray("0123456789"));
    // The second request went over the first connection, so the server saw only one.
    QCOMPARE(server.Connections(), 1); // kept alive
}

// ---- Time-outs (one unit is 100 ms here) ----

void TestHttpCli::timeouts_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<TTimeoutRule>("rule");
    QTest::addColumn<int>("connTimeout");
    QTest::addColumn<int>("txTimeout");
    QTest::addColumn<TDownloadOutcome>("outcome");

    TTestResponse silent = answer("x");
    silent.Delivery = TDelivery::NeverAnswer;
    // ConnTimeout 1 is 100 ms and TxTimeout 100 is 10 s, so only the connection time-out can end
    // this row within the wait.
    QTest::newRow("server never answers") << silent << TTimeoutRule::ConnectThenTransfer << 1 << 100
                                          << TDownloadOutcome::TimedOut;
    // The connection time-out would wait 10 s: the transfer time-out must end it.
    TTestResponse stall = answer(QByteArray(100, 'x'));
    // ConnTimeout 100 is 10 s and TxTimeout 1 is 100 ms. The server sends the header and then
    // nothing more.
    stall.Delivery = TDelivery::StallAfterHeader;
    QTest::newRow("stall after the header")
            << stall << TTimeoutRule::ConnectThenTransfer << 100 << 1 << TDownloadOutcome::TimedOut;
    // 16 blocks 50 ms apart: longer than either time-out, but no pause reaches 400 ms.
    TTestResponse drip = answer(QByteArray(16, 'x'));
    // 16 bytes at 50 ms each take about 800 ms, against a time-out of 4 units, or 400 ms.
    drip.Delivery = TDelivery::Drip;
    drip.DripMs = 50;
    QTest::newRow("slow but steady transfer")
            << drip << TTimeoutRule::ConnectThenTransfer << 4 << 4 << TDownloadOutcome::Success;
    // Under ConnectOnly, the connection time-out covers the whole transfer, so the same slow body
    // times out.
    QTest::newRow("slow transfer, connection time-out only")
            << drip << TTimeoutRule::ConnectOnly << 4 << 4 << TDownloadOutcome::TimedOut;
}

void TestHttpCli::timeouts()
{
    QFETCH(TTestResponse, response);
    QFETCH(TTimeoutRule, rule);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/page", response);
    QFETCH(int, connTimeout);
    QFETCH(int, txTimeout);
    TDownloadSettings settings;
    settings.ConnTimeout = connTimeout;
    settings.TxTimeout = txTimeout;

    TRun run(settings, rule);
    // The 8 s wait is shorter than the 10 s time-outs, so a row passes only if the shorter
    // time-out ends it.
    QVERIFY(run.Run(server.Url("/page"), 8000));
    QTEST(run.Result().Outcome, "outcome");
    if (run.Result().Outcome == TDownloadOutcome::TimedOut) {
        // A time-out ends the client through an abort. The client shows the abort text, but the
        // download reports "Check timed out" and records no abort request.
        QVERIFY(run.Download.TimedOut());
        QVERIFY(!run.Download.AbortRequested());
        QCOMPARE(run.Result().ErrorText, QStringLiteral("Check timed out"));
        QCOMPARE(run.Cli.StatusCode(), 404);
        QCOMPARE(run.Cli.ReasonPhrase(), QStringLiteral("Connection aborted on request"));
    } else {
        QCOMPARE(run.Cli.Document(), response.Body);
    }
}

void TestHttpCli::timeoutIntervals()
{
    // At 10 s per unit, no time-out can fire during this test, and the intervals can be read back:
    // 18 units is 180,000 ms.
    TimeoutUnitMs = 10000;
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse stall = answer("x");
    stall.Delivery = TDelivery::StallAfterHeader;
    server.Route("/page", stall);
    TDownloadSettings settings;
    settings.ConnTimeout = 18;
    settings.TxTimeout = 2;
    THttpCli cli;
    TPageDownload download(cli, settings);
    QSignalSpy begun(&cli, &THttpCli::DocBegin);
    QVERIFY(download.DownloadPage(server.Url("/page")));
    // Until the header arrives, the connection time-out is in force.
    QCOMPARE(download.TimeoutInterval(), 180000);
    QVERIFY(begun.wait());
    // Once the document begins, the interval changes to the transfer time-out: 2 units is 20,000
    // ms.
    QCOMPARE(download.TimeoutInterval(), 20000);
    QSignalSpy done(&download, &TPageDownload::Done);
    // Cancelling ends the test without waiting for the 20 s time-out.
    download.Abort();
    QVERIFY(done.wait());
}

// A stored 0 (the sliders cannot make it) sets no limit: only a cancel ends the wait.
void TestHttpCli::noConnectionLimit()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse silent = answer("x");
    silent.Delivery = TDelivery::NeverAnswer;
    server.Route("/page", silent);
    TDownloadSettings settings;
    settings.ConnTimeout = 0;
    THttpCli cli;
    TPageDownload download(cli, settings);
    QSignalSpy done(&download, &TPageDownload::Done);
    QVERIFY(download.DownloadPage(server.Url("/page")));
    // A setting of 0 gives an interval of 0, and the server never answers.
    QCOMPARE(download.TimeoutInterval(), 0);
    // No Done arrives within 500 ms, and the download is still running.
    QVERIFY(!done.wait(500));
    QVERIFY(download.Running());
    download.Abort();
    QVERIFY(done.wait());
    QCOMPARE(download.Result().Outcome, TDownloadOutcome::Aborted);
    // Only the cancel ends the wait, so the result is Aborted, not TimedOut.
    QCOMPARE(download.Result().ErrorText, QStringLiteral("Connection aborted on request"));
}

// ---- Cancelling ----

void TestHttpCli::abort_data()
{
    QTest::addColumn<TDelivery>("delivery");
    QTest::addColumn<bool>("throughClient"); // the client's abort rather than the download's
    QTest::newRow("before the header") << TDelivery::NeverAnswer << false;
    QTest::newRow("during the body") << TDelivery::StallAfterHeader << false;
    QTest::newRow("the client's own abort") << TDelivery::StallAfterHeader << true;
}

void TestHttpCli::abort()
{
    QFETCH(TDelivery, delivery);
    QFETCH(bool, throughClient);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse response = answer("partial body");
    response.Delivery = delivery;
    server.Route("/page", response);
    QSignalSpy received(&server, &TTestHttpServer::RequestReceived);

    TRun run;
    THttpCli &cli = run.Cli;
    QSignalSpy &requestDone = run.RequestDones;
    QVERIFY(run.Download.DownloadPage(server.Url("/page")));
    // The test waits until the request reached the server, or until the header arrived, so the
    // cancel falls in the phase the row names.
    if (delivery == TDelivery::NeverAnswer)
        QVERIFY(received.wait());
    else
        QVERIFY(run.DocBegins.wait());
    // One row cancels through the client directly. The others cancel through the download, which
    // then records the cancel itself.
    if (throughClient)
        cli.Abort();
    else
        run.Download.Abort();
    cli.Abort(); // a second cancel changes nothing
    // Right after the cancel, the client is Aborting and has not yet reported RequestDone.
    QCOMPARE(cli.State(), TState::Aborting);
    QCOMPARE(requestDone.size(), 0); // from the event loop, not from inside Abort
    QVERIFY(run.Dones.wait());
    QCOMPARE(requestDone.size(), 1);
    QCOMPARE(requestDone.at(0).at(0).toBool(), false);
    QCOMPARE(cli.StatusCode(), 404);
    QCOMPARE(cli.ReasonPhrase(), QStringLiteral("Connection aborted on request"));
    QVERIFY(cli.Aborted());
    // AbortRequested is true only when the cancel came through the download.
    QVERIFY(run.Download.AbortRequested() != throughClient);
    QCOMPARE(run.Result().Outcome, TDownloadOutcome::Aborted);
    QCOMPARE(run.Result().ErrorText, QStringLiteral("Connection aborted on request"));
    // Whatever states came before, the last two must be Aborting and then Ready.
    QCOMPARE(states(run.States).mid(states(run.States).size() - 2),
             QList<TState>({TState::Aborting, TState::Ready}));

    // Cancelling after the end leaves the result alone: nothing is queued for the event loop.
    run.Download.Abort();
    cli.Abort();
    // Posted events are delivered here, so any Done or RequestDone queued by these late cancels
    // would be counted.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(run.Dones.size(), 1);
    QCOMPARE(requestDone.size(), 1);
}

// The check drops its client and download when the download reports its end.
void TestHttpCli::clientMayBeDestroyedWhenDone_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("after a complete answer") << false;
    QTest::newRow("after a cancel") << true;
}

void TestHttpCli::clientMayBeDestroyedWhenDone()
{
    QFETCH(bool, cancel);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse response = answer("body");
    if (cancel)
        response.Delivery = TDelivery::StallAfterHeader;
    server.Route("/page", response);

    auto cli = std::make_unique<THttpCli>();
    // The download keeps a reference to the client, so the download must be destroyed first, which
    // the handler does.
    auto download = std::make_unique<TPageDownload>(*cli, TDownloadSettings());
    bool ended = false;
    TDownloadOutcome outcome = TDownloadOutcome::Success;
    // The handler destroys the download and then the client while Done is still being emitted. The
    // test checks that neither object is used after that.
    connect(download.get(), &TPageDownload::Done, this, [&](const TDownloadResult &result) {
        outcome = result.Outcome;
        download.reset();
        cli.reset();
        ended = true;
    });
    if (cancel) {
        // In the cancel row, the cancel starts as soon as the document begins, inside the client's
        // DocBegin signal.
        connect(cli.get(), &THttpCli::DocBegin, this, [&] { download->Abort(); });
    }
    QVERIFY(download->DownloadPage(server.Url("/page")));
    // QTRY_VERIFY runs the event loop until the handler has run, or until it gives up.
    QTRY_VERIFY(ended);
    QCOMPARE(outcome, cancel ? TDownloadOutcome::Aborted : TDownloadOutcome::Success);
    // The released reply is deleted from the event loop, after its client.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestHttpCli::destroyWhileRunning()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse silent = answer("x");
    silent.Delivery = TDelivery::NeverAnswer;
    server.Route("/page", silent);
    QSignalSpy received(&server, &TTestHttpServer::RequestReceived);

    auto cli = std::make_unique<THttpCli>();
    QSignalSpy done(cli.get(), &THttpCli::RequestDone);
    // The client is used without a download here: the URL is set and Get is called directly.
    cli->SetURL(server.Url("/page"));
    QVERIFY(cli->Get());
    QVERIFY(received.wait());
    // The client is destroyed while its request is still waiting for an answer.
    cli.reset();
    // The connection is closed; nothing is reported any more.
    QTRY_COMPARE(server.findChildren<QObject *>(Qt::FindDirectChildrenOnly).size(), 0);
    QCOMPARE(done.size(), 0);
}

// ---- Proxy ----

void TestHttpCli::proxyExclusion_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("hostPart");
    QTest::addColumn<bool>("excluded");
    // The list is split at ';', and each part is matched as a substring of the host part, ignoring
    // case.
    QTest::newRow("substring, localhost") << "http://localhost/"
                                          << "local"
                                          << "localhost" << true;
    QTest::newRow("substring, not a suffix") << "http://intranet.local/a/b"
                                             << "local"
                                             << "intranet.local" << true;
    QTest::newRow("other host") << "http://www.example.com/local"
                                << "intranet;local"
                                << "www.example.com" << false;
    QTest::newRow("case") << "http://Intranet.Example/"
                          << "INTRANET"
                          << "Intranet.Example" << true;
    // The host part leaves out the user name, so "local" in the user name does not match.
    QTest::newRow("user name before the host") << "http://local@www.example.com/"
                                               << "local"
                                               << "www.example.com" << false;
    QTest::newRow("user and password, port") << "http://me:pw@intranet:8080/x"
                                             << "intranet"
                                             << "intranet:8080" << true;
    // The host part keeps the port, so a port number alone can match.
    QTest::newRow("the port is part of it") << "http://www.example.com:8080"
                                            << "8080"
                                            << "www.example.com:8080" << true;
    QTest::newRow("last part") << "http://db.corp/"
                               << "intranet;corp"
                               << "db.corp" << true;
    // Empty parts of the list are skipped, so ";;" excludes nothing.
    QTest::newRow("empty parts never match") << "http://www.example.com/"
                                             << ";;"
                                             << "www.example.com" << false;
    QTest::newRow("https") << "https://intranet.example/"
                           << "intranet"
                           << "intranet.example" << true;
    // An empty host part is never excluded, even when the list has a part.
    QTest::newRow("empty host part") << "http:///page"
                                     << "x;"
                                     << "" << false;
}

void TestHttpCli::proxyExclusion()
{
    QFETCH(QString, address);
    QFETCH(QString, exclude);
    QTEST(ProxyHostPart(address), "hostPart");
    QTEST(IsExcludedFromProxy(ProxyHostPart(address), exclude), "excluded");
}

void TestHttpCli::serverKey_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("proxyOn");
    QTest::addColumn<QString>("proxyServer");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("server");

    // A direct key is the scheme, the host in lower case, and the port, with the scheme's default
    // port filled in.
    QTest::newRow("direct") << "http://Example.COM/a" << false << ""
                            << ""
                            << "http://example.com:80";
    QTest::newRow("direct, the default port named") << "http://example.com:80/b" << false << ""
                                                    << ""
                                                    << "http://example.com:80";
    QTest::newRow("https") << "https://example.com/" << false << ""
                           << ""
                           << "https://example.com:443";
    QTest::newRow("other port") << "http://example.com:8080/" << false << ""
                                << ""
                                << "http://example.com:8080";
    // Every page behind one proxy shares its connections.
    QTest::newRow("through the proxy") << "http://one.example/" << true << "Proxy.Lan"
                                       << ""
                                       << "proxy proxy.lan:3128";
    QTest::newRow("another host through the proxy")
            << "https://two.example:8443/x" << true << "proxy.lan"
            << ""
            << "proxy proxy.lan:3128";
    QTest::newRow("excluded") << "http://intranet.example/" << true << "proxy.lan"
                              << "intranet"
                              << "http://intranet.example:80";
    // With the proxy turned on but no server named, the key is direct.
    QTest::newRow("proxy on without a server") << "http://one.example/" << true << ""
                                               << ""
                                               << "http://one.example:80";
}

void TestHttpCli::serverKey()
{
    QFETCH(QString, address);
    QFETCH(bool, proxyOn);
    QFETCH(QString, proxyServer);
    QFETCH(QString, exclude);
    QFETCH(QString, server);
    TDownloadSettings settings;
    settings.Proxy = proxyOn;
    settings.ProxyServer = proxyServer;
    // The leading space in the port is expected to be trimmed, since the keys show 3128.
    settings.ProxyPort = QStringLiteral(" 3128");
    settings.ProxyExclude = exclude;
    // The scheduler's limit and the client count the same servers.
    QCOMPARE(ConnectionKey(address, settings), server);
    THttpCli cli;
    // The client must be prepared for this address, so that ServerOf sees the same proxy choice as
    // ConnectionKey.
    PrepareRequest(cli, address, settings);
    QCOMPARE(cli.ServerOf(QUrl(address)), server);
}

void TestHttpCli::proxy_data()
{
    QTest::addColumn<bool>("proxyOn");
    QTest::addColumn<QByteArray>("required"); // "user:password" the proxy asks for
    QTest::addColumn<bool>("auth");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QString>("url"); // "origin" for the local server, else through the proxy
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("proxyRequests");
    QTest::addColumn<QByteArray>("proxyAuthorization");

    const QString remote = QStringLiteral("http://www.example.invalid/page");
    // This is the value the client is expected to send once the proxy asks for credentials.
    const QByteArray basic = "Basic " + QByteArray("user:secret").toBase64();
    QTest::newRow("open proxy") << true << QByteArray() << false << ""
                                << "" << remote << 200 << "From proxy" << 1 << QByteArray();
    // Two requests reach the proxy: the first, without credentials, gets a 407, and the second
    // carries them.
    QTest::newRow("credentials") << true << QByteArray("user:secret") << true << "secret"
                                 << "" << remote << 200 << "From proxy" << 2 << basic;
    // With credentials turned off, the client does not retry after the 407.
    QTest::newRow("no credentials")
            << true << QByteArray("user:secret") << false << "secret"
            << "" << remote << 407 << "Proxy Authentication Required" << 1 << QByteArray();
    // The client retries once with the wrong password and then stops at the second 407.
    QTest::newRow("wrong password") << true << QByteArray("user:secret") << true << "guess"
                                    << "" << remote << 407 << "Proxy Authentication Required" << 2
                                    << "Basic " + QByteArray("user:guess").toBase64();
    QTest::newRow("excluded address goes direct")
            << true << QByteArray() << false << ""
            << "intranet;127.0.0"
            << "origin" << 200 << "From origin" << 0 << QByteArray();
    QTest::newRow("proxy off") << false << QByteArray() << false << ""
                               << ""
                               << "origin" << 200 << "From origin" << 0 << QByteArray();
    // The exclusion list holds for each redirect as well.
    QTest::newRow("redirect to an excluded host")
            << true << QByteArray() << false << ""
            << "127.0.0.1"
            << "to-origin" << 200 << "From origin" << 1 << QByteArray();
}

void TestHttpCli::proxy()
{
    QFETCH(bool, proxyOn);
    QFETCH(QByteArray, required);
    QFETCH(bool, auth);
    QFETCH(QString, password);
    QFETCH(QString, exclude);
    QFETCH(QString, url);
    TTestHttpServer origin;
    QVERIFY(origin.Listen());
    origin.Route("/page", answer("origin", 200, "From origin"));
    TTestHttpServer proxy;
    QVERIFY(proxy.Listen());
    proxy.Route("/page", answer("proxied", 200, "From proxy"));
    proxy.Redirect("/to-origin", origin.Url("/page"));
    if (!required.isEmpty())
        proxy.RequireProxyAuth(required.split(':').at(0), required.split(':').at(1));
    if (url == QLatin1String("origin"))
        url = origin.Url("/page");
    else if (url == QLatin1String("to-origin"))
        url = QStringLiteral("http://www.example.invalid/to-origin");

    TDownloadSettings settings;
    settings.Proxy = proxyOn;
    // The proxy itself is the second local server, on its own port.
    settings.ProxyServer = QStringLiteral("127.0.0.1");
    settings.ProxyPort = QString::number(proxy.Port());
    settings.ProxyExclude = exclude;
    settings.Auth = auth;
    settings.Username = QStringLiteral("user");
    settings.Password = password;
    TRun run(settings);
    QVERIFY(run.Run(url));

    QTEST(run.Cli.StatusCode(), "status");
    QTEST(run.Cli.ReasonPhrase(), "reason");
    QTEST(int(proxy.Requests().size()), "proxyRequests");
    QFETCH(QByteArray, proxyAuthorization);
    if (!proxy.Requests().isEmpty()) {
        const TTestRequest &last = proxy.Requests().last();
        // A request through a proxy names the full address as its target, not just the path.
        QCOMPARE(last.Target, url.toLatin1());
        QCOMPARE(last.Header("Proxy-Authorization"), proxyAuthorization);
    }
    QFETCH(QString, reason);
    // The origin is asked only in the rows that end "From origin", and then exactly once.
    QCOMPARE(origin.Requests().size(), reason == QLatin1String("From origin") ? 1 : 0);
    for (const TTestRequest &request : origin.Requests()) {
        QCOMPARE(request.Target, QByteArray("/page"));
        // Credentials meant for the proxy must never reach the origin.
        QVERIFY(request.Header("Proxy-Authorization").isNull());
    }
}

// ---- HTTPS ----

void TestHttpCli::https_data()
{
    QTest::addColumn<QString>("from"); // the server asked first
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("trusted") << "tls" << 200 << "OK";
    QTest::newRow("http to https") << "plain-up" << 200 << "OK";
    QTest::newRow("https to http is refused") << "tls-down" << 404 << "Insecure redirect";
    // TLS errors are never ignored.
    QTest::newRow("untrusted certificate") << "untrusted" << 404 << "SSL handshake failed";
}

void TestHttpCli::https()
{
    QFETCH(QString, from);
    // Static objects keep the certificates from one row to the next, so they are loaded, and the
    // trust is added, only once per process.
    static QSslCertificate trusted, untrusted;
    static QSslKey trustedKey, untrustedKey;
    if (trusted.isNull()) {
        QVERIFY(LoadFixtureCertificate(&trusted, &trustedKey));
        QVERIFY(LoadFixtureCertificate(&untrusted, &untrustedKey, QStringLiteral("untrusted")));
        // Trust the test's own authority in this process only.
        AddTrustedCertificates(trusted.toPem());
    }
    TTestHttpServer plain;
    QVERIFY(plain.Listen());
    TTestHttpServer tls;
    // The tls server uses the trusted certificate, and the other server uses the untrusted one.
    QVERIFY(tls.ListenTls(trusted, trustedKey));
    TTestHttpServer other;
    QVERIFY(other.ListenTls(untrusted, untrustedKey));
    plain.Route("/page", answer("plain"));
    // The plain server's /up leads up to HTTPS, and the tls server's /down leads back to plain
    // HTTP.
    plain.Redirect("/up", tls.Url("/page"));
    tls.Route("/page", answer("secret"));
    tls.Redirect("/down", plain.Url("/page"));
    other.Route("/page", answer("other"));

    QString url;
    if (from == QLatin1String("tls"))
        url = tls.Url("/page");
    else if (from == QLatin1String("plain-up"))
        url = plain.Url("/up");
    else if (from == QLatin1String("tls-down"))
        url = tls.Url("/down");
    else
        url = other.Url("/page");

    TRun run;
    QVERIFY(run.Run(url));
    QTEST(run.Cli.StatusCode(), "status");
    QFETCH(QString, reason);
    // Only the start of the reason is compared, because a TLS failure may add details after it.
    QVERIFY2(run.Cli.ReasonPhrase().startsWith(reason), qPrintable(run.Cli.ReasonPhrase()));
    if (run.Cli.StatusCode() == 200)
        QCOMPARE(run.Cli.Document(), QByteArray("secret"));
    // The plain page is never asked for in any row, so the redirect down to HTTP is not followed.
    QCOMPARE(plain.RequestCount("/page"), 0);
    // The untrusted server receives no request, because the handshake fails first.
    QCOMPARE(other.Requests().size(), 0);
}

TAVREL_TEST_MAIN(TestHttpCli, QCoreApplication)
#include "tst_httpcli.moc"
