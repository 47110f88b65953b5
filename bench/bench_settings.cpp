// A large settings store: importing an INI file of many values, starting with the store they
// leave behind, and the saves of the exit sequence.
//
//   build/bench/bench_settings [values] [runs]
#include "Session.h"
#include "cli/Arguments.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
// Sorts its own copy and takes the element at index size / 2, so an odd count gives the middle
// value and an even count gives the upper of the two middle ones: [4, 1, 3, 2] sorts to [1, 2, 3,
// 4] and returns 3.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// From starting the program to the moment it marks itself running in its settings (the last
// step before its window shows), watched through the folder of the settings file.
double programStart(const QString &program, const QString &settingsFile)
{
    // The folder is watched rather than the file. Each change in it rereads the whole settings
    // file and looks for the running mark as a line of its own.
    QFileSystemWatcher watcher({QFileInfo(settingsFile).absolutePath()});
    QProcess process;
    QElapsedTimer timer;
    double ms = -1;
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
        QFile file(settingsFile);
        // The ms < 0 test records only the first match, so later folder changes cannot move the
        // time.
        if (ms < 0 && file.open(QIODevice::ReadOnly)
            && file.readAll().contains("\nN ShutdownOK=0\n")) {
            ms = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    // The loop ends at the first of three events: the mark is found, the program exits, or 60 s
    // pass. In the last two cases ms stays -1.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    timer.start();
    process.start(program, QStringList{});
    loop.exec();
    // The program is stopped whether or not it reached the mark, so the next run never overlaps a
    // running copy.
    process.terminate();
    process.waitForFinished(60000);
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi returns 0 for an argument that is not a number.
    const int valueCount = argc > 1 ? atoi(argv[1]) : 200000;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    const QString program = QCoreApplication::applicationDirPath() + "/../src/tavrel";

    QTemporaryDir dir;
    // The environment is set before the settings file name is taken and before any program is
    // started, so sessions and started programs work inside the temporary folder.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString iniFile = dir.path() + "/prefs.ini";
    const QString settingsFile = TSettingsKey().FileName();

    // Half texts, half numbers, with the program's own values among them.
    QByteArray ini = "[Strings]\nUserAgent=Tavrel bench\n";
    // Texts get valueCount / 2 lines and numbers get the rest. For example, 5 values give 2 texts
    // and 3 numbers, plus the three fixed values.
    for (int i = 0; i < valueCount / 2; ++i)
        ini += "Text" + QByteArray::number(i) + "=some text of value " + QByteArray::number(i)
                + "\n";
    ini += "[Integers]\nShutdownOK=1\nPopup=0\n";
    for (int i = 0; i < valueCount - valueCount / 2; ++i)
        ini += "Number" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\n";
    QFile file(iniFile);
    // A short write counts as a failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return 1;
    file.close();

    QList<double> import;
    QList<double> start;
    QList<double> exitSaves;
    for (int run = 0; run < runs; ++run) {
        // Removing the store makes every run import into an empty store, so each run measures the
        // same work.
        TSettingsKey::Remove();
        QElapsedTimer timer;
        {
            // The import session is scoped, so its destructor runs after the timing ends and
            // before the next session reads what it left.
            TSession session;
            timer.start();
            session.ApplyArguments(TArguments::Parse({"-prefs", iniFile})); // the INI import
            import << timer.nsecsElapsed() / 1e6;
        }
        {
            TSession session;
            timer.start();
            session.ApplyArguments(TArguments());
            // a, b, c and d are running totals from the same start, so each printed step is the
            // difference between two of them.
            const double a = timer.nsecsElapsed() / 1e6;
            session.LoadPrefs();
            const double b = timer.nsecsElapsed() / 1e6;
            session.LoadPages(AskUser);
            session.CheckShutdownOK();
            const double c = timer.nsecsElapsed() / 1e6;
            session.IsFirstRunToday();
            const double d = timer.nsecsElapsed() / 1e6;
            if (qEnvironmentVariableIsSet("BENCH_STEPS"))
                std::printf("  arguments %.0f, preferences %.0f, list and running mark %.0f, first "
                            "run today %.0f ms\n",
                            a, b - a, c - b, d - c);
            start << timer.nsecsElapsed() / 1e6;
            // The timer restarts so that the exit saves are timed on their own, apart from
            // start-up.
            timer.start();
            session.SaveAtExit(AskUser);
            exitSaves << timer.nsecsElapsed() / 1e6;
        }
    }
    // The size shown is that of the store left by the last run.
    const qint64 storeSize = QFileInfo(settingsFile).size();
    std::printf("%d values, store %.1f MB\n", valueCount, storeSize / 1048576.0);
    std::printf("INI import: median %.0f ms (%d runs)\n", median(import), runs);
    std::printf("start-up steps of the session: median %.0f ms\n", median(start));
    std::printf("exit saves of the session: median %.0f ms\n", median(exitSaves));

    // Program starts are measured only when the built program exists. One run that never shows the
    // mark ends the benchmark with 1.
    if (QFile::exists(program)) {
        QList<double> starts;
        for (int run = 0; run < runs; ++run) {
            const double ms = programStart(program, settingsFile);
            if (ms < 0) {
                std::fprintf(stderr, "the program did not start\n");
                return 1;
            }
            starts << ms;
        }
        // Sorting here lets the first and last entries serve as the best and worst times; median
        // still sorts its own copy.
        std::sort(starts.begin(), starts.end());
        std::printf("program start to its window: median %.0f ms, best %.0f, worst %.0f\n",
                    median(starts), starts.first(), starts.last());
    }
    return 0;
}
