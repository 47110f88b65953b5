// Servers that misbehave: each ends its one check with an error, in bounded memory and time,
// while the other checks go on; and all of them at once inside a sweep of the real program.
#include "check/Check.h"
#include "check/HttpCli.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/Descriptors.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(TTestResponse)

using TDelivery = TTestResponse::TDelivery;

namespace {
constexpr qint64 Now = 1700000000;
constexpr quint32 OldChecksum = 0x1234;
constexpr int Interval = 60; // minutes

// How much one check may add to the peak memory of the process: the largest document and
// what the network library holds meanwhile. AddressSanitizer keeps freed memory in quarantine
// (256 MB), so there only a runaway allocation shows.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 CheckMemoryBound = 8 * MaxDocumentSize;
#else
constexpr qint64 CheckMemoryBound = MaxDocumentSize + 32 * 1024 * 1024;
#endif

// The peak resident memory of this process in bytes since the last ResetPeakMemory().
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

TTestResponse goodPage(const QByteArray &body = "a page that behaves")
{
    TTestResponse r;
    r.Body = body;
    return r;
}

struct THostileCase
{
    const char *Name;
    QByteArray Path;
    TTestResponse Response;
    QString Error; // the page's error text at the end of its check
    bool Tls = false;
    // In the sweep of the real program, where pauses of 30 s are allowed: when the outcome
    // differs.
    QString SweepError = {};
};

QList<THostileCase> hostileCases()
{
    QList<THostileCase> cases;
    TTestResponse r;
    r.Delivery = TDelivery::Endless;
    cases.append({"endless body", "/endless", r, QString::fromLatin1(TooLargeText)});

    r = {};
    r.Body = QByteArray(1000, 'd');
    r.Delivery = TDelivery::Drip;
    r.DripMs = 2000;
    cases.append({"a byte every 2 s", "/drip", r, QString::fromLatin1(TimedOutText)});

    r = {};
    r.Delivery = TDelivery::EndlessHeader;
    r.DripMs = 50;
    cases.append({"header without end", "/endless-header", r, QString::fromLatin1(TimedOutText)});

    // The same as fast as it is read, for 4 s: it ends at the header's bound.
    r.DripMs = 0;
    r.EndAfterMs = 4000;
    cases.append({"header without end, sent fast", "/endless-header-fast", r,
                  QString::fromLatin1(HeaderTooLargeText)});

    r = {};
    r.Body = "many lines";
    for (int i = 0; i < 10000; ++i)
        r.HeaderLines << "X-Line-" + QByteArray::number(i) + ": value";
    cases.append(
            {"10,000 header lines", "/many-lines", r, QString::fromLatin1(HeaderTooLargeText)});

    r = {};
    r.Body = "one long line";
    r.HeaderLines = {"X-Long: " + QByteArray(1024 * 1024, 'l')};
    cases.append({"1 MB header line", "/long-line", r, QString::fromLatin1(HeaderTooLargeText)});

    r = {};
    QFile bomb(FixturePath(QStringLiteral("gzip-bomb-1g.gz")));
    if (bomb.open(QIODevice::ReadOnly))
        r.Body = bomb.readAll();
    r.HeaderLines = {"Content-Encoding: gzip"};
    cases.append(
            {"gzip of 1 MB that decodes to 1 GB", "/bomb", r, QString::fromLatin1(TooLargeText)});

    r = {};
    r.HeaderLines = {"Transfer-Encoding: chunked"};
    r.SendLength = false; // the connection closes after the body
    r.Body = "5\r\nhello\r\nffff\r\nthe chunk ends early";
    cases.append({"chunk cut short", "/chunked", r, QStringLiteral("Connection closed")});

    r = {};
    r.HeaderLines = {"Content-Length: 100000"};
    r.SendLength = false;
    r.Body = QByteArray(1000, 's');
    cases.append({"length larger than the body", "/short", r, QStringLiteral("Connection closed")});

    r = {};
    r.Body = QByteArray(200000, 'r');
    r.Delivery = TDelivery::ResetMidBody;
    cases.append({"reset in the body", "/reset", r, QStringLiteral("Connection closed")});

    r = {};
    r.Delivery = TDelivery::Raw;
    cases.append({"close before the header", "/close", r, QStringLiteral("Connection closed")});

    r = {};
    r.Status = 302;
    r.Reason = "Found";
    r.HeaderLines = {"Location: /loop"};
    cases.append({"redirect loop", "/loop", r, QStringLiteral("Too many redirects")});

    r.HeaderLines = {"Location: file:///etc/passwd"};
    cases.append(
            {"redirect to a file", "/to-file", r, QStringLiteral("Protocol \"file\" is unknown")});

    r = {};
    r.Delivery = TDelivery::Raw;
    r.Body = "SSH-2.0-OpenSSH_9.2p1\r\n\r\n";
    cases.append({"status line not HTTP", "/not-http", r, QStringLiteral("Connection closed")});

    cases.append({"self-signed certificate", "/tls", goodPage("secret"),
                  QStringLiteral("SSL handshake failed: The certificate is self-signed, and "
                                 "untrusted"),
                  true});
    return cases;
}

struct TSweepLine
{
    QString Word;
    QString Url;
    QString Error;
};
} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void eachEndsItsCheck_data();
    void eachEndsItsCheck();
    void chunkSizeNotHexadecimal();
    void brokenProtocolOrTunnel_data();
    void brokenProtocolOrTunnel();
    void noDescriptorLeftOpen();
    void allInOneSweep();

