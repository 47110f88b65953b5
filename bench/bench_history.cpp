// The change history: the cost of recording versions in a --check-all sweep where every page
// changes on every sweep (with and without the history, in one run), opening the changes
// window on a page with 1,000 versions, the difference of two 1 MB versions, and the size of
// the database per stored version (extrapolated to 10,000 pages x 20 versions x 50 KB).
//
//   build/bench/bench_history [pages] [delay ms] [size pages]
#include "DelayedServer.h"
#include "common/Utils.h"
#include "dialogs/Changes_frm.h"
#include "history/HistoryStore.h"
#include "history/PageText.h"
#include "history/TextDiff.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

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

double Sweep(QApplication &app, const QString &program, const QString &dir, bool history)
{
    QFile ini(dir + "/prefs.ini");
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[Integers]\nMaxConns=5\nKeepHistory=" + QByteArray::number(history ? 1 : 0) + "\n");
    ini.close();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program,
                  {"--check-all", "-pages", dir + "/pages.dat", "-prefs", dir + "/prefs.ini"});
    QObject::connect(&process, &QProcess::finished, &app, &QCoreApplication::quit);
    app.exec();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 500;
    const int delayMs = argc > 2 ? atoi(argv[2]) : 100;
    const int sizePages = argc > 3 ? atoi(argv[3]) : 50;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());

    // 1. The sweep, every page changed, alternately without and with the history (0 pages:
    // skipped).
    if (pages > 0) {
        // Each request is answered with a 20 KB page that changes on every sweep.
        int sweep = 1;
        TDelayedServer server(delayMs, [&sweep] { return MakePage(20000, 7, sweep); });
        if (!server.listen(QHostAddress::LocalHost))
            return 1;
        SetPagesFileOption(dir.path() + "/pages.dat");
        {
            TPageList list;
            QList<TWebPage *> made;
            for (int i = 0; i < pages; ++i) {
                auto *page = new TWebPage;
                page->SetDescription(QStringLiteral("Page %1").arg(i));
                page->URL = QStringLiteral("http://127.0.0.1:%1/page/%2")
                                    .arg(server.serverPort())
                                    .arg(i);
                made << page;
            }
            list.AddMany(made);
            list.SavePages();
        }
        const QString program = QCoreApplication::applicationDirPath() + "/../src/tavrel";
        Sweep(app, program, dir.path(), true); // the first checksums (and versions)
        double without = 0;
        double with = 0;
        constexpr int Rounds = 3;
        for (int round = 0; round < Rounds; ++round) {
            ++sweep;
            without += Sweep(app, program, dir.path(), false);
            ++sweep;
            with += Sweep(app, program, dir.path(), true);
        }
        std::printf("sweep of %d changing 20 KB pages at %d ms (MaxConns 5, mean of %d): "
                    "without history %.2f s, with history %.2f s (%+.1f%%)\n",
                    pages, delayMs, Rounds, without / Rounds, with / Rounds,
                    (with / without - 1) * 100);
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
