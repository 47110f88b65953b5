// How long the preferences dialog takes to open (made, filled and shown) with a large page
// list loaded in the main window.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_prefs [pages] [rounds]
#include "app/Main_frm.h"
#include "dialogs/Prefs_frm.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

// The list is taken by value and sorted; an even count gives the upper middle, e.g. 20 rounds give
// index 10.
static double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    // The XDG directories are pointed into the temporary directory before QApplication and the
    // main window exist, so configuration and data written during the run land there.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 20;

    QFile ini(dir.path() + "/prefs.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[Integers]\nShutdownOK=1\n");
    ini.close();
    TMainFrm frm;
    frm.FormCreate(TArguments::Parse({"-prefs", dir.path() + "/prefs.ini"}));
    QList<TWebPage *> made;
    const qint32 now = qint32(CurrentTime());
    for (int i = 0; i < count; ++i) {
        auto *page = new TWebPage;
        page->SetDescription(QStringLiteral("Page %1 of the monitored list").arg(i));
        page->URL = QStringLiteral("https://www.example.org/%1").arg(i);
        // Every page gets the current time as its last check and has a checksum.
        page->LastCheck = now;
        page->NoChecksum = false;
        made << page;
    }
    frm.Pages()->AddMany(made);
    frm.show();
    QApplication::processEvents();

    // From the command to the dialog shown and ready for the user: the time runs until the
    // dialog's first event-loop turn.
    QList<double> opens;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        // The outer single shot starts the clock and queues the inner one before
        // miPreferencesClick runs; the inner one fires on the first event-loop turn after the
        // dialog opens, records the time and cancels the dialog if it is the active modal widget.
        QTimer::singleShot(0, &frm, [&] {
            t.start();
            QTimer::singleShot(0, &frm, [&] {
                auto *prefs = qobject_cast<TPrefsFrm *>(QApplication::activeModalWidget());
                opens << t.nsecsElapsed() / 1e6;
                if (prefs)
                    prefs->btnCancelClick();
            });
            frm.miPreferencesClick();
        });
        // This empty event gives the processEvents wait below something to wake on, so the loop
        // re-checks opens once the round has recorded its time.
        QTimer::singleShot(0, &app, [] {});
        while (opens.size() <= r)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%d pages: preferences dialog opens in %.1f ms (median of %d, first %.1f ms, "
                "worst %.1f ms)\n",
                count, median(opens), rounds, opens.first(),
                *std::max_element(opens.begin(), opens.end()));
    frm.ExitSequence();
    return 0;
}