private:
    TWebPage *addPage(const QString &url, const QString &description);

    TTestHttpServer m_server;
    TTestHttpServer m_tls;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<TChecker> m_checker;
};

void TestHostile::initTestCase()
{
    qRegisterMetaType<TWebPage *>();
    QVERIFY(m_server.Listen());
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(LoadFixtureCertificate(&certificate, &key));
    QVERIFY(m_tls.ListenTls(certificate, key));
    QVERIFY(QFile::exists(FixturePath(QStringLiteral("gzip-bomb-1g.gz"))));
}

void TestHostile::init()
{
    TestEnvironment().Reset();
    SetCurrentTimeForTests(Now);
    // Pauses of 3 s are allowed (the default of 3 units); a download ends after 5 s in all.
    TimeoutUnitMs = 1000;
    DownloadDeadlineMs = 5000;
    m_pages = std::make_unique<TPageList>();
    m_prefs = std::make_unique<TPrefs>();
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
}

void TestHostile::cleanup()
{
    m_checker.reset();
    m_pages.reset();
    // Each case starts on new connections: a kept-alive one that the last case's server drops
    // while the next request goes out on it would fail that request.
    ClearHttpConnections();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.OpenConnections() + m_tls.OpenConnections(), 0, 30000);
    SetCurrentTimeForTests(std::nullopt);
    TimeoutUnitMs = 10000;
    DownloadDeadlineMs = 5 * 60 * 1000;
}

TWebPage *TestHostile::addPage(const QString &url, const QString &description)
{
    auto *page = new TWebPage;
    page->URL = url;
    page->Description = description;
    page->Interval = Interval;
    page->NoChecksum = false;
    page->Checksum = OldChecksum;
    m_pages->Add(page); // the list owns its pages
    return page;
}

void TestHostile::eachEndsItsCheck_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("error");
    for (const THostileCase &c : hostileCases())
        QTest::newRow(c.Name) << c.Path << c.Response << c.Tls << c.Error;
}

