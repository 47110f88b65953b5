// Start-up with a large page list: from starting the program to its main window, and the
// memory it then holds. Runs the built program offscreen with its own settings folders.
//
//   build/bench/bench_startup [pages] [runs]
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

// A status line such as "VmRSS:   12345 kB" has its label skipped, is trimmed, and its first token
// is taken, giving 12345. The result is -1 when the file cannot be opened or has no such line.
static qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pageCount = argc > 1 ? atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    const QString program = QCoreApplication::applicationDirPath() + "/../src/tavrel";

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString listFile = dir.path() + "/pages.dat";
    const QString iniFile = dir.path() + "/prefs.ini";
    {
        // The pages file option is set before the list is built and saved.
        SetPagesFileOption(listFile);
        TPageList pages;
        QList<TWebPage *> made;
        // The pages vary: every third page (i % 3 == 0) gets a start text, and every fifth page
        // gets no checksum.
        for (int i = 0; i < pageCount; ++i) {
            auto *page = new TWebPage;
            page->SetDescription(QStringLiteral("Page number %1 of the monitored list").arg(i));
            page->URL = QStringLiteral("https://www.example.org/section/%1/index.html?q=%2")
                                .arg(i % 97)
                                .arg(i);
            page->StartText = i % 3 ? QString() : QStringLiteral("<div id=\"content\">");
            page->NoChecksum = i % 5 == 0;
            // The quint32 multiplication wraps modulo 2^32, so each page gets a different stored
            // checksum.
            page->Checksum = quint32(i) * 2654435761u;
            page->LastCheck = 1700000000 + i;
            made << page;
        }
        pages.AddMany(made);
        if (!pages.SavePages())
            return 1;
    }

    QList<double> times;
    qint64 rss = 0;
    for (int run = 0; run < runs; ++run) {
        // A run leaves its settings file behind, possibly holding the running mark. Without
        // removing it, the next run's first poll could succeed at once.
        QFile::remove(dir.path() + "/config/Tavrel/Tavrel.conf");
        QFile ini(iniFile);
        // The INI file is truncated and rewritten every run, so each start imports ShutdownOK=1
        // afresh.
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write("[Integers]\nShutdownOK=1\n"); // no welcome box, no warning
        ini.close();
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(program, {"-prefs", iniFile, "-pages", listFile});
        process.waitForStarted();
        // The window is built when the program has marked itself running (the last step
        // before it is shown); poll for that.
        bool up = false;
        // Polls every 2 ms for up to 30 s. It stops early if the program exits, which leaves up
        // false.
        while (timer.elapsed() < 30000 && process.state() == QProcess::Running) {
            TSettingsKey key(dir.path() + "/config/Tavrel/Tavrel.conf");
            if (key.Open(false) && key.ReadNumber("ShutdownOK") == 0u) {
                up = true;
                break;
            }
            QThread::usleep(2000);
        }
        // The time is read after the loop, so it can exceed the moment of the mark by up to one
        // poll interval.
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!up) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        QThread::msleep(300); // let it show and settle before reading its memory
        // Keeps the largest reading over all runs. Because rss starts at 0, a -1 from an
        // unreadable status file never lowers it.
        rss = std::max(rss, residentKb(process.processId()));
        times << ms;
        process.terminate();
        process.waitForFinished(30000);
    }
    // After sorting, index size / 2 is the median (the upper middle one for an even count), and
    // the first and last entries are the best and worst.
    std::sort(times.begin(), times.end());
    std::printf("start-up with %d pages: median %.0f ms, best %.0f ms, worst %.0f ms (%d runs)\n",
                pageCount, times.at(times.size() / 2), times.first(), times.last(), runs);
    // Converts kB to MB.
    std::printf("resident memory after start-up: %.1f MB\n", rss / 1024.0);
    return 0;
}
