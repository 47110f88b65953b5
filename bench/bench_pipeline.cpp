// The filter rules of a page: the extract stage on a 1 MB page with a CSS selector, removed
// elements, page text and three ignore rules; then the zero-delay sweep of `tavrel
// --check-all` over pages of 20 KB, once without rules and once with those rules, in one run,
// for the CPU time the rules add to each checked page. Each kind is swept three times: the
// first stores, the second gets the same bytes again (a page with rules skips its filters),
// the third gets bytes whose tokens, times and counters changed but whose compared content did
// not (the filters run, and find no change).
//
//   build/bench/bench_pipeline [pages] [MaxConns] [seconds]
//
// Until the selection functions are built in, the rules fall back to the start/stop region with
// page text and the three ignore rules (printed as such).
#include "DelayedServer.h"
#include "check/Stages.h"
#include "common/Utils.h"
#include "filter/Pipeline.h"
#include "filter/Select.h"
#include "history/PageText.h"
#include "model/PageList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

// An article page: navigation, the content with prices, adverts and time stamps, a footer.
QByteArray MakePage(qsizetype size, int seed)
{
    QByteArray page = "<html><head><title>Shop</title><script>var token='"
            + QByteArray::number(seed) + "';</script></head><body>\n<nav><a href=/>Home</a></nav>\n"
            + "<main id=content>\n";
    int i = 0;
    while (page.size() < size - 200) {
        page += "<div class=item><h2>Item " + QByteArray::number(i) + "</h2><p class=price>"
                + QByteArray::number(10 + i % 90) + " EUR</p><p>Updated "
                + QByteArray::number(seed % 60) + " minutes ago</p><span class=ad>Buy now "
                + "session=" + QByteArray::number(seed * 7 + i) + "</span><p>A line of text "
                + "about the item, long enough to be a real paragraph of a page.</p></div>\n";
        ++i;
    }
    page += "</main>\n<footer>Visitors: " + QByteArray::number(seed) + "</footer></body></html>\n";
    return page;
}

TFilterRules Rules(bool selection)
{
    TFilterRules rules;
    if (selection) {
        rules.Region = TRegionKind::Css;
        rules.Expression = QStringLiteral("main#content");
        rules.Remove = QStringLiteral("span.ad");
    }
    rules.CompareText = true;
    rules.Ignore = QStringList{QStringLiteral("updated"), QStringLiteral("/session=\\d+/"),
                               QStringLiteral("/^Visitors: \\d+$/")};
    return rules;
}

