// Times the import wizard's large cases: a bookmarks file of 100,000 links read into the
// row list, 10,000 imported pages added and the sorted main list re-sorted, and the export
// preview of 10,000 pages.
//   bench_import [rounds (5)]
// With "hostile": the wizard reads hostile browser profiles (a 250 MB Chromium "Bookmarks"
// file, a places.sqlite with five 20 MB titles) as a user would start it; the longest time
// the event loop was held, and the memory before, at its peak and after the wizard closed.
//   bench_import hostile

#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "common/Utils.h"
#include "dialogs/Import_frm.h"
#include "import/Bookmarks.h"
#include "import/ImportPages.h"
#include "model/PageList.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
// Sorts its own copy of the list, which is taken by value, and returns the element at index
// size/2: for 5 rounds that is index 2, the true median, and for 4 it is index 2, the higher of
// the two middle values. An empty list would index out of range, but main's std::max(1, ...) keeps
// every list non-empty.
double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void Report(const char *what, const QList<double> &ms)
{
    // Prints the median, the smallest time and the first round's time. std::min_element and
    // first() also rely on at least one round.
    std::printf("%-48s median %8.1f ms  best %8.1f ms  first %8.1f ms\n", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), ms.first());
}

// Runs setUp before each round, outside the timer, so only work is measured.
QList<double> Rounds(int rounds, const std::function<void()> &setUp,
                     const std::function<void()> &work)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        setUp();
        QElapsedTimer timer;
        timer.start();
        work();
        // Converts nanoseconds to fractional milliseconds: 1,234,567 ns gives 1.234567 ms.
        ms << timer.nsecsElapsed() / 1e6;
    }
    return ms;
}

