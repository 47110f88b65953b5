// Resource limits under load: `tavrel --check-all` over a list where a tenth of the pages
// misbehave (the cases of tests/core/tst_hostile.cpp), at MaxConns 30, against the same list
// where every page behaves. Gives the peak resident memory of each run against the bound of
// the base run plus MaxConns times the document limit, the outcomes of the pages, and the
// program's file descriptors when the first request arrives and when the list is saved at the
// end (every check has ended, the history is closed).
//
//   build/bench/bench_hostile [pages] [deadline ms]
//
// The whole-download deadline is shortened (TAVREL_DOWNLOAD_DEADLINE_MS, default 30 s here) so
// that the dripping and endless pages end in minutes instead of five.
#include "FolderWatch.h"
#include "check/Download.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "support/Descriptors.h"
#include "support/HttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
struct TCase
{
    const char *Name;
    TTestResponse Response;
    bool Tls = false;
};

// The misbehaving answers, as in the hostile server tests.
QList<TCase> hostileCases()
{
    QList<TCase> cases;
    TTestResponse r;
    r.Delivery = TTestResponse::TDelivery::Endless;
    cases.append({"endless body", r});
    r = {};
    r.Body = QByteArray(1000, 'd');
    r.Delivery = TTestResponse::TDelivery::Drip;
    r.DripMs = 2000;
    cases.append({"a byte every 2 s", r});
    r = {};
    r.Delivery = TTestResponse::TDelivery::EndlessHeader;
    r.DripMs = 50;
    cases.append({"header without end", r});
    r.DripMs = 0; // as fast as it is read, for 4 s
    r.EndAfterMs = 4000;
    cases.append({"header without end, sent fast", r});
    r = {};
    r.Body = "many lines";
    for (int i = 0; i < 10000; ++i)
        r.HeaderLines << "X-Line-" + QByteArray::number(i) + ": value";
    cases.append({"10,000 header lines", r});
    r = {};
    r.Body = "one long line";
    r.HeaderLines = {"X-Long: " + QByteArray(1024 * 1024, 'l')};
    cases.append({"1 MB header line", r});
    r = {};
    QFile bomb(FixturePath(QStringLiteral("gzip-bomb-1g.gz")));
    if (bomb.open(QIODevice::ReadOnly))
        r.Body = bomb.readAll();
    r.HeaderLines = {"Content-Encoding: gzip"};
    cases.append({"gzip bomb", r});
    r = {};
    r.HeaderLines = {"Transfer-Encoding: chunked"};
    r.SendLength = false;
    r.Body = "5\r\nhello\r\nffff\r\nthe chunk ends early";
    cases.append({"chunk cut short", r});
    r = {};
    r.HeaderLines = {"Content-Length: 100000"};
    r.SendLength = false;
    r.Body = QByteArray(1000, 's');
    cases.append({"length larger than the body", r});
    r = {};
    r.Body = QByteArray(200000, 'r');
    r.Delivery = TTestResponse::TDelivery::ResetMidBody;
    cases.append({"reset in the body", r});
    r = {};
    r.Delivery = TTestResponse::TDelivery::Raw;
    cases.append({"close before the header", r});
    r = {};
    r.Status = 302;
    r.Reason = "Found";
    r.HeaderLines = {"Location: /page"};
    cases.append({"redirect loop", r});
    r.HeaderLines = {"Location: file:///etc/passwd"};
    cases.append({"redirect to a file", r});
    r = {};
    r.Delivery = TTestResponse::TDelivery::Raw;
    r.Body = "SSH-2.0-OpenSSH_9.2p1\r\n\r\n";
    cases.append({"status line not HTTP", r});
    r = {};
    r.Body = "secret";
    cases.append({"self-signed certificate", r, true});
    return cases;
}

double mb(qint64 bytes)
{
    return double(bytes) / (1024 * 1024);
}

// The process's state letter from /proc/<pid>/stat ('T' when stopped); 0 when it is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

// The descriptors of a running process, read while it is stopped so that they hold still; empty
// when it has ended first.
QList<TOpenDescriptor> stoppedDescriptors(qint64 pid)
{
    if (::kill(pid_t(pid), SIGSTOP) != 0)
        return {};
    QList<TOpenDescriptor> descriptors;
    for (int tries = 0; tries < 1000; ++tries) {
        const char state = processState(pid);
        if (state == 'T' || state == 't') {
            descriptors = OpenDescriptors(pid);
            break;
        }
        if (state == 0 || state == 'Z' || state == 'X')
            break;
        QThread::usleep(100);
    }
    ::kill(pid_t(pid), SIGCONT);
    return descriptors;
}

