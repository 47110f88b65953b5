// The sweep at full speed: `tavrel --check-all` over pages of 20 KB served by nginx on ten
// loopback addresses with keep-alive, at zero delay, beside `curl --parallel` fetching the same
// pages in the same run. The first sweep stores the checksums; the second, timed, finds every
// page unchanged. Needs nginx and curl (not needed by the tests); prints the machine's load.
//
//   build/bench/bench_throughput [pages] [MaxConns] [history 0/1] [rounds] [program...]
//
// Each program given is timed in turn (default: the one built beside this benchmark), so an
// older build can be measured in the same run.
#include "common/Utils.h"
#include "model/PageList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Hosts = 10;
constexpr int PageSize = 20 * 1024;

struct TRunResult
{
    double Wall = 0; // s
    double Cpu = 0; // s, user + system
    double PeakMb = 0;
    int Exit = -1;
};

// Runs a program to its end with its output discarded; its own resource use, not that of
// the runs before.
TRunResult run(const QString &program, const QStringList &arguments)
{
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    TRunResult r;
    r.Wall = timer.nsecsElapsed() / 1e9;
    r.Cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
            + usage.ru_stime.tv_usec / 1e6;
    r.PeakMb = usage.ru_maxrss / 1024.0;
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

void print(const char *what, int pages, const TRunResult &r)
{
    std::printf("%-28s %6.2f s  %7.0f pages/s  %5.3f ms CPU a page  peak %6.1f MB  exit %d\n", what,
                r.Wall, pages / r.Wall, r.Cpu * 1000 / pages, r.PeakMb, r.Exit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 10000;
    const int maxConns = argc > 2 ? atoi(argv[2]) : 30;
    const bool history = argc > 3 && atoi(argv[3]) != 0;
    const int rounds = argc > 4 ? atoi(argv[4]) : 1;
    QStringList programs;
    for (int i = 5; i < argc; ++i)
        programs << QString::fromLocal8Bit(argv[i]);
    if (programs.isEmpty())
        programs << QCoreApplication::applicationDirPath() + "/../src/tavrel";

    QTemporaryDir dir;
    // nginx's workers read the pages under their own user.
    QFile::setPermissions(dir.path(),
                          QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther
                                  | QFile::ReadGroup | QFile::ExeGroup);
    QDir().mkpath(dir.path() + "/www");
    QFile page(dir.path() + "/www/page.html");
    page.open(QIODevice::WriteOnly);
    QByteArray body = "<html><body>\n";
    while (body.size() < PageSize - 16)
        body += "<p>A line of a page that does not change.</p>\n";
    body.resize(PageSize - 15);
    body += "</body></html>\n";
    page.write(body);
    page.close();

    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    QByteArray listen;
    for (int h = 1; h <= Hosts; ++h)
        listen += "        listen 127.0.0." + QByteArray::number(h) + ':' + QByteArray::number(port)
                + ";\n";
    const QByteArray root = QFile::encodeName(dir.path());
    QFile conf(dir.path() + "/nginx.conf");
    conf.open(QIODevice::WriteOnly);
    // Every address serves the same page; If-Modified-Since is ignored so that every request
    // carries the whole page, as curl's do.
    conf.write("worker_processes 2;\ndaemon off;\npid " + root + "/nginx.pid;\nerror_log " + root
               + "/error.log;\nevents { worker_connections 4096; }\nhttp {\n"
                 "    access_log off;\n    sendfile on;\n    keepalive_requests 1000000;\n"
                 "    if_modified_since off;\n    etag off;\n"
                 "    client_body_temp_path "
               + root + "/tmp;\n    proxy_temp_path " + root + "/tmp;\n    fastcgi_temp_path "
               + root + "/tmp;\n    uwsgi_temp_path " + root + "/tmp;\n    scgi_temp_path " + root
               + "/tmp;\n    server {\n" + listen + "        root " + root
               + "/www;\n        location / { try_files /page.html =404; }\n    }\n}\n");
    conf.close();
    const pid_t nginx = fork();
    if (nginx == 0) {
        execlp("nginx", "nginx", "-p", root.constData(), "-c", (root + "/nginx.conf").constData(),
               nullptr);
        _exit(127);
    }
    // Wait for it to listen (or to fail).
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.%1").arg(Hosts), port);
        up = probe.waitForConnected(100);
        if (!up) {
            if (waitpid(nginx, nullptr, WNOHANG) == nginx) {
                std::fprintf(stderr, "nginx did not start: see %s/error.log\n", root.constData());
                return 1;
            }
            QThread::msleep(50);
        }
    }
    if (!up)
        return 1;

    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    const QString list = dir.path() + "/pages.dat";
    const QString ini = dir.path() + "/prefs.ini";
    QFile prefs(ini);
    prefs.open(QIODevice::WriteOnly);
    prefs.write("[Integers]\nMaxConns=" + QByteArray::number(maxConns)
                + "\nKeepHistory=" + QByteArray::number(history ? 1 : 0) + "\n");
    prefs.close();
    QFile curlConfig(dir.path() + "/curl.conf");
    curlConfig.open(QIODevice::WriteOnly);
    QList<TWebPage *> made;
    for (int i = 0; i < pages; ++i) {
        const QString url = QStringLiteral("http://127.0.0.%1:%2/page/%3.html")
                                    .arg(i % Hosts + 1)
                                    .arg(port)
                                    .arg(i);
        auto *webPage = new TWebPage;
        webPage->SetDescription(QStringLiteral("Page %1").arg(i));
        webPage->URL = url;
        made << webPage;
        curlConfig.write("url = \"" + url.toLatin1() + "\"\noutput = \"/dev/null\"\n");
    }
    curlConfig.close();

    std::printf("%d pages of %d KB on %d addresses (nginx, keep-alive), MaxConns %d, history "
                "%s; load %s\n",
                pages, PageSize / 1024, Hosts, maxConns, history ? "on" : "off",
                loadAverage().constData());
    const QStringList check{"--check-all", "-pages", list, "-prefs", ini};
    for (int round = 0; round < rounds; ++round) {
        for (const QString &program : programs) {
            {
                SetPagesFileOption(list);
                TPageList pageList;
                QList<TWebPage *> copies;
                for (const TWebPage *p : made) {
                    auto *copy = new TWebPage;
                    copy->SetDescription(p->Description);
                    copy->URL = p->URL;
                    copies << copy;
                }
                pageList.AddMany(copies);
                pageList.SavePages();
                QDir(dir.path() + "/data").removeRecursively(); // no history of the last run
            }
            std::printf("%s\n", qPrintable(program));
            print("  first sweep (stores)", pages, run(program, check));
            print("  unchanged sweep", pages, run(program, check));
        }
        const TRunResult curl = run(QStringLiteral("/usr/bin/curl"),
                                    {"--parallel", "--parallel-max", QString::number(maxConns),
                                     "-s", "-K", dir.path() + "/curl.conf"});
        print("curl --parallel-max", pages, curl);
        std::printf("load %s\n", loadAverage().constData());
    }
    qDeleteAll(made);
    kill(nginx, SIGQUIT);
    waitpid(nginx, nullptr, 0);
    return 0;
}
