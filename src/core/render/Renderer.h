#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class TEngine;
class QTimer;

// Pages that build their content with scripts are rendered by a real browser engine
// (chromium-headless-shell, found on the PATH) in a process of its own, driven through the
// DevTools protocol over a pipe, before the filters compare them. Nothing of the engine runs
// in Tavrel's own process: a crashed or hung renderer ends one check with an error text.

inline constexpr char NoEngineText[] =
        "Pages that run scripts need the chromium-headless-shell package.";
inline constexpr char EngineRootText[] =
        "Pages are not rendered as root, where the engine's sandbox cannot run; set "
        "TAVREL_RENDER_NO_SANDBOX=1 to render without it.";
inline constexpr char EngineStartText[] = "The rendering engine could not be started";
inline constexpr char EngineCrashText[] = "The rendering engine stopped unexpectedly";
inline constexpr char EngineGarbageText[] = "The rendering engine sent a message that is not valid";
inline constexpr char EngineMessageTooLargeText[] =
        "The rendering engine sent a message that is too large";
inline constexpr char EngineVersionText[] = "The rendering engine is of an unknown version";
inline constexpr char EngineMemoryText[] = "The rendering engine used too much memory";
inline constexpr char RefusedAddressText[] =
        "The page went to an address that is not a web address";
// Followed by the engine's own reason, such as "net::ERR_CONNECTION_REFUSED".
inline constexpr char NotOpenedText[] = "The page could not be opened: ";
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
    int DeadlineMs = 60000; // the whole render, from when the engine takes it; then TimedOutText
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
    // " [Rendering]"; a render refused at once, without the engine or as root, never starts);
    // `done` runs once at its end, from the event loop, never from inside this call; neither runs
    // once `context` is gone or the render is cancelled. Returns a ticket for Cancel.
    TTicket Render(const TRenderRequest &request, QObject *context, std::function<void()> started,
                   std::function<void(const TRenderResult &)> done);
    // Gives a render up: its callbacks do not run. Nothing when it has ended.
    void Cancel(TTicket ticket);
    // Renders queued or running.
    int Pending() const;

    // An engine without a render quits after this long (5 minutes). Tests make it shorter.
    void SetIdleQuitMs(int ms);
    // An engine whose processes use more than this together is started afresh (1 GB).
    void SetMemoryLimit(qint64 bytes);
    // The processes of the engines now running (one while it renders or idles; more while
    // an engine being replaced ends its last renders), and their memory together in bytes.
    QList<qint64> EngineProcessIds() const;
    qint64 EngineMemory() const;

    explicit TRenderer(QObject *parent = nullptr);
    ~TRenderer() override;

private:
    struct TJob;
    class TEngineSlot;
    void Schedule();
    void Pump();
    void StartJob(const std::shared_ptr<TJob> &job);
    void Finish(const std::shared_ptr<TJob> &job, const TRenderResult &result);
    void OnEngineFailed(TEngine *engine, const QString &text);
    void Retire(TEngine *engine);
    void EndIfIdle(TEngine *engine);
    void CheckMemory();
    TEngine *NewEngine();
    int JobsOn(const TEngine *engine) const;

    int m_maxAtOnce = 1;
    int m_delivering = 0; // ended renders whose end is not yet told
    int m_idleQuitMs = 5 * 60 * 1000;
    qint64 m_memoryLimit = qint64(1024) * 1024 * 1024;
    TTicket m_lastTicket = 0;
    bool m_scheduled = false;
    std::deque<std::shared_ptr<TJob>> m_queue;
    QList<std::shared_ptr<TJob>> m_running;
    TEngine *m_engine = nullptr; // takes new renders; others end their last ones
    QList<TEngine *> m_engines; // all, as children
    QTimer *m_idleTimer = nullptr;
    QTimer *m_memoryTimer = nullptr;
};
