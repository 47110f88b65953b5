// The main window with a large list: the cost of a scheduler tick when nothing is due, of
// re-sorting the view by status, and of the page commands on a selection of every page
// (Ctrl+A): Cancel 'new' status, Toggle Disable/Enable, Check and Delete, and of one progress
// step of a check while every row is selected; and typing into the filter box above the list.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_mainwindow [pages] [rounds] [cases] [sort]
//
// `cases` is a comma-separated list of tick, tickpolite, sort, columns, cancelnew, disable, check,
// progress, detailsprogress, delete, deletehalf, filter (default: all of them); `sort` the view's
// order while the commands run (0 the list's order, the default; 1 by description; 2 by status;
// ...).
#include "app/DetailsView.h"
#include "app/Main_frm.h"
#include "app/PageFilterBar.h"
#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "check/Check.h"
#include "check/CheckWindow.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "model/LastChanged.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The CPU time this thread has used: the machine is shared, and other builds stretch wall times.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double maximum(const QList<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

QList<TWebPage *> makePages(int count)
{
    QList<TWebPage *> made;
    const qint32 now = qint32(CurrentTime());
    for (int i = 0; i < count; ++i) {
        auto *page = new TWebPage;
        page->SetDescription(QStringLiteral("Page %1 of the monitored list").arg(count - i));
        // Refused at once on the loopback: a Check reaches no other machine.
        page->URL = QStringLiteral("http://127.0.0.1:9/%1").arg(i);
        page->LastCheck = now; // nothing is due
        page->NoChecksum = i % 7 == 0;
        page->IsNew = i % 11 == 0;
        page->ErrorText = i % 13 == 0 ? QStringLiteral("Not Found") : QString();
        page->Disabled = i % 17 == 0;
        made << page;
    }
    return made;
}

