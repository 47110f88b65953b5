// Times the import wizard's large cases: a bookmarks file of 100,000 links read into the
// row list, 10,000 imported pages added and the sorted main list re-sorted, and the export
// preview of 10,000 pages.
//   bench_import [rounds (5)]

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
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void Report(const char *what, const QList<double> &ms)
{
    std::printf("%-48s median %8.1f ms  best %8.1f ms  first %8.1f ms\n", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), ms.first());
}

QList<double> Rounds(int rounds, const std::function<void()> &setUp,
                     const std::function<void()> &work)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        setUp();
        QElapsedTimer timer;
        timer.start();
        work();
        ms << timer.nsecsElapsed() / 1e6;
    }
    return ms;
}

QString Name(int i)
{
    static const char *const words[] = {"news",    "weather",     "forum",   "release notes",
                                        "blog",    "Zürich café", "tickets", "status",
                                        "archive", "jobs"};
    return QString::fromUtf8(words[i % 10]) + QStringLiteral(" page ") + QString::number(i);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    SetMessageHandler([](const TMessage &) { return MsgResult::No; });
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    ResetPageListFileName();

    // A bookmarks file as a browser exports it: 100,000 links in folders of 100.
    const QString bookmarks = dir.filePath(QStringLiteral("bookmarks.html"));
    {
        QByteArray data = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
                          "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n"
                          "<H1>Bookmarks</H1>\n<DL><p>\n";
        for (int i = 0; i < 100000; ++i) {
            if (i % 100 == 0)
                data += "    <DT><H3 ADD_DATE=\"1700000000\">Folder " + QByteArray::number(i)
                        + "</H3>\n    <DL><p>\n";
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
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return 1;
        std::printf("bookmarks file: %.1f MB\n", data.size() / 1048576.0);
    }

    TPrefs prefs;
    TPageList pages;
    TImportHost host{pages, prefs, {}, dir.path(), dir.path()};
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
                       frm.lvPages()->doItemsLayout();
                       rows = read;
                   }));
    std::printf("rows: %lld\n", qlonglong(frm.Rows()->Rows().size()));

    // 10,000 ticked rows added to a list of 1,000 pages that the view shows sorted by
    // description.
    TImportRows imported = rows.mid(0, 10000);
    TPageListModel model(&pages);
    TPageSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.SetSort(TSortOrder::Alphabetical);
    Report("10,000 imported pages added, saved and re-sorted",
           Rounds(
                   rounds,
                   [&] {
                       pages.Clear();
                       QList<TWebPage *> existing;
                       for (int i = 0; i < 1000; ++i) {
                           auto *page = new TWebPage;
                           page->SetDescription(Name(i * 7919 % 1000));
                           page->URL = QStringLiteral("http://old.example/") + QString::number(i);
                           existing << page;
                       }
                       pages.AddMany(existing);
                       proxy.Resort();
                   },
                   [&] {
                       CreateImportedPages(pages, imported, 1440, AskUser);
                       proxy.Resort();
                   }));
    std::printf("pages: %d\n", pages.Count());

    // The export preview of 10,000 pages.
    while (pages.Count() > 10000)
        pages.Destroy(pages.Count() - 1);
    std::unique_ptr<TImportFrm> wizard;
    Report("export preview of 10,000 pages",
           Rounds(
                   rounds,
                   [&] {
                       wizard = std::make_unique<TImportFrm>(
                               TImportHost{pages, prefs, {}, dir.path(), dir.path()});
                       wizard->show();
                       wizard->rbExp()->setChecked(true);
                   },
                   [&] {
                       wizard->btnNextClick();
                       wizard->lvPages()->doItemsLayout();
                   }));
    std::printf("rows: %lld\n", qlonglong(wizard->Rows()->Rows().size()));
    return 0;
}