// A misbehaving server ends its page's check with an error and leaves the page as any failed
// check does; a page of the same host checked while it misbehaves is not held up.
void TestHostile::eachEndsItsCheck()
{
    QFETCH(QByteArray, path);
    QFETCH(TTestResponse, response);
    QFETCH(bool, tls);
    QFETCH(QString, error);
    TTestHttpServer &server = tls ? m_tls : m_server;
    server.Route(path, response);
    m_server.Route("/good", goodPage());
    TWebPage *hostile = addPage(server.Url(path), QStringLiteral("hostile"));
    TWebPage *good = addPage(m_server.Url("/good"), QStringLiteral("good"));

    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    resetPeakMemory();
    const qint64 before = peakMemory();
    QVERIFY(m_checker->CheckPage(hostile, true, true));
    // The good page's check starts once the misbehaving answer has begun (a TLS handshake that
    // fails comes before any request, and is quickly over).
    if (!tls)
        QTRY_VERIFY(server.RequestCount(path) > 0);
    QVERIFY(m_checker->CheckPage(good, true, true));
    // Every limit is at most 5 s here.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);

    QCOMPARE(hostile->ErrorText, error);
    QVERIFY(!hostile->Checking);
    QCOMPARE(hostile->Status(), psError);
    QCOMPARE(hostile->Checksum, OldChecksum);
    QCOMPARE(hostile->Caption(), hostile->Description);
    // Checked now: due again after its interval, like any failed check.
    QCOMPARE(hostile->LastCheck, qint32(Now));
    QVERIFY(!hostile->IsDue(Now));
    QVERIFY(hostile->IsDue(Now + Interval * 60 + 1));
    const qint64 growth = peakMemory() - before;
    QVERIFY2(growth < CheckMemoryBound, qPrintable(QString::number(growth)));

    QCOMPARE(good->ErrorText, QString());
    QCOMPARE(m_checker->RunningChecks(), 0);
}

// A chunk size that is not hexadecimal is a broken transfer, not the last chunk.
void TestHostile::chunkSizeNotHexadecimal()
{
    TTestResponse r;
    r.HeaderLines = {"Transfer-Encoding: chunked"};
    r.SendLength = false;
    r.Body = "5\r\nhello\r\nzz\r\nnot a chunk\r\n";
    m_server.Route("/chunk-size", r);
    TWebPage *page = addPage(m_server.Url("/chunk-size"), QStringLiteral("chunks"));
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QVERIFY(m_checker->CheckPage(page, true, true));
    QVERIFY(ended.wait(10000));
    QCOMPARE(page->ErrorText, QStringLiteral("Connection closed"));
}

// Failures inside the HTTP engine: a server that agrees on HTTP/2 and then breaks it, a proxy
// that drops the connection while it opens a tunnel for https.
void TestHostile::brokenProtocolOrTunnel_data()
{
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QByteArray>("answer"); // to the HTTP/2 preface, or to CONNECT
    QTest::addColumn<QString>("error");
    QTest::newRow("HTTP/2 agreed, HTTP/1.1 spoken")
            << false << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")
            << "Connection closed";
    // An empty SETTINGS frame, then a HEADERS frame of stream 1 that no decoder can read.
    QTest::newRow("HTTP/2 header block that cannot be decoded")
            << false
            << QByteArray("\0\0\0\x04\0\0\0\0\0"
                          "\0\0\x03\x01\x05\0\0\0\x01\xff\xff\xff",
                          21)
            << "Connection closed";
    QTest::newRow("proxy closes before its CONNECT answer")
            << true << QByteArray() << "Proxy connection closed prematurely";
    QTest::newRow("proxy closes inside its CONNECT answer")
            << true << QByteArray("HTTP/1.1 200 Conn") << "Proxy connection closed prematurely";
}

void TestHostile::brokenProtocolOrTunnel()
{
    QFETCH(bool, proxy);
    QFETCH(QByteArray, answer);
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(LoadFixtureCertificate(&certificate, &key, QStringLiteral("untrusted")));
    AddTrustedCertificates(certificate.toPem());
    TTestHttpServer server;
    TTestResponse raw;
    raw.Delivery = TDelivery::Raw;
    raw.Body = answer;
    QString url;
    if (proxy) {
        QVERIFY(server.Listen());
        server.Route("tunnel.invalid:443", raw);
        m_prefs->Proxy = true;
        m_prefs->ProxyServer = QStringLiteral("127.0.0.1");
        m_prefs->ProxyPort = QString::number(server.Port());
        m_prefs->ProxyExclude = QStringLiteral("127.0.0.1");
        url = QStringLiteral("https://tunnel.invalid/");
    } else {
        QVERIFY(server.ListenTls(certificate, key, {"h2"}));
        server.Route("*", raw); // the HTTP/2 preface reads as "PRI *"
        url = server.Url("/page");
    }
    m_server.Route("/good", goodPage());
    TWebPage *broken = addPage(url, QStringLiteral("broken"));
    TWebPage *good = addPage(m_server.Url("/good"), QStringLiteral("good"));
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QVERIFY(m_checker->CheckPage(broken, true, true));
    QVERIFY(m_checker->CheckPage(good, true, true));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
    QTEST(broken->ErrorText, "error");
    QCOMPARE(broken->Status(), psError);
    QCOMPARE(good->ErrorText, QString());
    QVERIFY(!proxy || server.Requests().value(0).Method == "CONNECT");
}