// The CPU time of this thread: the machine is shared, and wall time would count the others.
double ThreadCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double CpuSeconds(const rusage &usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
            + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 2000;
    const int maxConns = argc > 2 ? atoi(argv[2]) : 30;
    const double seconds = argc > 3 ? atof(argv[3]) : 2;
    const bool selection =
            SelectHtml(QStringLiteral("<p>x</p>"), TSelectKind::WholeDocument, {}, {}, true).Ok;
    const TFilterRules rules = Rules(selection);
    std::printf("rules: %s%s\n", qPrintable(rules.Summary()),
                selection ? "" : " (the selection functions are not built in)");

    // The extract stage on 1 MB, median of the rounds; then its parts.
    {
        const QByteArray page = MakePage(1 << 20, 1);
        const auto median = [&](const char *what, const std::function<void()> &work) {
            std::vector<double> rounds;
            QElapsedTimer total;
            total.start();
            while (rounds.size() < 5 || total.elapsed() < seconds * 1000) {
                const double before = ThreadCpuMs();
                work();
                rounds.push_back(ThreadCpuMs() - before);
            }
            std::sort(rounds.begin(), rounds.end());
            std::printf("  %-34s median %6.1f ms CPU, best %6.1f ms (%zu rounds)\n", what,
                        rounds[rounds.size() / 2], rounds.front(), rounds.size());
            std::fflush(stdout);
        };
        const TFiltered filtered = ApplyFilters(page, QStringLiteral("UTF-8"), {}, {}, rules);
        if (!filtered.Ok) {
            std::printf("failed: %s\n", qPrintable(filtered.ErrorText));
            return 1;
        }
        std::printf("1 MB page, %lld lines, %d compared:\n", qlonglong(filtered.Lines.size()),
                    filtered.ComparedLines);
        median("the rules", [&] { ApplyFilters(page, QStringLiteral("UTF-8"), {}, {}, rules); });
        const QString decoded = DecodePage(page, QStringLiteral("UTF-8"));
        median("of which: decoding", [&] { DecodePage(page, QStringLiteral("UTF-8")); });
        median("of which: page text", [&] { PageText(decoded); });
        TFilterRules textOnly = rules;
        textOnly.Ignore.clear();
        const QString text = PageText(decoded);
        median("of which: the ignore rules", [&] { CompareLines(rules, text); });
        median("the lines alone, no rule", [&] { CompareLines(textOnly, text); });
        const QByteArray small = MakePage(20 * 1024, 2);
        median("20 KB page: the rules", [&] { ApplyFilters(small, {}, {}, {}, rules); });
        const QString smallDecoded = DecodePage(small, {});
        median("20 KB page: page text", [&] { PageText(smallDecoded); });
    }

    // The sweep: pages on ten loopback hosts, answered at once by this process.
    constexpr int Hosts = 10;
    QByteArray body;
    std::vector<std::unique_ptr<TDelayedServer>> servers;
    for (int h = 0; h < Hosts; ++h) {
        servers.push_back(std::make_unique<TDelayedServer>(0, [&body] { return body; }));
        if (!servers.back()->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(h + 1))))
            return 1;
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    const QString list = dir.path() + "/pages.dat";
    const QString ini = dir.path() + "/prefs.ini";
    QFile prefs(ini);
    prefs.open(QIODevice::WriteOnly);
    prefs.write("[Integers]\nMaxConns=" + QByteArray::number(maxConns) + "\n");
    prefs.close();
    const QString program = QCoreApplication::applicationDirPath() + "/../src/tavrel";

    double cpuBefore = 0;
    const auto sweep = [&](const char *what) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(program, {"--check-all", "-pages", list, "-prefs", ini});
        QObject::connect(&process, &QProcess::finished, &app, &QCoreApplication::quit);
        app.exec();
        struct rusage usage = {};
        getrusage(RUSAGE_CHILDREN, &usage);
        const double cpu = CpuSeconds(usage) - cpuBefore;
        cpuBefore = CpuSeconds(usage);
        std::printf("  %-26s %6.2f s  %.3f ms CPU a page  exit %d\n", what,
                    timer.nsecsElapsed() / 1e9, cpu * 1000 / pages, process.exitCode());
        std::fflush(stdout);
        return cpu * 1000 / pages;
    };
    std::printf("%d pages of 20 KB, zero delay, MaxConns %d\n", pages, maxConns);
    // The rules without page text too, to tell the cost of the text from the rest.
    TFilterRules sourceRules = rules;
    sourceRules.CompareText = false;
    const TFilterRules *const kinds[] = {nullptr, &sourceRules, &rules};
    double perPage[3] = {};
    double changedPerPage[3] = {};
    for (int kind = 0; kind < 3; ++kind) {
        const TFilterRules *const pageRules = kinds[kind];
        SetPagesFileOption(list);
        {
            TPageList pageList;
            QList<TWebPage *> made;
            for (int i = 0; i < pages; ++i) {
                auto *page = new TWebPage;
                page->SetDescription(QStringLiteral("Page %1").arg(i));
                page->URL = servers.at(size_t(i % Hosts))->PageUrl(i);
                if (pageRules)
                    pageRules->StoreIn(*page);
                made << page;
            }
            pageList.AddMany(made);
            pageList.SavePages();
        }
        ResetPageListFileName();
        std::printf("%s\n", pageRules ? qPrintable(pageRules->Summary()) : "without rules");
        body = MakePage(20 * 1024, 2);
        sweep("first sweep (stores)");
        perPage[kind] = sweep("unchanged sweep");
        if (pageRules) {
            body = MakePage(20 * 1024, 3);
            changedPerPage[kind] = sweep("new tokens, same content");
        }
    }
    std::printf("same bytes: the rules add %.3f ms CPU a page (%.3f ms without page text)\n",
                perPage[2] - perPage[0], perPage[1] - perPage[0]);
    std::printf("new tokens: the rules add %.3f ms CPU a page (%.3f ms without page text)\n",
                changedPerPage[2] - perPage[0], changedPerPage[1] - perPage[0]);
    return 0;
}
