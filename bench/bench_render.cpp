// The rendering engine against the local test server: a cold render (the engine starts), warm
// renders of a small page, 100 pages queued at one render at a time, the engine's memory while
// it renders and while it idles, and how long after the last render it is gone.
//
//   build/bench/bench_render [warm rounds] [idle quit ms]
//
// The idle time defaults to 10 s here; pass 300000 to wait the program's own 5 minutes.
#include "render/Renderer.h"
#include "support/HttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// One render from the call to its end, in milliseconds; -1 when it failed.
double timedRender(TRenderer &renderer, const QString &url, QObject *context)
{
    TRenderRequest request;
    request.Url = url;
    bool ended = false;
    bool ok = false;
    QElapsedTimer clock;
    clock.start();
    renderer.Render(request, context, {}, [&](const TRenderResult &result) {
        ended = true;
        ok = result.Ok;
        if (!ok)
            std::printf("  render failed: %s\n", qPrintable(result.ErrorText));
    });
    waitFor([&] { return ended; }, 120000);
    return ok ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

bool gone(const QList<qint64> &pids)
{
    return std::all_of(pids.begin(), pids.end(), [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    });
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double mib(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int warmRounds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    const int idleMs = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    if (!TRenderer::EngineInstalled()) {
        std::printf("chromium-headless-shell is not installed\n");
        return 77;
    }
    if (::geteuid() == 0 && qgetenv("TAVREL_RENDER_NO_SANDBOX").isEmpty()) {
        std::printf("running as root: rendering without the engine's sandbox\n");
        qputenv("TAVREL_RENDER_NO_SANDBOX", "1");
    }

    TTestHttpServer server;
    if (!server.Listen())
        return 1;
    TTestResponse small = answer("<!DOCTYPE html><html><head><title>Small</title></head><body>"
                                 "<h1>Price</h1><p id=\"p\"></p><script>document.getElementById"
                                 "('p').textContent = (1999 / 100).toFixed(2);</script>"
                                 + QByteArray(2000, 'x') + "</body></html>");
    small.HeaderLines.append("Content-Type: text/html");
    server.Route("/small", small);
    for (int i = 0; i < 100; ++i)
        server.Route("/page" + QByteArray::number(i), small);

    // Cold: a new engine for each.
    QList<double> cold;
    for (int round = 0; round < 3; ++round) {
        TRenderer renderer;
        cold.append(timedRender(renderer, server.Url("/small"), &app));
    }
    std::printf("cold render (engine starts): median %.0f ms of %d (%.0f, %.0f, %.0f)\n",
                median(cold), int(cold.size()), cold.value(0), cold.value(1), cold.value(2));

    TRenderer renderer;
    renderer.SetIdleQuitMs(idleMs);
    timedRender(renderer, server.Url("/small"), &app);
    QList<double> warm;
    for (int round = 0; round < warmRounds; ++round)
        warm.append(timedRender(renderer, server.Url("/small"), &app));
    std::sort(warm.begin(), warm.end());
    std::printf("warm render of a small page: median %.0f ms, best %.0f, worst %.0f (%d rounds)\n",
                median(warm), warm.value(0), warm.value(warm.size() - 1), warmRounds);

    // 100 pages queued at once, one render at a time; the engine's memory sampled meanwhile.
    renderer.SetMaxAtOnce(1);
    int done = 0;
    int failed = 0;
    qint64 peak = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { peak = qMax(peak, renderer.EngineMemory()); });
    sampler.start(100);
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceLast;
    for (int i = 0; i < 100; ++i) {
        TRenderRequest request;
        request.Url = server.Url("/page" + QByteArray::number(i));
        renderer.Render(request, &app, {}, [&](const TRenderResult &result) {
            ++done;
            failed += result.Ok ? 0 : 1;
            sinceLast.start();
        });
    }
    waitFor([&] { return done == 100; }, 600000);
    const double sweep = double(clock.elapsed()) / 1000.0;
    sampler.stop();
    std::printf("100 pages, one render at a time: %.1f s (%d failed)\n", sweep, failed);
    std::printf("engine memory while rendering: peak %.0f MiB (proportional set size)\n",
                mib(peak));

    waitFor([] { return false; }, 1000);
    std::printf("engine memory while idle: %.0f MiB in %d processes\n",
                mib(renderer.EngineMemory()), int(renderer.EngineProcessIds().size()));

    const QList<qint64> pids = renderer.EngineProcessIds();
    const bool quit = waitFor([&] { return gone(pids); }, qint64(idleMs) + 60000);
    std::printf("engine gone after the idle time (%d ms): %s, %.1f s after the last render\n",
                idleMs, quit ? "yes" : "NO", double(sinceLast.elapsed()) / 1000.0);
    return quit && failed == 0 ? 0 : 1;
}