// Waits (in the event loop, outside any measurement) until no check runs.
void waitIdle(TMainFrm &frm)
{
    while (!frm.Scheduler()->Idle() || frm.Checker()->RunningChecks() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

// A fresh list of `count` pages, all selected, and the event loop settled.
void refill(TMainFrm &frm, int count)
{
    waitIdle(frm);
    frm.Pages()->Clear();
    frm.Pages()->AddMany(makePages(count));
    QApplication::processEvents();
    frm.lvURLs()->selectAll();
    QApplication::processEvents();
}

void report(const char *what, const QList<double> &ms)
{
    std::printf("  %-44s median %10.4f ms  max %10.4f ms  (%lld rounds)\n", what, median(ms),
                maximum(ms), static_cast<long long>(ms.size()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 50;
    const QStringList cases = argc > 3
            ? QString::fromLatin1(argv[3]).split(QLatin1Char(','))
            : QStringList{"tick",       "tickpolite", "sort",     "columns",         "cancelnew",
                          "disable",    "check",      "progress", "detailsprogress", "delete",
                          "deletehalf", "filter"};
    const int commandSort = argc > 4 ? atoi(argv[4]) : 0;
    // The commands are slow to repeat; fewer rounds of them.
    const int commandRounds = std::max(3, rounds / 10);

    QFile ini(dir.path() + "/prefs.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[Integers]\nShutdownOK=1\nConfDelete=0\n");
    ini.close();
    TMainFrm frm;
    frm.FormCreate(TArguments::Parse({"-prefs", dir.path() + "/prefs.ini"}));
    frm.Pages()->AddMany(makePages(count));
    frm.show();
    QApplication::processEvents();
    std::printf("%d pages:\n", count);

    TScheduler *scheduler = frm.Scheduler();
    scheduler->Tick(false); // the start-up tick
    scheduler->Tick(false); // the first regular tick also saves the list once
    if (cases.contains("tick")) {
        QList<double> ticks;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            frm.ShowCheckDue();
            scheduler->Tick(false);
            ticks << t.nsecsElapsed() / 1e6;
        }
        report("tick with nothing due", ticks);
    }
    // Every page is on one server. The tick with neither varied times nor a pace, then with a
    // 60-second pace (the server just asked) and varied times, then with a check window on
    // every page as well.
    if (cases.contains("tickpolite")) {
        TPrefs &prefs = *frm.Prefs();
        const auto timeTicks = [&](const char *what) {
            QList<double> ticks;
            for (int r = 0; r < rounds; ++r) {
                QElapsedTimer t;
                t.start();
                frm.ShowCheckDue();
                scheduler->Tick(false);
                ticks << t.nsecsElapsed() / 1e6;
            }
            report(what, ticks);
        };
        prefs.VaryCheckTimes = false;
        prefs.ServerPace = 0;
        timeTicks("tick, nothing due, not varied, no pace");
        prefs.VaryCheckTimes = true;
        prefs.ServerPace = 60;
        // One page checked now holds its server for a minute.
        TWebPage *first = frm.Pages()->Items(1);
        first->MarkedForCheck = true;
        scheduler->CheckMarked();
        waitIdle(frm);
        timeTicks("tick, nothing due, varied, 60 s pace");
        for (int i = 0; i < frm.Pages()->Count(); ++i)
            SetCheckWindow(*frm.Pages()->Items(i), TCheckWindow{0x1F, 8 * 60, 18 * 60});
        timeTicks("tick, nothing due, varied, pace, windows");
        // Every page overdue but its window closed: each tick must look at every window.
        const QTime now = CurrentLocalDateTime().time();
        const int opens = (now.hour() * 60 + now.minute() + 120) % 1440;
        const qint32 yesterday = qint32(CurrentTime() - 86400);
        for (int i = 0; i < frm.Pages()->Count(); ++i) {
            TWebPage *page = frm.Pages()->Items(i);
            SetCheckWindow(*page, TCheckWindow{0x7F, opens, (opens + 60) % 1440});
            page->LastCheck = yesterday;
        }
        timeTicks("tick, all overdue, every window closed");
        const qint32 today = qint32(CurrentTime());
        for (int i = 0; i < frm.Pages()->Count(); ++i) {
            SetCheckWindow(*frm.Pages()->Items(i), TCheckWindow{});
            frm.Pages()->Items(i)->LastCheck = today;
        }
        prefs.ServerPace = 0;
    }

    auto *proxy = static_cast<TPageSortProxy *>(frm.lvURLs()->model());
    if (cases.contains("sort")) {
        QList<double> sorts;
        for (int r = 0; r < std::max(5, rounds / 5); ++r) {
            proxy->SetSort(r % 2 ? TSortOrder::Alphabetical : TSortOrder::Manual);
            QElapsedTimer t;
            t.start();
            proxy->SetSort(TSortOrder::Status);
            sorts << t.nsecsElapsed() / 1e6;
        }
        report("re-sort by status", sorts);
    }
    if (cases.contains("columns")) {
        // Varied values in every column, nothing due.
        const qint32 now = qint32(CurrentTime());
        for (int i = 0; i < frm.Pages()->Count(); ++i) {
            TWebPage *page = frm.Pages()->Items(i);
            const int mix = (i * 7919) % 10007;
            page->LastCheck = now - mix % 3600;
            SetLastChangedTime(*page, mix % 5 == 0 ? 0 : now - 86400 - mix * 13);
            page->Interval = 1440 + (mix % 9) * 60;
            page->URL = QStringLiteral("http://host%1.example/%2").arg(mix % 97).arg(mix);
        }
        QList<double> switches;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            frm.SetDetails(true);
            switches << t.nsecsElapsed() / 1e6;
            QApplication::processEvents();
            frm.SetDetails(false);
            QApplication::processEvents();
        }
        report("View > Details on", switches);
        frm.SetDetails(true);
        QApplication::processEvents();
        TDetailsView *details = frm.lvDetails();
        for (int column = 1; column < TPageListModel::ColumnCount; ++column) {
            QList<double> sorts;
            for (int r = 0; r < std::max(5, rounds / 5); ++r) {
                details->SortByColumn(0);
                QElapsedTimer t;
                t.start();
                details->SortByColumn(column); // as a click on the header
                sorts << t.nsecsElapsed() / 1e6;
            }
            report(qPrintable(QStringLiteral("re-sort by %1")
                                      .arg(TPageListModel::ColumnTitle(column))),
                   sorts);
        }
        details->SortByColumn(0);
        frm.SetDetails(false);
        QApplication::processEvents();
    }
    proxy->SetSort(TSortOrder(commandSort));
    QApplication::processEvents();
    std::printf(" the commands with the view sorted by %d:\n", commandSort);

    // Each command on every page selected (Ctrl+A); the time of the command itself.
    auto timeCommand = [&](const char *name, const std::function<void()> &prepare,
                           const std::function<void()> &command,
                           const std::function<void()> &after = nullptr) {
        QList<double> ms;
        for (int r = 0; r < commandRounds; ++r) {
            refill(frm, count);
            if (prepare)
                prepare();
            QElapsedTimer t;
            t.start();
            command();
            ms << t.nsecsElapsed() / 1e6;
            if (after)
                after();
            QApplication::processEvents();
        }
        report(name, ms);
    };
    const QString all = QStringLiteral(" (%1 selected)").arg(count);
    if (cases.contains("cancelnew"))
        timeCommand(
                qPrintable("Cancel 'new' status" + all),
                [&] {
                    for (TWebPage *page : frm.Pages()->All())
                        page->IsNew = true;
                    frm.UpdateNewCommands();
                },
                [&] { frm.tbCancelNewClick(); });
    if (cases.contains("disable"))
        timeCommand(qPrintable("Toggle Disable/Enable" + all), nullptr,
                    [&] { frm.tbDisableClick(); });
    if (cases.contains("check")) {
        // Starts the first checks; they and the rest of the batch are ended unmeasured.
        timeCommand(
                qPrintable("Check" + all), nullptr, [&] { frm.tbCheckClick(); },
                [&] {
                    scheduler->CancelChecks(true);
                    waitIdle(frm);
                    scheduler->CancelChecks(false);
                });
    }
    if (cases.contains("delete"))
        timeCommand(qPrintable("Delete" + all), nullptr, [&] { frm.tbDeleteClick(); });
    if (cases.contains("deletehalf")) {
        // Every other row of the view sorted by status: scattered in the list and the view.
        proxy->SetSort(TSortOrder::Status);
        timeCommand(
                qPrintable(QStringLiteral("Delete, every other row by status (%1)").arg(count / 2)),
                [&] {
                    QItemSelection rows;
                    for (int row = 0; row < proxy->rowCount(); row += 2)
                        rows.select(proxy->index(row, 0), proxy->index(row, 0));
                    frm.lvURLs()->selectionModel()->select(rows,
                                                           QItemSelectionModel::ClearAndSelect);
                    QApplication::processEvents();
                },
                [&] { frm.tbDeleteClick(); });
        proxy->SetSort(TSortOrder(commandSort));
    }

    if (cases.contains("progress")) {
        // One page under check (as the checker marks it), every row selected; each step
        // changes the row's caption as a download's progress does.
        refill(frm, count);
        TWebPage *page = frm.Pages()->Items(count / 2);
        page->Checking = true;
        page->RefreshItem();
        QApplication::processEvents();
        const int steps = std::max(20, rounds * 20);
        int rowChanges = 0; // what the view is told: proves that each step reaches it
        QObject::connect(proxy, &QAbstractItemModel::dataChanged, &app, [&] { ++rowChanges; });
        QList<double> perStep;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < steps; ++i)
                page->SetCaptionSuffix(QStringLiteral(" [Downloading %1 KB]").arg(r * steps + i));
            perStep << t.nsecsElapsed() / 1e6 / steps;
            QApplication::processEvents();
        }
        report(qPrintable(QStringLiteral("progress step, every row selected (x%1)").arg(steps)),
               perStep);
        std::printf("  (the view was told of %d row changes for %d steps)\n", rowChanges,
                    5 * steps);
        // The same with the event loop turned after each step, which repaints the row.
        QList<double> painted;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < steps / 10; ++i) {
                page->SetCaptionSuffix(QStringLiteral(" [Downloaded %1 KB]").arg(r * steps + i));
                QApplication::processEvents();
            }
            painted << t.nsecsElapsed() / 1e6 / (steps / 10);
        }
        report(qPrintable(QStringLiteral("progress step and repaint (x%1)").arg(steps / 10)),
               painted);
        page->Checking = false;
        page->SetCaptionSuffix({});
    }
    if (cases.contains("detailsprogress")) {
        // The same step in the details table sorted by the time of the last check: the row's
        // key does not change, so the view must not be re-sorted.
        refill(frm, count);
        frm.SetDetails(true);
        frm.lvDetails()->SortByColumn(TPageListModel::LastCheckedColumn);
        QApplication::processEvents();
        TWebPage *page = frm.Pages()->Items(count / 2);
        page->Checking = true;
        page->RefreshItem();
        QApplication::processEvents();
        const int steps = std::max(20, rounds * 20);
        int layouts = 0;
        const auto counting = QObject::connect(proxy, &QAbstractItemModel::layoutChanged, &app,
                                               [&] { ++layouts; });
        QList<double> perStep;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < steps; ++i)
                page->SetCaptionSuffix(QStringLiteral(" [Downloading %1 KB]").arg(r * steps + i));
            perStep << t.nsecsElapsed() / 1e6 / steps;
            QApplication::processEvents();
        }
        report(qPrintable(QStringLiteral("details progress step, all selected (x%1)").arg(steps)),
               perStep);
        QList<double> painted;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < steps / 10; ++i) {
                page->SetCaptionSuffix(QStringLiteral(" [Downloaded %1 KB]").arg(r * steps + i));
                QApplication::processEvents();
            }
            painted << t.nsecsElapsed() / 1e6 / (steps / 10);
        }
        report(qPrintable(
                       QStringLiteral("details progress step and repaint (x%1)").arg(steps / 10)),
               painted);
        std::printf("  (the view was re-sorted %d times for %d steps)\n", layouts,
                    5 * steps + 5 * (steps / 10));
        QObject::disconnect(counting);
        page->Checking = false;
        page->SetCaptionSuffix({});
        frm.lvDetails()->SortByColumn(0);
        frm.SetDetails(false);
    }
    if (cases.contains("filter")) {
        // Words typed letter by letter and taken back, each keystroke followed by a turn of the
        // event loop (the repaint): with nothing selected, then with every row selected. The
        // words narrow the list step by step: "list" every page, "42" about one in fifty. The
        // box takes the focus first (Ctrl+L), which makes the pages' texts for the filter.
        QLineEdit *box = frm.FilterBar()->edFilter();
        const QString words = QStringLiteral("list 42");
        QApplication::setActiveWindow(&frm);
        for (const bool selectAll : {false, true}) {
            refill(frm, count);
            if (!selectAll)
                frm.lvURLs()->clearSelection();
            frm.lvURLs()->setFocus();
            QApplication::processEvents();
            QElapsedTimer focus;
            focus.start();
            const double focusCpuStart = threadCpuMs();
            frm.FilterBar()->FocusFilter();
            const double focusMs = focus.nsecsElapsed() / 1e6;
            const double focusCpu = threadCpuMs() - focusCpuStart;
            QApplication::processEvents();
            QList<double> keys;
            QList<double> cpu;
            int fewest = count;
            for (int r = 0; r < std::max(1, commandRounds / 2); ++r) {
                for (int i = 0; i < 2 * int(words.size()); ++i) {
                    QElapsedTimer t;
                    t.start();
                    const double cpuStart = threadCpuMs();
                    if (i < words.size())
                        box->insert(words.mid(i, 1));
                    else
                        box->backspace();
                    QApplication::processEvents();
                    keys << t.nsecsElapsed() / 1e6;
                    cpu << threadCpuMs() - cpuStart;
                    fewest = std::min(fewest, proxy->rowCount());
                }
            }
            const QString selected = QStringLiteral(", %1 selected").arg(selectAll ? count : 0);
            std::printf("  %-44s %10.4f ms  (CPU %.4f ms)\n",
                        qPrintable("focus the filter box (Ctrl+L)" + selected), focusMs, focusCpu);
            report(qPrintable("filter keystroke and repaint" + selected), keys);
            report(qPrintable("the same, CPU time of the thread" + selected), cpu);
            std::printf("  (typed \"%s\" and took it back; %d rows shown at the fewest)\n",
                        qPrintable(words), fewest);
        }
        // A progress step while the filter hides most rows: the row alone is looked at again.
        box->setText(QStringLiteral("list 42"));
        QApplication::processEvents();
        TWebPage *page = frm.Pages()->Items(count / 2);
        page->Checking = true;
        page->RefreshItem();
        const int steps = std::max(20, rounds * 20);
        QList<double> perStep;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < steps; ++i)
                page->SetCaptionSuffix(QStringLiteral(" [Downloading %1 KB]").arg(r * steps + i));
            perStep << t.nsecsElapsed() / 1e6 / steps;
            QApplication::processEvents();
        }
        report(qPrintable(QStringLiteral("progress step, filter on (x%1)").arg(steps)), perStep);
        page->Checking = false;
        page->SetCaptionSuffix({});
        box->clear();
    }
    waitIdle(frm);
    frm.ExitSequence();
    return 0;
}