// "3 anon_inode:[eventfd], 1 /dev/null, ..." for a report.
QString descriptorKinds(const QList<TOpenDescriptor> &descriptors, const QString &folder)
{
    QMap<QString, int> kinds;
    for (const TOpenDescriptor &descriptor : descriptors) {
        QString kind = descriptor.Target;
        kind.replace(folder, QStringLiteral("<temporary folder>"));
        kind.replace(QRegularExpression(QStringLiteral("^(socket|pipe):\\[\\d+\\]$")),
                     QStringLiteral("\\1"));
        ++kinds[kind];
    }
    QStringList parts;
    for (auto k = kinds.cbegin(); k != kinds.cend(); ++k)
        parts << QStringLiteral("%1 %2").arg(k.value()).arg(k.key());
    return parts.join(QStringLiteral(", "));
}

int countDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                       .size());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pageCount = argc > 1 ? atoi(argv[1]) : 5000;
    const int deadlineMs = argc > 2 ? atoi(argv[2]) : 30000;
    constexpr int MaxConns = 30;
    const QString program = QCoreApplication::applicationDirPath() + "/../src/tavrel";
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    const QString ini = dir.path() + "/prefs.ini";
    {
        QFile file(ini);
        file.open(QIODevice::WriteOnly);
        file.write("[Integers]\nMaxConns=" + QByteArray::number(MaxConns) + "\n");
    }

    // Good pages on ten hosts; each misbehaving case on five hosts of its own, so that up to
    // 30 of them can run at once (the scheduler runs at most six checks against one server).
    const QList<TCase> cases = hostileCases();
    QSslCertificate certificate;
    QSslKey key;
    if (!LoadFixtureCertificate(&certificate, &key))
        return 1;
    std::vector<std::unique_ptr<TTestHttpServer>> goodServers;
    for (int h = 0; h < 10; ++h) {
        goodServers.push_back(std::make_unique<TTestHttpServer>());
        if (!goodServers.back()->Listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(h + 1))))
            return 1;
        TTestResponse good;
        good.Body = "<html><body>A page that behaves</body></html>";
        goodServers.back()->Route("/page", good);
    }
    std::vector<std::vector<std::unique_ptr<TTestHttpServer>>> hostileServers(cases.size());
    for (qsizetype c = 0; c < cases.size(); ++c) {
        for (int h = 0; h < 5; ++h) {
            auto server = std::make_unique<TTestHttpServer>();
            const QHostAddress address(QStringLiteral("127.0.1.%1").arg(c * 5 + h + 1));
            if (!(cases.at(c).Tls ? server->ListenTls(certificate, key) : server->Listen(address)))
                return 1;
            server->Route("/page", cases.at(c).Response);
            hostileServers[size_t(c)].push_back(std::move(server));
        }
    }

    // "address:port" of each server, and what it serves.
    QHash<QString, QString> serverCase;
    const auto peerOf = [](const TTestHttpServer &server) {
        const QUrl url(server.BaseUrl());
        return url.host() + QLatin1Char(':') + QString::number(url.port());
    };
    for (const auto &server : goodServers)
        serverCase.insert(peerOf(*server), QString());
    for (qsizetype c = 0; c < cases.size(); ++c)
        for (const auto &server : hostileServers[size_t(c)])
            serverCase.insert(peerOf(*server), QString::fromLatin1(cases.at(c).Name));

    // In a folder of its own, watched for the save.
    QDir().mkpath(dir.path() + "/lists");
    const QString list = dir.path() + "/lists/pages.dat";
    const auto writeList = [&](bool hostile) {
        SetPagesFileOption(list);
        TPageList pages;
        QList<TWebPage *> made;
        for (int i = 0; i < pageCount; ++i) {
            auto *page = new TWebPage;
            page->SetDescription(QStringLiteral("Page %1").arg(i));
            if (hostile && i % 10 == 5) {
                const int n = i / 10;
                const auto &servers = hostileServers.at(size_t(n % cases.size()));
                page->URL = servers.at(size_t((n / cases.size()) % servers.size()))->Url("/page");
            } else {
                page->URL = goodServers.at(size_t(i % goodServers.size()))->Url("/page");
            }
            made << page;
        }
        pages.AddMany(made);
        pages.SavePages();
        ResetPageListFileName();
    };

    std::printf("%d pages, MaxConns %d, whole-download deadline %d ms\n", pageCount, MaxConns,
                deadlineMs);
    qint64 basePeak = 0;
    for (const bool hostile : {false, true}) {
        writeList(hostile);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVREL_DOWNLOAD_DEADLINE_MS"), QString::number(deadlineMs));
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        // The peak so far, read from the running program (the kernel's high-water mark), and
        // the most descriptors it held at once.
        qint64 sampled = 0;
        int mostDescriptors = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            mostDescriptors = qMax(mostDescriptors, countDescriptors(process.processId()));
            QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    sampled = qMax(sampled,
                                   line.mid(6).trimmed().split(' ').first().toLongLong() * 1024);
            }
        });
        // The descriptors when the first request arrives (the list is loaded, the checks begin)
        // and when the list's save opens its temporary file (every check has ended, the
        // history is closed; the program ends next). The save is over in milliseconds: the
        // list's folder is watched from a thread of its own.
        QList<TOpenDescriptor> first, last;
        bool firstTaken = false;
        std::vector<QMetaObject::Connection> requestWatch;
        const auto takeFirst = [&] {
            if (firstTaken)
                return;
            firstTaken = true;
            first = stoppedDescriptors(process.processId());
        };
        for (const auto &server : goodServers)
            requestWatch.push_back(
                    QObject::connect(server.get(), &TTestHttpServer::RequestReceived, takeFirst));
        std::atomic<qint64> pid{0};
        TFolderWatch watcher(dir.path() + "/lists", IN_OPEN, [&](uint32_t, const QByteArray &name) {
            // The save's unnamed temporary file shows as "#<inode>".
            if (name.startsWith('#') && last.isEmpty() && pid > 0)
                last = stoppedDescriptors(pid);
        });
        QByteArray output;
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [&] { output += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::finished, &app, &QCoreApplication::quit);
        process.start(program, {"--check-all", "-pages", list, "-prefs", ini});
        pid = process.processId();
        sampler.start(20);
        app.exec(); // the servers answer while the sweep runs
        sampler.stop();
        watcher.Stop();
        for (const auto &connection : requestWatch)
            QObject::disconnect(connection);
        output += process.readAllStandardOutput();
        const double wall = timer.nsecsElapsed() / 1e9;
        // The largest peak of the children waited for so far: the base run goes first.
        struct rusage usage = {};
        getrusage(RUSAGE_CHILDREN, &usage);
        const qint64 peak = qMax(sampled, qint64(usage.ru_maxrss) * 1024);

        QHash<QString, int> outcomes;
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> columns = line.split('\t');
            if (columns.size() >= 3)
                outcomes[QString::fromUtf8(columns.at(0)
                                           + (columns.size() > 3 ? " " + columns.at(3) : ""))]++;
        }
        std::printf("\n%s: %.1f s, exit %d, peak memory %.1f MB (sampled %.1f MB)\n",
                    hostile ? "a tenth misbehave" : "every page behaves", wall, process.exitCode(),
                    mb(peak), mb(sampled));
        for (auto o = outcomes.cbegin(); o != outcomes.cend(); ++o)
            std::printf("  %5d  %s\n", o.value(), qPrintable(o.key()));

        // Connections to the servers come and go with the checks; the rest must not grow.
        // Connections still open at the end are those the network library keeps alive for
        // the next request to a host (at most six a host; it closes them after a while).
        const auto split = [&](const QList<TOpenDescriptor> &all, QList<TOpenDescriptor> *others,
                               QHash<QString, int> *connections) {
            for (const TOpenDescriptor &descriptor : all) {
                if (descriptor.Target.contains(QLatin1String("/lists/#")))
                    continue; // the save's own file
                const auto served = serverCase.constFind(descriptor.Peer);
                if (served == serverCase.cend())
                    others->append(descriptor);
                else
                    ++(*connections)[served->isEmpty() ? QStringLiteral("pages that behave")
                                                       : *served];
            }
        };
        QList<TOpenDescriptor> firstOthers, lastOthers;
        QHash<QString, int> firstConnections, lastConnections;
        split(first, &firstOthers, &firstConnections);
        split(last, &lastOthers, &lastConnections);
        const auto total = [](const QHash<QString, int> &counts) {
            int sum = 0;
            for (const int n : counts)
                sum += n;
            return sum;
        };
        if (first.isEmpty() || last.isEmpty()) {
            std::printf("descriptors: not read (the program ended first)\n");
        } else {
            std::printf("descriptors: %lld when the first request came (%d of them connections "
                        "to the servers), %lld when the list was saved (%d connections kept "
                        "alive, and the save's file); at most %d during the sweep\n",
                        (long long)first.size(), total(firstConnections), (long long)last.size(),
                        total(lastConnections), mostDescriptors);
            for (auto c = lastConnections.cbegin(); c != lastConnections.cend(); ++c)
                std::printf("  %5d  kept alive to %s\n", c.value(), qPrintable(c.key()));
            const QList<TOpenDescriptor> added = AddedDescriptors(firstOthers, lastOthers);
            std::printf("  other descriptors: %lld (%s), then %lld (%s); left open: %s\n",
                        (long long)firstOthers.size(),
                        qPrintable(descriptorKinds(firstOthers, dir.path())),
                        (long long)lastOthers.size(),
                        qPrintable(descriptorKinds(lastOthers, dir.path())),
                        added.isEmpty() ? "none" : qPrintable(DescriptorLines(added)));
        }
        if (!hostile) {
            basePeak = peak;
        } else {
            const qint64 bound = basePeak + MaxConns * MaxDocumentSize;
            std::printf("\nbound: base %.1f MB + %d x %.0f MB = %.1f MB; peak %.1f MB, %.1f MB "
                        "over the base: %s\n",
                        mb(basePeak), MaxConns, mb(MaxDocumentSize), mb(bound), mb(peak),
                        mb(peak - basePeak), peak < bound ? "within" : "OVER");
        }
        std::fflush(stdout);
    }
    return 0;
}
