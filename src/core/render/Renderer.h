#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Pages that build their content with scripts are rendered by a real browser engine
// (chromium-headless-shell, found on the PATH) in a process of its own, driven through the
// DevTools protocol over a pipe, before the filters compare them. Nothing of the engine runs
// in Tavrel's own process: a crashed or hung renderer ends one check with an error text.

inline constexpr char NoEngineText[] =
        "Pages that run scripts need the chromium-headless-shell package.";
// The program the engine is started as.
inline constexpr char EngineProgram[] = "chromium-headless-shell";

struct TRenderRequest
{
    QString Url;
    QString UserAgent; // empty: the engine's own
    QString ProxyServer; // "host:port"; empty: a direct connection
    QList<QNetworkCookie> Cookies; // set for the page before it is opened
    QList<QPair<QByteArray, QByteArray>> Headers; // extra headers to the page's own server
    enum class TWait {
        Loaded, // the page has loaded, plus up to 2 s of network quiet
        Seconds, // WaitSeconds after loading
        Text, // until WaitText appears in the document
    };
    TWait Wait = TWait::Loaded;
    int WaitSeconds = 0;
    QString WaitText;
    int DeadlineMs = 60000; // the whole render, from its start; then TimedOutText
};

struct TRenderResult
{
    bool Ok = false;
    QString ErrorText; // when not Ok: why, for the page's row
    QByteArray Document; // the rendered document's HTML in UTF-8, at most MaxDocumentSize
    int StatusCode = 0; // of the page's own response; 0: not known
    QStringList HeaderLines; // of the page's own response, "Name: value"
    QString FinalUrl; // where the page ended after redirects
};

// The engine processes of the program, shared by every check, the dialogs and the command
// line. At most MaxAtOnce renders run at once; the others wait in order. An engine is kept
// warm between renders and quits after a while without one; it is started afresh after a
// crash, a deadline, or once it uses too much memory.
class TRenderer : public QObject
{
    Q_OBJECT
public:
    using TTicket = quint64;

    static TRenderer &Instance();
    // True when the engine program is found on the PATH.
    static bool EngineInstalled();

    // "Pages rendered at once:", 1 to 4.
    void SetMaxAtOnce(int renders);
    int MaxAtOnce() const;

    // Queues a render. `started` runs when the engine takes it (the row then shows
    // " [Rendering]"); `done` runs once at its end, from the event loop, never from inside
    // this call; neither runs once `context` is gone or the render is cancelled. Returns a
    // ticket for Cancel.
    TTicket Render(const TRenderRequest &request, QObject *context, std::function<void()> started,
                   std::function<void(const TRenderResult &)> done);
    // Gives a render up: its callbacks do not run. Nothing when it has ended.
    void Cancel(TTicket ticket);
    // Renders queued or running.
    int Pending() const;

protected:
    explicit TRenderer(QObject *parent = nullptr);
};
