// Measures the filter stages on a news-listing page of 1 MB and of 20 KB: the page's tree,
// its text, and selections with removed elements, as source and as text; prints the median
// CPU time of each case in milliseconds (CPU rather than wall time: the figures hold on a
// busy machine too).
//   bench_filter [seconds per case]
// A new stage is one more row in Cases().

#include "filter/HtmlTree.h"
#include "filter/Select.h"
#include "history/PageText.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <time.h>
#include <vector>

namespace {

// A listing as such pages are: a head with scripts and styles, a navigation, a cookie banner,
// then articles with a title, a teaser, a price, a time stamp and related links.
QString MakePage(qsizetype size)
{
    static const char *const words[] = {"daily",  "news",    "weather", "forecast", "release",
                                        "notes",  "forum",   "thread",  "price",    "status",
                                        "report", "changes", "library", "market",   "update"};
    QRandomGenerator random(42);
    const auto phrase = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text += QLatin1Char(' ');
            text += QLatin1String(words[random.bounded(int(std::size(words)))]);
        }
        return text;
    };
    QString page;
    page.reserve(size + 4096);
    page += QStringLiteral(
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Listing</title>"
            "<style>body{font:14px sans-serif}.price{color:red}</style>"
            "<script>window.nonce='a81f0c';</script></head><body>"
            "<div class=\"cookie-banner\">We use cookies. <button>OK</button></div>"
            "<nav><ul><li><a href=\"/\">Home</a></li><li><a href=\"/news\">News</a></li></ul></nav>"
            "<main id=\"content\"><h1>Today</h1>");
    const QString foot =
            QStringLiteral("</main><footer>&copy; 2026 Listing</footer></body></html>");
    int id = 0;
    while (page.size() < size - foot.size()) {
        page += QStringLiteral("<article class=\"item card\" data-id=\"%1\">"
                               "<h2><a href=\"/item/%1?v=%2\">%3</a></h2>"
                               "<p class=\"teaser\">%4</p>"
                               "<div class=\"meta\"><span class=\"price\">%5 EUR</span> "
                               "<time datetime=\"2026-12-17\">%6 minutes ago</time></div>"
                               "<aside class=\"related\"><a href=\"/r/%7\">%8</a></aside>"
                               "</article>\n")
                        .arg(id)
                        .arg(random.bounded(100000))
                        .arg(phrase(4), phrase(18))
                        .arg(random.bounded(100000) / 100.0, 0, 'f', 2)
                        .arg(random.bounded(60))
                        .arg(random.bounded(1000000))
                        .arg(phrase(3));
        ++id;
    }
    page += foot;
    return page;
}

struct TCase
{
    const char *Name;
    std::function<qsizetype(const QString &)>
            Run; // gives a size, so that nothing is optimised away
};

std::vector<TCase> Cases()
{
    const auto select = [](TSelectKind kind, const char *expression, const char *remove,
                           bool text) {
        return [=](const QString &page) {
            const TSelection s = SelectHtml(page, kind, QString::fromLatin1(expression),
                                            QString::fromLatin1(remove), text);
            if (!s.Ok) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(s.ErrorText));
                std::exit(1);
            }
            return s.Content.size();
        };
    };
    return {
            {"tree",
             [](const QString &page) {
                 return qsizetype(THtmlTree(page).Cut());
             }},
            {"page text (history)",
             [](const QString &page) {
                 return PageText(page).size();
             }},
            {"css, source", select(TSelectKind::Css, "article .price", "", false)},
            {"css, text", select(TSelectKind::Css, "#content > article", "", true)},
            {"css, removal, text",
             select(TSelectKind::Css, "#content", ".cookie-banner, time, aside.related", true)},
            {"xpath, text",
             select(TSelectKind::XPath, "//article[@data-id mod 2 = 0]//h2", "", true)},
    };
}

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double MedianMs(const TCase &c, const QString &page, double seconds)
{
    std::vector<double> times;
    volatile qsizetype sink = 0;
    QElapsedTimer total;
    total.start();
    while (times.size() < 5 || total.nsecsElapsed() < qint64(seconds * 1e9)) {
        const double start = CpuMs();
        sink = sink + c.Run(page);
        times.push_back(CpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::printf("%-24s %12s %12s\n", "case", "1 MB (ms)", "20 KB (ms)");
    const QString big = MakePage(1 << 20);
    const QString small = MakePage(20 << 10);
    for (const TCase &c : Cases())
        std::printf("%-24s %12.2f %12.3f\n", c.Name, MedianMs(c, big, seconds),
                    MedianMs(c, small, seconds / 4));
    return 0;
}
