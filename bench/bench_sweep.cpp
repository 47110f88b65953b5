// A sweep of `tavrel --check-all` over many pages served by a local server that answers
// each request after a delay: the wall time against the floor of pages × delay / MaxConns,
// the peak memory and the CPU time per checked page.
//
//   build/bench/bench_sweep [pages] [delay ms] [MaxConns...]
#include "DelayedServer.h"
#include "common/Utils.h"
#include "model/PageList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 500;
    const int delayMs = argc > 2 ? atoi(argv[2]) : 100;
    QList<int> conns;
    for (int i = 3; i < argc; ++i)
        conns << atoi(argv[i]);
    if (conns.isEmpty())
        conns = {1, 5, 30};
    const QString program = QCoreApplication::applicationDirPath() + "/../src/tavrel";

    // Pages live on ten hosts of the loopback range, as a real list spreads over many
    // sites: the network layer keeps at most six connections to any one host.
    constexpr int Hosts = 10;
    std::vector<std::unique_ptr<TDelayedServer>> servers;
    for (int h = 0; h < Hosts; ++h) {
        servers.push_back(std::make_unique<TDelayedServer>(delayMs, [] {
            return QByteArray("<html><body>A page that does not change</body></html>");
        }));
        if (!servers.back()->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(h + 1))))
            return 1;
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    const QString list = dir.path() + "/pages.dat";

    std::printf("%d pages on %d hosts, %d ms a request\n", pages, Hosts, delayMs);
    for (int maxConns : conns) {
        {
            SetPagesFileOption(list);
            TPageList pageList;
            QList<TWebPage *> made;
            for (int i = 0; i < pages; ++i) {
                auto *page = new TWebPage;
                page->SetDescription(QStringLiteral("Page %1").arg(i));
                page->URL = servers.at(size_t(i % Hosts))->PageUrl(i);
                made << page;
            }
            pageList.AddMany(made);
            pageList.SavePages();
        }
        QFile ini(dir.path() + "/prefs.ini");
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write("[Integers]\nMaxConns=" + QByteArray::number(maxConns) + "\n");
        ini.close();

        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(program,
                      {"--check-all", "-pages", list, "-prefs", dir.path() + "/prefs.ini"});
        QObject::connect(&process, &QProcess::finished, &app, &QCoreApplication::quit);
        app.exec(); // the server answers while the sweep runs
        const double wall = timer.nsecsElapsed() / 1e9;
        // The finished child's resource use (QProcess has reaped it).
        struct rusage usage = {};
        getrusage(RUSAGE_CHILDREN, &usage);
        static double cpuBefore = 0;
        const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6
                + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        const double floor = pages * delayMs / 1000.0 / maxConns;
        std::printf("MaxConns %2d: %.2f s (floor %.2f s, +%.1f%%), exit %d, peak memory %.1f MB "
                    "(largest so far), CPU %.2f ms a page\n",
                    maxConns, wall, floor, (wall / floor - 1) * 100, process.exitCode(),
                    usage.ru_maxrss / 1024.0, (cpu - cpuBefore) * 1000 / pages);
        std::fflush(stdout);
        cpuBefore = cpu;
    }
    return 0;
}