// Resident and peak resident memory of this process, in MB.
double StatusMB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    // The function returns -1 if the file cannot be opened, or if no line starts with the field.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// A Chromium profile's Bookmarks of about 250 MB: 200,000 ordinary links and five with
// 40 MB titles.
bool WriteHostileChromium(const QString &fileName)
{
    // Creates the profile's folders under the temporary home, so that the open below can succeed.
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"roots": {"bookmark_bar": {"type": "folder", "children": [)");
    for (int i = 0; i < 200000; ++i)
        file.write((i ? "," : "")
                   + QByteArray(R"({"type": "url", "url": "https://www.example.org/)")
                   + QByteArray::number(i) + R"(/", "name": "Ordinary bookmark number )"
                   + QByteArray::number(i) + R"( with a title of a usual length for a page"})");
    // Five 40 MB names make about 200 MB of the file, and the 200,000 ordinary links make the
    // rest.
    const QByteArray huge(40 * 1024 * 1024, 'x');
    for (int i = 0; i < 5; ++i)
        file.write(R"(,{"type": "url", "url": "https://huge.example/", "name": ")" + huge + "\"}");
    // Closes the children array, then the bookmark_bar, roots and top-level objects.
    file.write("]}}}");
    // The return values of the individual writes are not checked, so a failed write shows up only
    // in this final error state.
    return file.error() == QFile::NoError;
}

// A Firefox profile's places.sqlite with a few links and five 20 MB titles.
bool WriteHostileFirefox(const QString &fileName)
{
    QDir().mkpath(QFileInfo(fileName).path());
    bool ok = true;
    {
        // Uses a connection named "b" rather than the default one. It is removed only after the
        // block, once db and q are destroyed, because Qt expects no QSqlDatabase or QSqlQuery to
        // still use a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("b"));
        db.setDatabaseName(fileName);
        ok = db.open();
        QSqlQuery q(db);
        // Because of the `ok &&` chain, the first failing statement stops every later one from
        // running.
        for (const char *statement :
             {"CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title "
              "LONGVARCHAR)",
              "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, "
              "parent INTEGER, position INTEGER, title LONGVARCHAR, guid TEXT)",
              "INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 'root________'), (2, 2, "
              "NULL, 1, 0, 'menu', 'menu________')",
              "INSERT INTO moz_places VALUES (1, 'https://huge.example/', NULL)"})
            ok = ok && q.exec(QString::fromLatin1(statement));
        for (int i = 0; ok && i < 5; ++i) {
            ok = q.prepare(
                    QStringLiteral("INSERT INTO moz_bookmarks VALUES (?, 1, 1, 2, ?, ?, ?)"));
            q.addBindValue(10 + i);
            q.addBindValue(i);
            // A title of 20 × 1024 × 1024 ASCII 't' characters, bound as text.
            q.addBindValue(QString(20 * 1024 * 1024, QLatin1Char('t')));
            q.addBindValue(QStringLiteral("h%1").arg(i));
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("b"));
    return ok;
}

// The browser task of a new wizard on profile `row`, from the start sheet to the rows and
// 200 ms beyond, with the event loop's longest stop; then the wizard closes.
void ReadProfileInWizard(const QString &home, int row, const char *what)
{
    TPrefs prefs;
    TPageList pages;
    const double before = StatusMB("VmRSS:");
    double longest = 0;
    double total = 0;
    qsizetype rows = 0;
    {
        // The wizard's lifetime ends at the close of this block, so the memory read after the
        // block is the memory left once it has closed.
        TImportFrm frm(TImportHost{pages, prefs, {}, home, home + QStringLiteral("/.config")});
        frm.show();
        frm.rbBrowser()->setChecked(true);
        frm.btnNextClick();
        // Selects the profile list's row before the second Next starts reading it.
        frm.lbProfiles()->setCurrentRow(row);
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        // A 1 ms precise timer stamps each timeout, and the gap since the previous stamp is how
        // long the loop was held. For example, stamps at 3 ms and 153 ms record 150 ms.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, (now - lastTick) / 1e6);
            lastTick = now;
        });
        tick.start(1);
        frm.btnNextClick();
        qint64 settled = -1;
        for (;;) {
            // WaitForMoreEvents would block if no events arrived, but the 1 ms tick keeps events
            // arriving.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // settled is the first moment the wizard has left the processing sheet. The loop then
            // keeps running for another 200 ms (200,000,000 ns), so that work arriving late is
            // still counted.
            if (settled < 0 && frm.CurrentSheet() != frm.Sheet("tsProcessing"))
                settled = clock.nsecsElapsed();
            if (settled >= 0 && clock.nsecsElapsed() - settled > 200000000)
                break;
        }
        const qint64 now = clock.nsecsElapsed();
        // Also counts the gap from the last tick to the end of the loop.
        longest = std::max(longest, (now - lastTick) / 1e6);
        total = settled / 1e6;
        // The rows are read here, while the wizard still exists.
        rows = frm.Rows()->Rows().size();
    }
    // What the wizard left to the event loop (a thread's end) runs.
    QElapsedTimer after;
    after.start();
    // Turns the event loop for 500 ms, handling events for at most 50 ms per call.
    while (after.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // As a running event loop would: this benchmark runs none of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // VmHWM is the process's peak since it started, so the second profile's peak also includes the
    // first profile's.
    std::printf("%-34s rows %7lld  read %7.0f ms  loop held at most %7.1f ms  memory before "
                "%5.0f MB, peak %5.0f MB, after closing %5.0f MB\n",
                what, qlonglong(rows), total, longest, before, StatusMB("VmHWM:"),
                StatusMB("VmRSS:"));
}

int Hostile()
{
    // The temporary directory acts as the home folder and is removed when Hostile returns.
    QTemporaryDir home;
    // Prints the first 200 characters of each message routed through the handler and answers Ok,
    // so no message waits for a user.
    SetMessageHandler([](const TMessage &m) {
        std::printf("message: %s\n", qPrintable(m.Text.left(200)));
        return MsgResult::Ok;
    });
    const QString chromium = home.filePath(QStringLiteral(".config/chromium/Default/Bookmarks"));
    const QString firefox = home.filePath(QStringLiteral(".mozilla/firefox/p/places.sqlite"));
    // Exits with status 1 if either profile could not be written.
    if (!WriteHostileChromium(chromium) || !WriteHostileFirefox(firefox))
        return 1;
    std::printf("Bookmarks: %.1f MB, places.sqlite: %.1f MB\n",
                QFileInfo(chromium).size() / 1048576.0, QFileInfo(firefox).size() / 1048576.0);
    // Firefox's profile is listed first.
    ReadProfileInWizard(home.path(), 1, "250 MB Chromium Bookmarks");
    // Row 0 is the Firefox profile.
    ReadProfileInWizard(home.path(), 0, "places.sqlite, five 20 MB titles");
    return 0;
}

QString Name(int i)
{
    // Names cycle through the ten words. For example, i = 23 gives "forum page 23", and every i
    // ending in 5 gets the non-ASCII "Zürich café".
    static const char *const words[] = {"news",    "weather",     "forum",   "release notes",
                                        "blog",    "Zürich café", "tickets", "status",
                                        "archive", "jobs"};
    return QString::fromUtf8(words[i % 10]) + QStringLiteral(" page ") + QString::number(i);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // "hostile" is checked before atoi, so it is never taken as a round count.
    if (argc > 1 && qstrcmp(argv[1], "hostile") == 0)
        return Hostile();
    // atoi returns 0 for text that is not a number. std::max then makes that one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Every message routed through the handler is answered No.
    SetMessageHandler([](const TMessage &) { return MsgResult::No; });
    QTemporaryDir dir;
    // Points XDG_DATA_HOME at the temporary directory, so that data paths looked up through it
    // land there.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    ResetPageListFileName();

    // A bookmarks file as a browser exports it: 100,000 links in folders of 100.
    const QString bookmarks = dir.filePath(QStringLiteral("bookmarks.html"));
    {
        QByteArray data = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
                          "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n"
                          "<H1>Bookmarks</H1>\n<DL><p>\n";
        for (int i = 0; i < 100000; ++i) {
            // A folder opens when i % 100 == 0 and closes when i % 100 == 99. For example, i = 0
            // opens "Folder 0" and i = 99 closes it, giving 1,000 folders of 100 links.
            if (i % 100 == 0)
                data += "    <DT><H3 ADD_DATE=\"1700000000\">Folder " + QByteArray::number(i)
                        + "</H3>\n    <DL><p>\n";
            // Each title ends in "&amp;", an HTML entity the reader has to decode.
            data += "        <DT><A HREF=\"https://www.example.org/section/" + QByteArray::number(i)
                    + "/index.html?ref=bookmarks#top\" ADD_DATE=\"1700000000\" "
                      "LAST_MODIFIED=\"1700000001\" ICON_URI=\"https://www.example.org/"
                      "favicon.ico\">"
                    + Name(i).toUtf8() + " &amp; more</A>\n";
            if (i % 100 == 99)
                data += "    </DL><p>\n";
        }
        data += "</DL><p>\n";
        QFile file(bookmarks);
        // Also fails if fewer bytes were written than the data holds.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return 1;
        std::printf("bookmarks file: %.1f MB\n", data.size() / 1048576.0);
    }

    TPrefs prefs;
    TPageList pages;
    TImportHost host{pages, prefs, {}, dir.path(), dir.path()};
    // One wizard serves every round, and the setUp lambda empties its rows before each round.
    TImportFrm frm(std::move(host));
    frm.show();
    TImportRows rows;
    Report("bookmarks file of 100,000 links into the rows",
           Rounds(
                   rounds, [&] { frm.Rows()->SetRows({}); },
                   [&] {
                       TImportRows read;
                       ReadBookmarksFile(bookmarks, read);
                       frm.Rows()->SetRows(read);
                       // Lays out the list view's items immediately, so the layout cost falls
                       // inside the timed work.
                       frm.lvPages()->doItemsLayout();
                       // Keeps the last round's rows for the later cases.
                       rows = read;
                   }));
    std::printf("rows: %lld\n", qlonglong(frm.Rows()->Rows().size()));

    // 10,000 ticked rows added to a list of 1,000 pages that the view shows sorted by
    // description.
    TImportRows imported = rows.mid(0, 10000);
    TPageListModel model(&pages);
    TPageSortProxy proxy;
    proxy.setSourceModel(&model);
    // The proxy sorts alphabetically, so the timed work includes re-sorting all the pages.
    proxy.SetSort(TSortOrder::Alphabetical);
    Report("10,000 imported pages added, saved and re-sorted",
           Rounds(
                   rounds,
                   [&] {
                       pages.Clear();
                       QList<TWebPage *> existing;
                       for (int i = 0; i < 1000; ++i) {
                           auto *page = new TWebPage;
                           // 7919 has no common factor with 1000, so i × 7919 mod 1000 visits each
                           // of 0 to 999 exactly once, in scrambled order: i = 1 gives 919 and i =
                           // 2 gives 838.
                           page->SetDescription(Name(i * 7919 % 1000));
                           page->URL = QStringLiteral("http://old.example/") + QString::number(i);
                           existing << page;
                       }
                       pages.AddMany(existing);
                       // The setUp lambda also re-sorts outside the timer, so the timed Resort
                       // only handles the added pages' effect.
                       proxy.Resort();
                   },
                   [&] {
                       // The proxy's Resort is part of the timed work.
                       CreateImportedPages(pages, imported, 1440, AskUser);
                       proxy.Resort();
                   }));
    std::printf("pages: %d\n", pages.Count());

    // The same 10,000 rows again, against a list of 10,000 pages that holds each of them
    // already: every row is looked up and skipped.
    Report("10,000 imported pages skipped as already among 10,000 in the list",
           Rounds(
                   rounds,
                   [&] {
                       // Each round starts with a list holding every imported row's name and URL.
                       pages.Clear();
                       QList<TWebPage *> existing;
                       for (const TImportRow &row : std::as_const(imported)) {
                           auto *page = new TWebPage;
                           page->SetDescription(row.Name);
                           page->URL = row.URL;
                           existing << page;
                       }
                       pages.AddMany(existing);
                   },
                   [&] { CreateImportedPages(pages, imported, 1440, AskUser, true); }));
    std::printf("pages: %d\n", pages.Count());

    // The export preview of 10,000 pages.
    while (pages.Count() > 10000)
        pages.Destroy(pages.Count() - 1);
    // Each setUp builds a new wizard. The unique_ptr destroys the previous one on reassignment,
    // outside the timer.
    std::unique_ptr<TImportFrm> wizard;
    Report("export preview of 10,000 pages",
           Rounds(
                   rounds,
                   [&] {
                       wizard = std::make_unique<TImportFrm>(
                               TImportHost{pages, prefs, {}, dir.path(), dir.path()});
                       wizard->show();
                       // Chooses the export option, so the timed Next builds the export preview
                       // from the pages.
                       wizard->rbExp()->setChecked(true);
                   },
                   [&] {
                       wizard->btnNextClick();
                       // Forces the preview's layout inside the measurement.
                       wizard->lvPages()->doItemsLayout();
                   }));
    // Counts the rows of the last round's wizard, which is still alive.
    std::printf("rows: %lld\n", qlonglong(wizard->Rows()->Rows().size()));
    return 0;
}
