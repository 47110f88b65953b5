/*
 * Renders one web page in its own browser context of a shared TEngine and gives back its HTML,
 * final address, status and header lines. The steps chain through replies: Start creates the
 * context, OnContext denies permissions and opens a blank target, OnTarget attaches a session, and
 * Navigate applies the settings and then navigates. OnEvent follows the session's events: it gates
 * each request, checks where the top frame goes, records the main response and tracks network
 * activity. Depending on the wait mode, a quiet-network timer, a fixed delay or text polling calls
 * Read, which fetches the document through a script. A successful Read and Fail both end the job
 * through Dispose, which disposes the context, and m_ended keeps Fail from acting afterwards.
 */
#include "render/RenderJob.h"

#include "check/Download.h"
#include "check/HttpCli.h"
#include "render/Engine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

QString S(const char *text)
{
    // Latin-1, so only plain ASCII constants are meant to pass through.
    return QString::fromLatin1(text);
}

bool WebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Where a frame may be: a web address, or the empty page it starts as. The engine's own error
// page is judged once the document is read, by the reason of the failed load.
bool AllowedFrameUrl(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return WebScheme(url) || address == QLatin1String("about:blank")
            || scheme == QLatin1String("chrome-error");
}

QJsonObject CookieParam(const QNetworkCookie &cookie, const QString &pageUrl)
{
    QJsonObject param{
            {S("name"), QString::fromUtf8(cookie.name())},
            {S("value"), QString::fromUtf8(cookie.value())},
            {S("secure"), cookie.isSecure()},
            {S("httpOnly"), cookie.isHttpOnly()},
    };
    // A cookie with no domain is given the page's address, so that the engine takes its host from
    // it.
    if (cookie.domain().isEmpty())
        param.insert(S("url"), pageUrl);
    else
        param.insert(S("domain"), cookie.domain());
    // An empty path becomes "/", so the cookie applies to the whole site.
    param.insert(S("path"), cookie.path().isEmpty() ? S("/") : cookie.path());
    if (!cookie.isSessionCookie())
        param.insert(S("expires"), double(cookie.expirationDate().toSecsSinceEpoch()));
    return param;
}

// The document's HTML, unless its UTF-8 passes the bound (then only that it does), and the
// address it ended at.
QString ReadExpression()
{
    // Gives a three-element array: whether the HTML's UTF-8 bytes exceed MaxDocumentSize, the HTML
    // (empty when too large), and the document's address.
    return QStringLiteral("(() => { const e = document.documentElement;"
                          " const h = e ? e.outerHTML : '';"
                          " const n = new TextEncoder().encode(h).length;"
                          " return [n > %1, n > %1 ? '' : h, document.URL]; })()")
            .arg(MaxDocumentSize);
}

// True once the text is in the document's visible text. Not its HTML: the script that will
// write the text usually holds it already, and the wait would end before the script ran.
QString FindExpression(const QString &text)
{
    // A JSON string is a script string literal: the text cannot change what the script does.
    QByteArray literal = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Strips the array brackets and keeps the quoted string. For example, a"b becomes ["a\"b"],
    // then "a\"b".
    literal = literal.mid(1, literal.size() - 2);
    return QStringLiteral("((t) => { const e = document.documentElement; if (!e) return false;"
                          " const b = document.body;"
                          " return b ? b.innerText.includes(t) : e.textContent.includes(t);"
                          " })(%1)")
            .arg(QString::fromUtf8(literal));
}

QTimer *SingleShot(QObject *parent, int ms)
{
    // Not started here: the caller connects it and starts it.
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

} // namespace

