// The change history: the cost of recording versions in a --check-all sweep where every page
// changes on every sweep (with and without the history, in one run), opening the changes
// window on a page with 1,000 versions, the difference of two 1 MB versions, and the size of
// the database per stored version (extrapolated to 10,000 pages x 20 versions x 50 KB).
//
//   build/bench/bench_history [pages] [delay ms] [size pages] [other program] [MaxConns] [rounds]
//
// At zero delay the pages come from nginx when it is installed (each answer differs), else
// from a local server in this process. An other program (another build's tavrel) is run in
// turn with this build's, so that the two are compared in the same conditions.
#include "DelayedServer.h"
#include "common/Utils.h"
#include "dialogs/Changes_frm.h"
#include "history/HistoryStore.h"
#include "history/PageText.h"
#include "history/TextDiff.h"
#include "history/VersionCodec.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// HTML of about `bytes` bytes: paragraphs of words drawn from a vocabulary, so that it
// compresses about as well as a real page's text (not as well as its markup).
QByteArray MakePage(int bytes, quint32 seed, int stamp = 0)
{
    static const char *const words[] = {
            "council", "budget", "road",   "library", "weather", "sunny",  "price",  "market",
            "school",  "train",  "river",  "garden",  "museum",  "ticket", "summer", "winter",
            "north",   "south",  "report", "opening", "closing", "public", "notice", "event"};
    QRandomGenerator random(seed);
    QByteArray page = "<html><head><title>Page</title></head><body>\n";
    int paragraph = 0;
    while (page.size() < bytes) {
        page += "<p class=\"item\">";
        for (int w = 0; w < 12; ++w) {
            page += words[random.bounded(24)];
            page += ' ';
            page += QByteArray::number(random.bounded(1000));
            page += ' ';
        }
        if (stamp && paragraph % 100 == 0)
            page += "changed " + QByteArray::number(stamp);
        page += "</p>\n";
        ++paragraph;
    }
    return page + "</body></html>\n";
}