// A sweep at MaxConns 30 over every misbehaving server and pages that behave holds up none of
// the latter, and leaves no file descriptor open. Counted after a warm-up sweep of the pages
// that behave (the network library opens its own long-lived descriptors on first use) and again
// after the sweep, each time once the connections kept alive for later requests are dropped: the
// network library keeps a few per host and closes them after a while, they are not lost.
void TestHostile::noDescriptorLeftOpen()
{
    m_prefs->MaxConns = 30;
    TScheduler scheduler(*m_pages, *m_prefs, *m_checker);
    TTestHttpServer good;
    QVERIFY(good.Listen());
    std::vector<std::unique_ptr<TTestHttpServer>> servers;
    QList<TWebPage *> hostile;
    const QList<THostileCase> cases = hostileCases();
    for (int i = 0; i < 20; ++i) {
        const QByteArray path = "/page/" + QByteArray::number(i);
        good.Route(path, goodPage());
        addPage(good.Url(path), QStringLiteral("Page %1").arg(i));
    }
    // Every server listens before the first count.
    for (const THostileCase &c : cases) {
        servers.push_back(std::make_unique<TTestHttpServer>());
        QVERIFY(servers.back()->Listen());
        TTestHttpServer &server = c.Tls ? m_tls : *servers.back();
        server.Route(c.Path, c.Response);
    }

    const auto sweep = [&] {
        QSignalSpy finished(&scheduler, &TScheduler::BatchFinished);
        scheduler.CheckAll();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
        QCOMPARE(m_checker->RunningChecks(), 0);
        ClearHttpConnections();
        const auto open = [&] {
            int count = good.OpenConnections() + m_tls.OpenConnections();
            for (const auto &server : servers)
                count += server->OpenConnections();
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 30000);
    };
    sweep();
    if (QTest::currentTestFailed())
        return;
    const QList<TOpenDescriptor> before = OpenDescriptors();

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const THostileCase &c = cases.at(i);
        TTestHttpServer &server = c.Tls ? m_tls : *servers.at(size_t(i));
        hostile << addPage(server.Url(c.Path), QString::fromLatin1(c.Name));
    }
    sweep();
    if (QTest::currentTestFailed())
        return;
    // All at once, the misbehaving pages end with an error (which one can change: under the
    // sanitizers the endless body and the gzip bomb need longer than the 5 s allowed here while
    // the huge headers are read) and the others as they do alone.
    for (const TWebPage *page : std::as_const(hostile))
        QVERIFY2(!page->ErrorText.isEmpty(), qPrintable(page->Description));
    for (int i = 0; i < m_pages->Count(); ++i) {
        const TWebPage *page = m_pages->Items(i);
        if (!hostile.contains(page))
            QCOMPARE(page->ErrorText, QString());
    }
    const QList<TOpenDescriptor> after = OpenDescriptors();
    const QList<TOpenDescriptor> added = AddedDescriptors(before, after);
    QVERIFY2(added.isEmpty(),
             qPrintable(QStringLiteral("%1 descriptors before the sweep, %2 after; left open:\n")
                                .arg(before.size())
                                .arg(after.size())
                        + DescriptorLines(added)));
}