TRenderJob::TRenderJob(TEngine *engine, const TRenderRequest &request, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_request(request)
    , m_url(request.Url)
{ }

TRenderJob::~TRenderJob()
{
    // A job deleted mid-render still disposes its context and stops its timers.
    Dispose();
}

void TRenderJob::Start()
{
    // The timers are created before any early return, so Read, OnLoaded and Dispose always find
    // them.
    m_quiet = SingleShot(this, QuietMs);
    connect(m_quiet, &QTimer::timeout, this, &TRenderJob::Read);
    m_quietCap = SingleShot(this, QuietCapMs);
    connect(m_quietCap, &QTimer::timeout, this, &TRenderJob::Read);
    m_wait = new QTimer(this);
    // Only http or https addresses with a host are rendered.
    if (!m_url.isValid() || !WebScheme(m_url) || m_url.host().isEmpty()) {
        // Deferred, so that Finished arrives after Start has returned.
        QTimer::singleShot(0, this, [this] { Fail(S(RefusedAddressText)); });
        return;
    }
    if (!m_engine) {
        QTimer::singleShot(0, this, [this] { Fail(S(EngineCrashText)); });
        return;
    }
    // The engine emits events for every session; OnEvent keeps only this job's session.
    connect(m_engine, &TEngine::Event, this, &TRenderJob::OnEvent);

    QJsonObject contextParams;
    if (!m_request.ProxyServer.isEmpty())
        contextParams.insert(S("proxyServer"), m_request.ProxyServer);
    // A context made for a render already given up is disposed of at once.
    const QPointer<TRenderJob> self(this);
    const QPointer<TEngine> engine(m_engine);
    m_engine->Send(S("Target.createBrowserContext"), contextParams, {},
                   [self, engine](const QJsonObject &result, const QString &error) {
                       const QString id = result.value(S("browserContextId")).toString();
                       // A reply for a job that has ended or been deleted disposes the new
                       // context, so it is not left open in the engine.
                       if (self && !self->m_ended)
                           self->OnContext(id, error);
                       else if (engine && !id.isEmpty())
                           engine->Send(S("Target.disposeBrowserContext"),
                                        QJsonObject{{S("browserContextId"), id}});
                   });
}

void TRenderJob::OnContext(const QString &contextId, const QString &error)
{
    m_contextId = contextId;
    // The id is stored before the check, so that Dispose can dispose even a context whose later
    // steps fail.
    if (!error.isEmpty() || m_contextId.isEmpty()) {
        Fail(S(EngineVersionText));
        return;
    }
    // Whatever a page asks for is refused, without a prompt.
    for (const char *name : {"geolocation", "notifications", "camera", "microphone", "midi"})
        m_engine->Send(S("Browser.setPermission"),
                       QJsonObject{
                               {S("permission"), QJsonObject{{S("name"), S(name)}}},
                               {S("setting"), S("denied")},
                               {S("browserContextId"), m_contextId},
                       },
                       {}, [](const QJsonObject &, const QString &) {});
    // Opened on a blank page; the real address is loaded in Navigate, after the settings are in
    // force.
    m_engine->Send(S("Target.createTarget"),
                   QJsonObject{{S("url"), S("about:blank")}, {S("browserContextId"), m_contextId}},
                   {}, Guarded([this](const QJsonObject &result, const QString &failure) {
                       OnTarget(result.value(S("targetId")).toString(), failure);
                   }));
}

void TRenderJob::OnTarget(const QString &targetId, const QString &error)
{
    m_targetId = targetId;
    if (!error.isEmpty() || m_targetId.isEmpty()) {
        Fail(S(EngineVersionText));
        return;
    }
    m_engine->Send(S("Target.attachToTarget"),
                   QJsonObject{{S("targetId"), m_targetId}, {S("flatten"), true}}, {},
                   Guarded([this](const QJsonObject &result, const QString &failure) {
                       m_sessionId = result.value(S("sessionId")).toString();
                       if (!failure.isEmpty() || m_sessionId.isEmpty()) {
                           Fail(S(EngineVersionText));
                           return;
                       }
                       Navigate();
                   }));
}

void TRenderJob::Navigate()
{
    // The settings, then the navigation once all are in force.
    auto outstanding = std::make_shared<int>(0);
    auto setup = [this, outstanding](const QString &method, const QJsonObject &params) {
        // Replies arrive only from OnReadable in a later event-loop turn, so every setup call
        // below is counted before any answer: four always, and up to six with user agent and
        // cookies.
        ++*outstanding;
        m_engine->Send(
                method, params, m_sessionId,
                Guarded([this, outstanding](const QJsonObject &, const QString &error) {
                    if (!error.isEmpty()) {
                        Fail(S(NotOpenedText) + error);
                        return;
                    }
                    // Only the last setup reply to arrive starts the navigation.
                    if (--*outstanding > 0)
                        return;
                    m_engine->Send(
                            S("Page.navigate"), QJsonObject{{S("url"), m_request.Url}}, m_sessionId,
                            Guarded([this](const QJsonObject &result, const QString &failure) {
                                // A successful navigation has no errorText, so the reason is
                                // empty.
                                OnNavigate(failure.isEmpty()
                                                   ? result.value(S("errorText")).toString()
                                                   : failure);
                            }));
                }));
    };
    setup(S("Page.enable"), {});
    setup(S("Network.enable"), {});
    setup(S("Inspector.enable"), {});
    // Every request pauses at the request stage and comes to OnRequestPaused.
    setup(S("Fetch.enable"),
          QJsonObject{{S("patterns"),
                       QJsonArray{QJsonObject{{S("urlPattern"), S("*")},
                                              {S("requestStage"), S("Request")}}}}});
    if (!m_request.UserAgent.isEmpty())
        setup(S("Network.setUserAgentOverride"),
              QJsonObject{{S("userAgent"), m_request.UserAgent}});
    if (!m_request.Cookies.isEmpty()) {
        QJsonArray cookies;
        for (const QNetworkCookie &cookie : std::as_const(m_request.Cookies))
            cookies.append(CookieParam(cookie, m_request.Url));
        setup(S("Network.setCookies"), QJsonObject{{S("cookies"), cookies}});
    }
}

void TRenderJob::OnNavigate(const QString &reason)
{
    // These reasons mean the address itself was refused, not that the page failed to load.
    if (reason.contains(S("ERR_UNSAFE_REDIRECT")) || reason.contains(S("ERR_UNKNOWN_URL_SCHEME"))
        || reason.contains(S("ERR_DISALLOWED_URL_SCHEME"))) {
        Fail(S(RefusedAddressText));
        return;
    }
    if (!reason.isEmpty()) {
        Fail(S(NotOpenedText) + reason);
        return;
    }
    // Text waits poll right away and then every PollMs, without waiting for the load event.
    if (m_request.Wait == TRenderRequest::TWait::Text) {
        m_wait->setInterval(PollMs);
        connect(m_wait, &QTimer::timeout, this, &TRenderJob::Poll);
        m_wait->start();
        Poll();
    }
}

void TRenderJob::OnEvent(const QString &sessionId, const QString &method, const QJsonObject &params)
{
    if (m_ended || sessionId != m_sessionId)
        return;
    if (method == QLatin1String("Fetch.requestPaused")) {
        OnRequestPaused(params);
    } else if (method == QLatin1String("Page.javascriptDialogOpening")) {
        // Every script dialog is dismissed, so no page can block on one.
        m_engine->Send(S("Page.handleJavaScriptDialog"), QJsonObject{{S("accept"), false}},
                       m_sessionId);
    } else if (method == QLatin1String("Page.frameStartedNavigating")) {
        // The top frame's id is compared with the target id; only its new addresses are checked.
        if (params.value(S("frameId")).toString() == m_targetId
            && !AllowedFrameUrl(params.value(S("url")).toString()))
            Fail(S(RefusedAddressText));
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(S("frame")).toObject();
        // Frames with a parent are subframes and are not checked.
        if (frame.contains(S("parentId")))
            return;
        const QString url = frame.value(S("url")).toString();
        if (!AllowedFrameUrl(url))
            Fail(S(RefusedAddressText));
        else if (WebScheme(QUrl(url)))
            m_navigated = true;
    } else if (method == QLatin1String("Page.loadEventFired")) {
        if (m_navigated && !m_loaded)
            OnLoaded();
    } else if (method == QLatin1String("Network.requestWillBeSent")) {
        m_inflight.insert(params.value(S("requestId")).toString());
        m_lastActivity.start();
        NetworkActivity();
    } else if (method == QLatin1String("Network.loadingFinished")
               || method == QLatin1String("Network.loadingFailed")) {
        const QString requestId = params.value(S("requestId")).toString();
        m_inflight.remove(requestId);
        m_lastActivity.start();
        // The main request's failure text is kept for Read's error-page message.
        if (method == QLatin1String("Network.loadingFailed") && requestId == m_mainRequestId)
            m_mainError = params.value(S("errorText")).toString();
        NetworkActivity();
    } else if (method == QLatin1String("Network.responseReceived")) {
        // Only the top frame's document response counts; subresources and subframes are skipped.
        if (params.value(S("type")).toString() != QLatin1String("Document")
            || params.value(S("frameId")).toString() != m_targetId)
            return;
        m_mainRequestId = params.value(S("requestId")).toString();
        // A newer main response clears any earlier error.
        m_mainError.clear();
        const QJsonObject response = params.value(S("response")).toObject();
        m_result.StatusCode = response.value(S("status")).toInt();
        m_result.HeaderLines.clear();
        const QJsonObject headers = response.value(S("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            // A value with newlines gives one line per value: "Set-Cookie" with "a=1\nb=2" becomes
            // "Set-Cookie: a=1" and "Set-Cookie: b=2".
            const QStringList values = it.value().toString().split(QLatin1Char('\n'));
            for (const QString &value : values)
                m_result.HeaderLines.append(it.key() + QStringLiteral(": ") + value);
        }
    } else if (method == QLatin1String("Inspector.targetCrashed")) {
        Fail(S(EngineCrashText));
    }
}

bool TRenderJob::SameOrigin(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == m_url.scheme().toLower()
            && url.host().compare(m_url.host(), Qt::CaseInsensitive) == 0
            && url.port(defaultPort) == m_url.port(defaultPort);
}

void TRenderJob::OnRequestPaused(const QJsonObject &params)
{
    const QString requestId = params.value(S("requestId")).toString();
    const QJsonObject request = params.value(S("request")).toObject();
    const QUrl url(request.value(S("url")).toString());
    const QString type = params.value(S("resourceType")).toString();
    // Pictures, fonts and media change nothing in the document: never fetched.
    if (!WebScheme(url) || type == QLatin1String("Image") || type == QLatin1String("Font")
        || type == QLatin1String("Media")) {
        m_engine->Send(
                S("Fetch.failRequest"),
                QJsonObject{{S("requestId"), requestId}, {S("errorReason"), S("BlockedByClient")}},
                m_sessionId);
        return;
    }
    QJsonObject continued{{S("requestId"), requestId}};
    // The page's own headers go to its own server only, never to another host it loads from.
    if (!m_request.Headers.isEmpty() && SameOrigin(url)) {
        QJsonArray headers;
        const QJsonObject original = request.value(S("headers")).toObject();
        for (auto it = original.begin(); it != original.end(); ++it) {
            // An original header that one of the request's headers names, in any case, is dropped:
            // "User-Agent: x" with "user-agent: y" keeps only y.
            const bool replaced = std::any_of(
                    m_request.Headers.begin(), m_request.Headers.end(), [&](const auto &header) {
                        return QString::fromUtf8(header.first)
                                       .compare(it.key(), Qt::CaseInsensitive)
                                == 0;
                    });
            if (!replaced)
                headers.append(QJsonObject{{S("name"), it.key()}, {S("value"), it.value()}});
        }
        for (const auto &header : std::as_const(m_request.Headers))
            headers.append(QJsonObject{{S("name"), QString::fromUtf8(header.first)},
                                       {S("value"), QString::fromUtf8(header.second)}});
        continued.insert(S("headers"), headers);
    }
    m_engine->Send(S("Fetch.continueRequest"), continued, m_sessionId);
}

void TRenderJob::OnLoaded()
{
    m_loaded = true;
    switch (m_request.Wait) {
    case TRenderRequest::TWait::Loaded:
        // The cap timer reads the page after QuietCapMs even if the network never falls quiet.
        m_quietCap->start();
        NetworkActivity();
        break;
    case TRenderRequest::TWait::Seconds:
        m_wait->setSingleShot(true);
        // A negative WaitSeconds becomes 0, so Read runs at the next event-loop pass.
        m_wait->setInterval(qMax(0, m_request.WaitSeconds) * 1000);
        connect(m_wait, &QTimer::timeout, this, &TRenderJob::Read);
        m_wait->start();
        break;
    case TRenderRequest::TWait::Text:
        // Polling began in OnNavigate, so the load event changes nothing here.
        break;
    }
}

void TRenderJob::NetworkActivity()
{
    // Acts only in Loaded mode, after the load event and before reading has begun.
    if (!m_loaded || m_reading || m_request.Wait != TRenderRequest::TWait::Loaded)
        return;
    // Quiet counts from the last request's end, which may come before the load event.
    if (m_inflight.isEmpty())
        m_quiet->start(int(qMax<qint64>(
                0, QuietMs - (m_lastActivity.isValid() ? m_lastActivity.elapsed() : 0))));
    else
        m_quiet->stop();
}

void TRenderJob::Poll()
{
    // m_polling keeps only one evaluation in flight at a time.
    if (m_ended || m_polling || m_reading)
        return;
    m_polling = true;
    m_engine->Send(S("Runtime.evaluate"),
                   QJsonObject{{S("expression"), FindExpression(m_request.WaitText)},
                               {S("returnByValue"), true}},
                   m_sessionId, Guarded([this](const QJsonObject &result, const QString &) {
                       m_polling = false;
                       // Errors and false results are ignored; the next timer tick polls again.
                       if (result.value(S("result")).toObject().value(S("value")).toBool())
                           Read();
                   }));
}

void TRenderJob::Read()
{
    if (m_ended || m_reading)
        return;
    m_reading = true;
    // All triggers are stopped, so no other timer starts a second read.
    m_quiet->stop();
    m_quietCap->stop();
    m_wait->stop();
    m_engine->Send(S("Runtime.evaluate"),
                   QJsonObject{{S("expression"), ReadExpression()}, {S("returnByValue"), true}},
                   m_sessionId, Guarded([this](const QJsonObject &result, const QString &error) {
                       const QJsonArray value =
                               result.value(S("result")).toObject().value(S("value")).toArray();
                       if (!error.isEmpty() || result.contains(S("exceptionDetails"))
                           || value.size() != 3) {
                           // The page was between two documents (it navigated or reloaded itself):
                           // read the next one.
                           m_reading = false;
                           // The flag is reset first, so that the retried Read is not refused.
                           QTimer::singleShot(PollMs, this, &TRenderJob::Read);
                           return;
                       }
                       const QUrl finalUrl(value.at(2).toString());
                       if (finalUrl.scheme() == QLatin1String("chrome-error")) {
                           // The recorded failure of the main request is preferred over the error
                           // page's address.
                           Fail(S(NotOpenedText)
                                + (m_mainError.isEmpty() ? finalUrl.toString() : m_mainError));
                           return;
                       }
                       if (!WebScheme(finalUrl)) {
                           Fail(S(RefusedAddressText));
                           return;
                       }
                       m_result.Document = value.at(1).toString().toUtf8();
                       // Too large either by the script's count or by the converted bytes.
                       if (value.at(0).toBool() || m_result.Document.size() > MaxDocumentSize) {
                           Fail(S(TooLargeText));
                           return;
                       }
                       m_result.Ok = true;
                       m_result.FinalUrl = finalUrl.toString();
                       m_ended = true;
                       Dispose();
                       Q_EMIT Finished(m_result);
                   }));
}

void TRenderJob::Fail(const QString &text)
{
    if (m_ended)
        return;
    m_ended = true;
    Dispose();
    TRenderResult result;
    result.ErrorText = text;
    // The failure keeps any status and header lines already recorded from the main response.
    result.StatusCode = m_result.StatusCode;
    result.HeaderLines = m_result.HeaderLines;
    Q_EMIT Finished(result);
}

void TRenderJob::Dispose()
{
    // Safe to call again: the cleared context id stops a second dispose command.
    m_ended = true;
    if (m_engine) {
        // Every engine signal to this job is cut, so no event arrives after the end.
        disconnect(m_engine, nullptr, this, nullptr);
        if (!m_contextId.isEmpty())
            m_engine->Send(S("Target.disposeBrowserContext"),
                           QJsonObject{{S("browserContextId"), m_contextId}});
    }
    m_contextId.clear();
    for (QTimer *timer : {m_quiet, m_quietCap, m_wait})
        if (timer)
            timer->stop();
}