// Shows the window and returns once the difference is shown and painted.
void ShowAndWait(TChangesFrm &frm)
{
    frm.show();
    if (frm.Computing()) {
        QEventLoop loop;
        QObject::connect(&frm, &TChangesFrm::ChangesShown, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
}

QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?\n");
}

// What one run of the program cost.
struct TRun
{
    double Wall = 0; // seconds
    double Cpu = 0; // seconds, user + system
    double PeakMb = 0; // resident
    int Exit = -1;
};

// Runs the program to its end with its standard output discarded; the event loop keeps
// running meanwhile (the local server may be in this process). The child is reaped here, so
// that its resource use is its own, not the largest of all children so far.
TRun RunProgram(QCoreApplication &app, const QString &program, const QStringList &arguments,
                const QByteArray &dataHome)
{
    QList<QByteArray> args{QFile::encodeName(program)};
    for (const QString &a : arguments)
        args << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("XDG_DATA_HOME", dataHome.constData(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TRun run;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        int status = 0;
        struct rusage usage = {};
        if (wait4(pid, &status, WNOHANG, &usage) != pid)
            return;
        run.Wall = timer.nsecsElapsed() / 1e9;
        run.Cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
                + usage.ru_stime.tv_usec / 1e6;
        run.PeakMb = usage.ru_maxrss / 1024.0;
        run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        poll.stop();
        app.quit();
    });
    poll.start(2);
    app.exec();
    return run;
}

// nginx on the ten loopback addresses, serving one 20 KB page for every address with a
// request number written into it, so that every answer differs. Stopped with the object.
class TNginx
{
public:
    bool Start(const QString &dir, const QByteArray &page)
    {
        const QString binary = QStandardPaths::findExecutable(
                QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (binary.isEmpty())
            return false;
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        m_port = probe.serverPort();
        probe.close();
        QDir().mkpath(dir + "/www");
        QFile html(dir + "/www/page.html");
        html.open(QIODevice::WriteOnly);
        html.write(page);
        html.close();
        QByteArray listen;
        for (int h = 1; h <= Hosts; ++h)
            listen += "listen 127.0.0." + QByteArray::number(h) + ":" + QByteArray::number(m_port)
                    + ";\n";
        const QByteArray d = QFile::encodeName(dir);
        QFile conf(dir + "/nginx.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write("user root;\nworker_processes 1;\ndaemon off;\nerror_log " + d
                   + "/error.log;\npid " + d + "/nginx.pid;\nevents { worker_connections 4096; }\n"
                   + "http {\naccess_log off;\nkeepalive_requests 1000000;\nclient_body_temp_path "
                   + d + "/tmp;\nserver {\n" + listen + "root " + d
                   + "/www;\nlocation / {\nrewrite ^ /page.html break;\ndefault_type text/html;\n"
                   + "sub_filter '</body>' '<p>$request_id</p></body>';\n}\n}\n}\n");
        conf.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(binary, {"-c", dir + "/nginx.conf", "-p", dir});
        if (!m_process.waitForStarted())
            return false;
        // Ready once it answers.
        for (int i = 0; i < 500; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.%1").arg(Hosts)), m_port);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    ~TNginx()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished();
        }
    }
    quint16 Port() const { return m_port; }
    static constexpr int Hosts = 10;

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 10000;
    const int delayMs = argc > 2 ? atoi(argv[2]) : 0;
    const int sizePages = argc > 3 ? atoi(argv[3]) : 50;
    const QString otherProgram = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const int maxConns = argc > 5 ? atoi(argv[5]) : 30;
    const int rounds = argc > 6 ? atoi(argv[6]) : 3;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());

    // 1. The sweep, every page changed, alternately without and with the history (0 pages:
    // skipped), of this build's program and, when given, of another build's, so that both are
    // measured in the same conditions.
    if (pages > 0) {
        const QByteArray page = MakePage(20000, 7);
        TNginx nginx;
        std::unique_ptr<TDelayedServer> local;
        QString base;
        const bool useNginx = delayMs == 0 && nginx.Start(dir.path() + "/nginx", page);
        int sweep = 1;
        if (useNginx) {
            base = QStringLiteral("http://127.0.0.%1:") + QString::number(nginx.Port());
        } else {
            // Each request is answered with a 20 KB page that changes on every sweep.
            local = std::make_unique<TDelayedServer>(
                    delayMs, [&sweep] { return MakePage(20000, 7, sweep); });
            if (!local->listen(QHostAddress::LocalHost))
                return 1;
            base = QStringLiteral("http://127.0.0.%1:") + QString::number(local->serverPort());
        }
        QStringList programs{QCoreApplication::applicationDirPath() + "/../src/tavrel"};
        if (!otherProgram.isEmpty())
            programs << otherProgram;
        for (int p = 0; p < programs.size(); ++p) {
            SetPagesFileOption(dir.path() + QStringLiteral("/pages%1.dat").arg(p));
            TPageList list;
            QList<TWebPage *> made;
            for (int i = 0; i < pages; ++i) {
                auto *webPage = new TWebPage;
                webPage->SetDescription(QStringLiteral("Page %1").arg(i));
                webPage->URL = base.arg(useNginx ? i % TNginx::Hosts + 1 : 1)
                        + QStringLiteral("/page/%1").arg(i);
                made << webPage;
            }
            list.AddMany(made);
            list.SavePages();
        }
        const auto sweepOnce = [&](int p, bool history) {
            QFile ini(dir.path() + "/prefs.ini");
            ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
            ini.write("[Integers]\nMaxConns=" + QByteArray::number(maxConns)
                      + "\nKeepHistory=" + QByteArray::number(history ? 1 : 0) + "\n");
            ini.close();
            return RunProgram(app, programs[p],
                              {"--check-all", "-pages",
                               dir.path() + QStringLiteral("/pages%1.dat").arg(p), "-prefs",
                               dir.path() + "/prefs.ini"},
                              QFile::encodeName(dir.path() + QStringLiteral("/data%1").arg(p)));
        };
        // The first checksums (and versions).
        for (int p = 0; p < programs.size(); ++p)
            sweepOnce(p, true);
        std::printf("sweep of %d changing 20 KB pages from %s at %d ms, MaxConns %d; load "
                    "average %s",
                    pages, useNginx ? "nginx on 10 addresses" : "the local server", delayMs,
                    maxConns, LoadAverage().constData());
        std::fflush(stdout);
        struct TTotals
        {
            TRun Off, On;
            double PeakOn = 0, PeakOff = 0;
        };
        std::vector<TTotals> totals(size_t(programs.size()));
        for (int round = 0; round < rounds; ++round) {
            for (const bool history : {false, true}) {
                ++sweep;
                for (int p = 0; p < programs.size(); ++p) {
                    const TRun run = sweepOnce(p, history);
                    if (run.Exit != 0)
                        std::printf("  (exit %d)", run.Exit);
                    TTotals &t = totals[size_t(p)];
                    TRun &sum = history ? t.On : t.Off;
                    sum.Wall += run.Wall;
                    sum.Cpu += run.Cpu;
                    double &peak = history ? t.PeakOn : t.PeakOff;
                    peak = qMax(peak, run.PeakMb);
                }
            }
        }
        for (int p = 0; p < programs.size(); ++p) {
            const TTotals &t = totals[size_t(p)];
            std::printf("  %s: history off %.2f s (%.0f pages/s, %.2f ms CPU a page, peak %.1f "
                        "MB), history on %.2f s (%.0f pages/s, %.2f ms CPU a page, peak %.1f MB): "
                        "on / off %.2f (mean of %d)\n",
                        p == 0 ? "this build" : qPrintable(programs[p]), t.Off.Wall / rounds,
                        pages * rounds / t.Off.Wall, t.Off.Cpu * 1000 / (pages * rounds), t.PeakOff,
                        t.On.Wall / rounds, pages * rounds / t.On.Wall,
                        t.On.Cpu * 1000 / (pages * rounds), t.PeakOn, t.On.Wall / t.Off.Wall,
                        rounds);
        }
        std::printf("  load average after: %s", LoadAverage().constData());
        std::fflush(stdout);
    }

    // 1b. The zstd levels on the sweep's page and on a 50 KB page: a whole version, and the
    // difference of the previous version against a new one with a changed paragraph.
    {
        const auto measure = [](const char *what, const QByteArray &older,
                                const QByteArray &newer) {
            std::printf("zstd levels on %s (%.1f KB): level, whole KB, whole us, difference "
                        "bytes, difference us\n",
                        what, newer.size() / 1e3);
            // The first calls set up the thread's context and warm the caches.
            for (int i = 0; i < 200; ++i)
                VersionCodec::Compress(newer, 1);
            for (int level = 1; level <= 9; ++level) {
                constexpr int Repeats = 200;
                QElapsedTimer timer;
                timer.start();
                qsizetype whole = 0;
                for (int i = 0; i < Repeats; ++i)
                    whole = VersionCodec::Compress(newer, level).size();
                const double wholeUs = timer.nsecsElapsed() / 1e3 / Repeats;
                timer.restart();
                qsizetype difference = 0;
                for (int i = 0; i < Repeats; ++i)
                    difference = VersionCodec::CompressAgainst(older, newer, level).size();
                const double differenceUs = timer.nsecsElapsed() / 1e3 / Repeats;
                std::printf("  %d: %.2f KB %.0f us, %lld bytes %.0f us\n", level, whole / 1e3,
                            wholeUs, qint64(difference), differenceUs);
            }
        };
        QByteArray older = MakePage(20000, 7, 1);
        QByteArray newer = MakePage(20000, 7, 2);
        measure("the sweep's page", older, newer);
        older = MakePage(50000, 21);
        newer = older;
        newer.replace(newer.indexOf("<p", 20000), 120, MakePage(200, 99).mid(60, 120));
        measure("a 50 KB page", older, newer);
        std::fflush(stdout);
    }

    // 2. The window on a page with 1,000 versions of 50 KB.
    {
        THistoryStore store(dir.path() + "/window.sqlite");
        store.SetKeep(1000);
        TWebPage page;
        page.URL = QStringLiteral("http://example.invalid/");
        page.Description = QStringLiteral("Example");
        for (int i = 0; i < 1000; ++i) {
            const QByteArray body = MakePage(50000, 11, i + 1);
            store.Record(THistoryKey::Of(page), 1700000000 + i, quint32(i + 1), {}, body, 0,
                         body.size());
        }
        store.Flush();
        TPrefs prefs;
        QElapsedTimer timer;
        std::printf("changes window on 1,000 versions of 50 KB, open and first difference shown:");
        for (int round = 0; round < 3; ++round) {
            timer.restart();
            TChangesFrm frm(&page, store.Reader(), prefs, {});
            ShowAndWait(frm);
            std::printf(" %lld ms", timer.elapsed());
        }
        std::printf("\n");

        // 3. Two 1 MB versions, a change every 100 paragraphs (about every 9 KB).
        const QByteArray before = MakePage(1 << 20, 13, 1);
        const QByteArray after = MakePage(1 << 20, 13, 2);
        store.Record(THistoryKey::Of(page), 1800000000, 1, {}, before, 0, before.size());
        store.Record(THistoryKey::Of(page), 1800000001, 2, {}, after, 0, after.size());
        store.Flush();
        // Each step the window takes, on its own, then the window as the user opens it.
        const QList<THistoryVersion> versions = store.Reader().Versions(THistoryKey::Of(page));
        timer.restart();
        const QList<THistoryVersion> again = store.Reader().Versions(THistoryKey::Of(page));
        const qint64 list = timer.restart();
        const QByteArray storedAfter =
                store.Reader().Body(versions.at(0).Id).value_or(QByteArray());
        const QByteArray storedBefore =
                store.Reader().Body(versions.at(1).Id).value_or(QByteArray());
        const qint64 read = timer.restart();
        const QString decodedBefore = DecodePage(storedBefore, {});
        const QString decodedAfter = DecodePage(storedAfter, {});
        const qint64 decode = timer.restart();
        const QString a = PageText(decodedBefore);
        const QString b = PageText(decodedAfter);
        const qint64 text = timer.restart();
        const TTextDiff diff = DiffTexts(a, b);
        const qint64 differ = timer.restart();
        std::printf("two 1 MB versions (%d changes, %lld versions listed): list %lld ms, read "
                    "both %lld ms, decode both %lld ms, text of both %lld ms, difference %lld ms\n",
                    diff.Changes, qint64(again.size()), list, read, decode, text, differ);
        std::printf("window open with the 1 MB difference shown:");
        for (int round = 0; round < 3; ++round) {
            timer.restart();
            TChangesFrm big(&page, store.Reader(), prefs, {});
            ShowAndWait(big);
            std::printf(" %lld ms", timer.elapsed());
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    // 4. The database size for sizePages pages x 20 versions x 50 KB. A real page changes a
    //    little between checks: each version here has a new date and price at its top and one
    //    more of its paragraphs rewritten, on top of the earlier versions' rewrites. 25 versions
    //    are written so that the oldest 5 are pruned, as in a database in use for a while.
    {
        constexpr int Written = 25;
        const auto makeVersion = [](int p, int v) {
            QRandomGenerator random(quint32(p) * 7919 + 1);
            QList<QByteArray> paragraphs;
            const QByteArray base = MakePage(50000, quint32(p) + 1);
            for (const QByteArray &line : base.split('\n'))
                if (line.startsWith("<p"))
                    paragraphs << line;
            for (int edit = 1; edit <= v; ++edit) {
                const int at = int(random.bounded(quint32(paragraphs.size())));
                const QByteArray fresh = MakePage(200, quint32(p * 1000 + edit));
                paragraphs[at] = fresh.mid(fresh.indexOf("<p"),
                                           fresh.indexOf("</p>") + 4 - fresh.indexOf("<p"));
            }
            QByteArray page = "<html><head><title>Page " + QByteArray::number(p)
                    + "</title></head><body>\n<p class=\"date\">Updated 2026-12-"
                    + QByteArray::number(1 + v % 28) + " at 10:" + QByteArray::number(10 + v)
                    + "</p>\n<p class=\"price\">Price: " + QByteArray::number(100 + p % 50) + "."
                    + QByteArray::number(10 + v) + " EUR</p>\n";
            for (const QByteArray &paragraph : std::as_const(paragraphs))
                page += paragraph + '\n';
            return page + "</body></html>\n";
        };
        const QString file = dir.path() + "/size.sqlite";
        QElapsedTimer timer;
        timer.start();
        qint64 pageBytes = 0;
        qint64 aloneBytes = 0; // each kept version compressed on its own, for comparison
        {
            THistoryStore store(file);
            for (int p = 0; p < sizePages; ++p) {
                const THistoryKey key{QStringLiteral("http://example.invalid/%1").arg(p), {}, {}};
                for (int v = 0; v < Written; ++v) {
                    const QByteArray body = makeVersion(p, v);
                    pageBytes += body.size();
                    if (v >= Written - 20)
                        aloneBytes += qCompress(body).size();
                    store.Record(key, 1700000000 + v, quint32(v + 1), {}, body, 0, body.size());
                }
                // The store's queue holds every body until written: keep it short.
                store.Flush();
            }
            store.Close();
        }
        const double bytes = QFileInfo(file).size();
        const double perPage = bytes / sizePages;
        std::printf("database: %d pages x %d versions of a %.1f KB page changing a little each "
                    "time, the newest 20 kept = %.2f MB on disk (%.1f KB a page, %.2f KB a "
                    "version, written in %.1f s); 10,000 pages x 20 versions: %.2f GB "
                    "(extrapolated from the size per page)\n",
                    sizePages, Written, pageBytes / 1e3 / (sizePages * Written), bytes / 1e6,
                    perPage / 1e3, perPage / 20 / 1e3, timer.elapsed() / 1000.0,
                    perPage * 10000 / 1e9);
        {
            // Where the bytes are: whole versions, differences, and pages SQLite keeps free.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "size");
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            q.exec("SELECT base IS NULL, count(*), sum(length(body)) FROM versions GROUP BY 1");
            while (q.next())
                std::printf("  %s: %lld versions, %.1f KB each on average\n",
                            q.value(0).toBool() ? "whole" : "differences", q.value(1).toLongLong(),
                            q.value(2).toDouble() / q.value(1).toDouble() / 1e3);
            q.exec("PRAGMA freelist_count");
            q.next();
            const qint64 freePages = q.value(0).toLongLong();
            q.exec("PRAGMA page_size");
            q.next();
            std::printf("  free pages: %lld of %.0f\n", freePages, bytes / q.value(0).toDouble());
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("size");
        {
            // Reads go through the differences up to a whole version: time the slowest.
            const THistoryReader reader(file);
            const QList<THistoryVersion> versions =
                    reader.Versions({QStringLiteral("http://example.invalid/0"), {}, {}});
            qint64 slowest = 0;
            QElapsedTimer read;
            read.start();
            for (const THistoryVersion &version : versions) {
                const qint64 before = read.nsecsElapsed();
                if (!reader.Body(version.Id))
                    std::printf("  version %lld cannot be read\n", version.Id);
                slowest = qMax(slowest, read.nsecsElapsed() - before);
            }
            std::printf("  reading each of a page's %lld versions: %.1f ms in all, the slowest "
                        "%.2f ms\n",
                        qint64(versions.size()), read.nsecsElapsed() / 1e6, slowest / 1e6);
        }
        std::printf("  (each of the kept versions compressed on its own: %.2f KB a version, "
                    "%.2f GB extrapolated)\n",
                    aloneBytes / 1e3 / (sizePages * 20.0),
                    aloneBytes / double(sizePages) * 10000 / 1e9);
    }
    return 0;
}
