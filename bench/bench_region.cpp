// Measures RegionChecksum on HTML-like documents of 1 MB and 10 MB, with and without start
// and stop texts, and prints the throughput.
//   bench_region [seconds per case]

#include "check/Region.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
const char StartText[] = "<div id=\"content\">\r\n";
const char StopText[] = "<!-- end of content -->";

// A table page with CR LF line breaks: the start text after a short head, the stop text
// just before a short foot, so that both searches cross nearly the whole document.
QByteArray MakeDocument(qsizetype size)
{
    static const char *const words[] = {"daily",  "news",    "weather", "forecast", "release",
                                        "notes",  "forum",   "thread",  "price",    "status",
                                        "report", "changes", "library"};
    QRandomGenerator random(42);
    QByteArray doc;
    doc.reserve(size + 256);
    doc += "<!DOCTYPE html>\r\n<html>\r\n<head><title>Prices</title></head>\r\n<body>\r\n";
    doc += StartText;
    doc += "<table>\r\n";
    const QByteArray foot = QByteArray("</table>\r\n") + StopText + "\r\n</body>\r\n</html>\r\n";
    while (doc.size() < size - foot.size()) {
        doc += "  <tr><td class=\"item\"><a href=\"/item/";
        doc += QByteArray::number(random.bounded(1000000));
        doc += "\">";
        doc += words[random.bounded(int(std::size(words)))];
        doc += ' ';
        doc += words[random.bounded(int(std::size(words)))];
        doc += "</a></td><td align=\"right\">";
        doc += QByteArray::number(random.bounded(100000) / 100.0, 'f', 2);
        doc += " EUR</td></tr>\r\n";
    }
    doc += foot;
    return doc;
}

// Runs the case for about `seconds` and gives the median throughput of its rounds in MB/s
// (1 MB = 2^20 bytes).
double Measure(const QByteArray &doc, const QString &start, const QString &stop, double seconds)
{
    volatile quint32 sink = 0;
    std::vector<double> rates;
    QElapsedTimer total;
    total.start();
    while (rates.size() < 5 || total.nsecsElapsed() < qint64(seconds * 1e9)) {
        QElapsedTimer round;
        round.start();
        const TRegionResult r = RegionChecksum(doc, start, stop);
        const qint64 ns = std::max<qint64>(round.nsecsElapsed(), 1);
        if (!r.Ok) {
            std::fprintf(stderr, "region not found: %s\n", qPrintable(r.ErrorText));
            std::exit(1);
        }
        sink = sink + r.Checksum;
        rates.push_back(double(doc.size()) / double(1 << 20) / (double(ns) / 1e9));
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const QString start = QString::fromLatin1(StartText);
    const QString stop = QString::fromLatin1(StopText);
    std::printf("%-8s %-22s %12s\n", "size", "texts", "MB/s");
    for (const qsizetype mb : {1, 10}) {
        const QByteArray doc = MakeDocument(mb << 20);
        const double whole = Measure(doc, QString(), QString(), seconds);
        std::printf("%-8s %-22s %12.0f\n", qPrintable(QString::number(mb) + " MB"),
                    "none (whole document)", whole);
        const double region = Measure(doc, start, stop, seconds);
        std::printf("%-8s %-22s %12.0f\n", qPrintable(QString::number(mb) + " MB"),
                    "start and stop", region);
    }
    return 0;
}