// The real program, every misbehaving server in a sweep of 200 pages: each page ends with its
// own outcome, streamed as a line, and the list holds them afterwards.
void TestHostile::allInOneSweep()
{
    const QString binary = qEnvironmentVariable("TAVREL_BINARY");
    if (binary.isEmpty() || !QFile::exists(binary))
        QSKIP("TAVREL_BINARY does not name the built program");

    // Each misbehaving page is a site of its own. (On one host, a connection that a server
    // drops can take a request of another page with it.)
    std::vector<std::unique_ptr<TTestHttpServer>> hostileServers;
    TTestHttpServer goodServers[2];
    for (TTestHttpServer &server : goodServers)
        QVERIFY(server.Listen());

    constexpr int Pages = 200;
    QList<THostileCase> cases = hostileCases();
    QHash<QString, QString> expected; // description -> error text; empty for a good page
    {
        SetPagesFileOption(TestEnvironment().Root() + QStringLiteral("/sweep.dat"));
        TPageList list;
        QList<TWebPage *> pages;
        int next = 0;
        for (int i = 0; i < Pages; ++i) {
            auto *page = new TWebPage;
            // The misbehaving pages spread over the list.
            if (i % (Pages / int(cases.size())) == 3 && next < cases.size()) {
                const THostileCase &c = cases.at(next++);
                hostileServers.push_back(std::make_unique<TTestHttpServer>());
                QVERIFY(hostileServers.back()->Listen());
                TTestHttpServer &server = c.Tls ? m_tls : *hostileServers.back();
                server.Route(c.Path, c.Response);
                page->SetDescription(QString::fromLatin1(c.Name));
                page->URL = server.Url(c.Path);
                expected.insert(page->Description, c.SweepError.isEmpty() ? c.Error : c.SweepError);
            } else {
                const QByteArray path = "/page/" + QByteArray::number(i);
                goodServers[i % 2].Route(path, goodPage("page " + QByteArray::number(i)));
                page->SetDescription(QStringLiteral("Page %1").arg(i));
                page->URL = goodServers[i % 2].Url(path);
                expected.insert(page->Description, QString());
            }
            pages << page;
        }
        QCOMPARE(next, cases.size());
        list.AddMany(pages);
        QVERIFY(list.SavePages());
        ResetPageListFileName();
    }
    const QString ini = TestEnvironment().Root() + QStringLiteral("/sweep.ini");
    QVERIFY(WriteFileBytes(ini, "[Integers]\nMaxConns=30\n"));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Longer than the network library takes to read the largest header (seconds with the
    // sanitizers), shorter than a test may take.
    env.insert(QStringLiteral("TAVREL_DOWNLOAD_DEADLINE_MS"), QStringLiteral("15000"));
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(binary,
                  {QStringLiteral("--check-all"), QStringLiteral("-pages"),
                   TestEnvironment().Root() + QStringLiteral("/sweep.dat"),
                   QStringLiteral("-prefs"), ini});
    // The servers answer from this process's event loop while the program runs.
    QVERIFY(finished.wait(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1); // some checks failed

    QHash<QString, TSweepLine> lines;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QStringList columns = QString::fromUtf8(line).split(QLatin1Char('\t'));
        QVERIFY2(columns.size() == 3 || columns.size() == 4, line.constData());
        QVERIFY2(!lines.contains(columns.at(1)), line.constData());
        lines.insert(columns.at(1), {columns.at(0), columns.at(2), columns.value(3)});
    }
    QCOMPARE(lines.size(), Pages);
    QStringList wrong;
    for (auto e = expected.cbegin(); e != expected.cend(); ++e) {
        const TSweepLine line = lines.value(e.key());
        const bool right = e.value().isEmpty()
                ? line.Word == QLatin1String("STORED") && line.Error.isEmpty()
                : line.Word == QLatin1String("ERROR") && line.Error == e.value();
        if (!right)
            wrong << e.key() + QStringLiteral(": ") + line.Word + QLatin1Char(' ') + line.Error;
    }
    wrong.sort();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

    // The saved list holds every page as its check left it.
    SetPagesFileOption(TestEnvironment().Root() + QStringLiteral("/sweep.dat"));
    TPageList saved;
    QVERIFY(saved.LoadPages(AskUser));
    ResetPageListFileName();
    QCOMPARE(saved.Count(), Pages);
    for (int i = 0; i < saved.Count(); ++i) {
        const TWebPage *page = saved.Items(i);
        QVERIFY(page->LastCheck > 0);
        QCOMPARE(page->ErrorText, expected.value(page->Description));
    }
}

TAVREL_TEST_MAIN(TestHostile, QCoreApplication)
#include "tst_hostile.moc"
