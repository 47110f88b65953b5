// Times reading a browser profile's cookies, as a check of a page that uses the browser's
// session does: a Chromium-family database (v10, hashed hosts) and a Firefox one of 5,000
// and 50,000 cookies read whole, and 200 fetches of one profile at once (a sweep over 200
// pages that share a profile), which share one read.
//   bench_cookies [rounds (5)]

#include "login/BrowserCookies.h"
#include "platform/Clock.h"
#include "support/CookieFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void Report(const QString &what, const QList<double> &ms)
{
    std::printf("%-52s median %8.1f ms  best %8.1f ms\n", qPrintable(what), Median(ms),
                *std::min_element(ms.begin(), ms.end()));
}

QList<TStored> Cookies(int count)
{
    QList<TStored> cookies;
    for (int i = 0; i < count; ++i)
        cookies.append({"cookie" + QByteArray::number(i), QByteArray(40, 'v'),
                        QStringLiteral(".site%1.example").arg(i % 500)});
    return cookies;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    SetCurrentTimeForTests(FixtureNow);
    QTemporaryDir dir;
    for (const int count : {5000, 50000}) {
        const QString chromium =
                ChromiumProfile(dir.path(), QStringLiteral("chromium%1").arg(count));
        const QString firefox =
                dir.filePath(QStringLiteral(".mozilla/firefox/p%1.default").arg(count));
        if (!WriteChromiumFile(QDir(chromium).filePath(QStringLiteral("Network/Cookies")),
                               Cookies(count), TChromiumFormat())
            || !WriteFirefox(firefox, Cookies(count))) {
            std::fprintf(stderr, "cannot write the fixtures\n");
            return 1;
        }
        for (const auto &[name, profile] : {std::pair{QStringLiteral("Chromium v10"), chromium},
                                            std::pair{QStringLiteral("Firefox"), firefox}}) {
            QList<double> ms;
            for (int i = 0; i < rounds; ++i) {
                QElapsedTimer timer;
                timer.start();
                const TBrowserCookies read = ReadBrowserCookies(profile);
                ms << timer.nsecsElapsed() / 1e6;
                if (read.Cookies.size() != count) {
                    std::fprintf(stderr, "%s read %lld cookies\n", qPrintable(read.Error),
                                 qint64(read.Cookies.size()));
                    return 1;
                }
            }
            Report(QStringLiteral("%1, %2 cookies, one read").arg(name).arg(count), ms);
        }
        QList<double> ms;
        for (int i = 0; i < rounds; ++i) {
            // A new copy each round, so that no earlier round's read is shared.
            const QString profile =
                    ChromiumProfile(dir.path(), QStringLiteral("fetch%1-%2").arg(count).arg(i));
            WriteChromiumFile(QDir(profile).filePath(QStringLiteral("Network/Cookies")),
                              Cookies(count), TChromiumFormat());
            QEventLoop loop;
            int answered = 0;
            QElapsedTimer timer;
            timer.start();
            for (int page = 0; page < 200; ++page)
                FetchBrowserCookies(profile, &loop, [&](const TBrowserCookies &) {
                    if (++answered == 200)
                        loop.quit();
                });
            loop.exec();
            ms << timer.nsecsElapsed() / 1e6;
        }
        Report(QStringLiteral("Chromium v10, %1 cookies, 200 fetches at once").arg(count), ms);
    }
    return 0;
}
