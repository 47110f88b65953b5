// Times SavePages and LoadPages of a list of realistic pages.
//   bench_pagefile [pages (100000)] [rounds (5)] [-v: every round]

#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {
// The word list mixes plain ASCII with accented words ("café", "Zürich"), so some descriptions and
// URLs carry multi-byte UTF-8 characters.
const char *const Words[] = {"daily",     "news",    "weather", "forecast", "release", "notes",
                             "forum",     "thread",  "price",   "list",     "blog",    "archive",
                             "status",    "report",  "changes", "project",  "music",   "tickets",
                             "timetable", "library", "café",    "Zürich",   "events",  "jobs"};

// Words until the text has at least minLength characters.
QString Phrase(QRandomGenerator &random, int minLength, const QString &separator)
{
    QString text;
    // The loop appends whole words until the length reaches minLength, so the result can overshoot
    // by one word plus its separator: with minLength 6, "news" (4) is followed by "-price", giving
    // 10 characters.
    while (text.size() < minLength) {
        if (!text.isEmpty())
            text += separator;
        text += QString::fromUtf8(Words[random.bounded(int(std::size(Words)))]);
    }
    return text;
}

// The generator is seeded with a fixed value, so every run builds the same list; all pages are
// collected first and handed to the list in one AddMany call.
void FillList(TPageList &list, int pages)
{
    QRandomGenerator random(12);
    QList<TWebPage *> made;
    made.reserve(pages);
    for (int i = 0; i < pages; ++i) {
        auto *page = new TWebPage; // owned by the list from AddMany on
        // The index appended to the phrase makes every description distinct, even when two phrases
        // come out alike.
        page->SetDescription(Phrase(random, 32, QStringLiteral(" ")) + QLatin1Char(' ')
                             + QString::number(i));
        page->URL = QStringLiteral("https://www.") + Phrase(random, 6, QStringLiteral("-"))
                + QStringLiteral(".example.org/") + Phrase(random, 20, QStringLiteral("/"))
                + QStringLiteral("?id=") + QString::number(i);
        // Interval ranges from 60 (1 × 60) to 2880 (48 × 60).
        page->Interval = 60 * (1 + random.bounded(48));
        page->LastCheck = 1700000000 + random.bounded(10000000);
        // The modulo tests spread the optional fields over the list: every 10th page has no
        // checksum, every 7th is new, every 3rd has start and stop texts, every 5th a LastModified
        // value and every 50th an error text; page 0 has all of them.
        page->NoChecksum = (i % 10) == 0;
        page->Checksum = random.generate();
        page->IsNew = (i % 7) == 0;
        if (i % 3 == 0) {
            page->StartText = QStringLiteral("<div id=\"content\">");
            page->StopText = QStringLiteral("<!-- end of content -->");
        }
        if (i % 5 == 0)
            page->LastModified = QStringLiteral("Tue, 14 Nov 2023 10:12:31 GMT");
        if (i % 50 == 0)
            page->ErrorText = QStringLiteral("Page not found (404)");
        made.append(page);
    }
    list.AddMany(made);
}

// The values are taken by value, so sorting leaves the caller's vector in round order, which keeps
// saves.front() the first round; with an even count the upper middle is taken, e.g. 4 values give
// index 2.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; std::max keeps pages and rounds at least 1, so
    // the averages never divide by zero and Median and min_element never see an empty vector.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Any third argument turns on per-round output, not only "-v".
    const bool verbose = argc > 3;

    bool failed = false;
    // Any message the code raises counts as a failure and is answered with MsgResult::No.
    SetMessageHandler([&failed](const TMessage &message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message.Text));
        failed = true;
        return MsgResult::No;
    });
    QTemporaryDir dir;
    // Saves and loads go to a file inside the temporary directory, which is removed when dir goes
    // out of scope.
    SetPagesFileOption(dir.filePath(QStringLiteral("WebPages.dat")));

    TPageList source;
    FillList(source, pages);
    qint64 descriptions = 0;
    qint64 urls = 0;
    for (const TWebPage *page : source.All()) {
        descriptions += page->Description.size();
        urls += page->URL.size();
    }

    std::vector<double> saves;
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Each round saves the same source list again, overwriting the file of the previous round.
        failed |= !source.SavePages();
        saves.push_back(double(timer.nsecsElapsed()) / 1e6);

        // A fresh list each round, so every load starts empty and Count must equal pages for the
        // round to pass.
        TPageList target;
        // Restarting the timer keeps the save out of the load time.
        timer.start();
        failed |= !target.LoadPages(AskUser);
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        failed |= target.Count() != pages;
        if (verbose)
            std::printf("round %d: save %.1f ms, load %.1f ms\n", round + 1, saves.back(),
                        loads.back());
    }

    // The size is that of the file written by the last round.
    const qint64 size = QFileInfo(PageListFileName()).size();
    std::printf("pages: %d (description %.0f, URL %.0f characters on average), file: %.1f MB, "
                "rounds: %d\n",
                pages, double(descriptions) / pages, double(urls) / pages, double(size) / 1e6,
                rounds);
    std::printf("SavePages: median %.1f ms, best %.1f ms, first %.1f ms\n", Median(saves),
                *std::min_element(saves.begin(), saves.end()), saves.front());
    std::printf("LoadPages: median %.1f ms, best %.1f ms, first %.1f ms\n", Median(loads),
                *std::min_element(loads.begin(), loads.end()), loads.front());
    if (failed)
        std::fprintf(stderr, "FAILED: a save or load did not succeed\n");
    return failed ? 1 : 0;
}
