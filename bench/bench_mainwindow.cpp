// The main window with a large list: the cost of a scheduler tick when nothing is due, and
// of re-sorting the view by status.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_mainwindow [pages] [rounds]
#include "app/Main_frm.h"
#include "app/PageSort.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

static double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 50;

    QFile ini(dir.path() + "/prefs.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[Integers]\nShutdownOK=1\n");
    ini.close();
    TMainFrm frm;
    frm.FormCreate({"-prefs", dir.path() + "/prefs.ini"});
    QList<TWebPage *> made;
    const qint32 now = qint32(CurrentTime());
    for (int i = 0; i < count; ++i) {
        auto *page = new TWebPage;
        page->SetDescription(QStringLiteral("Page %1 of the monitored list").arg(count - i));
        page->URL = QStringLiteral("https://www.example.org/%1").arg(i);
        page->LastCheck = now; // nothing is due
        page->NoChecksum = i % 7 == 0;
        page->IsNew = i % 11 == 0;
        page->ErrorText = i % 13 == 0 ? QStringLiteral("Not Found") : QString();
        page->Disabled = i % 17 == 0;
        made << page;
    }
    frm.Pages()->AddMany(made);
    frm.show();
    QApplication::processEvents();

    TScheduler *scheduler = frm.Scheduler();
    scheduler->Tick(false); // the start-up tick
    scheduler->Tick(false); // the first regular tick also saves the list once
    QList<double> ticks;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        frm.ShowCheckDue();
        scheduler->Tick(false);
        ticks << t.nsecsElapsed() / 1e6;
    }

    auto *proxy = static_cast<TPageSortProxy *>(frm.lvURLs()->model());
    QList<double> sorts;
    for (int r = 0; r < std::max(5, rounds / 5); ++r) {
        proxy->SetSort(r % 2 ? 1 : 0);
        QElapsedTimer t;
        t.start();
        proxy->SetSort(2);
        sorts << t.nsecsElapsed() / 1e6;
    }
    std::printf("%d pages: tick with nothing due %.2f ms (median of %d), re-sort by status "
                "%.1f ms (median of %lld)\n",
                count, median(ticks), rounds, median(sorts), static_cast<long long>(sorts.size()));
    frm.ExitSequence();
    return 0;
}
