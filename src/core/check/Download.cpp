/*
 * Sets up and runs the program's page GETs: free functions fill the client's user agent, proxy and
 * conditional headers from the download preferences, and TPageDownload drives one request with a
 * resettable time-out timer and an overall deadline timer. When the client emits RequestDone, the
 * status, abort state and recorded stop reason go through ClassifyDownload into a TDownloadResult
 * sent with Done. m_running gates every client signal handler, so signals before a start or after
 * the result are ignored. The remaining helpers build the progress line's texts.
 */
#include "check/Download.h"

#include "check/Politeness.h"
#include "common/Utils.h"
#include "prefs/Prefs.h"

#include <QUrl>
#include <limits>

TDownloadSettings FromPrefs(const TPrefs &prefs)
{
    TDownloadSettings s;
    s.UserAgent = prefs.UserAgent;
    s.Proxy = prefs.Proxy;
    s.ProxyServer = prefs.ProxyServer;
    s.ProxyPort = prefs.ProxyPort;
    s.ProxyExclude = prefs.ProxyExclude;
    s.Auth = prefs.Auth;
    s.Username = prefs.Username;
    s.Password = prefs.Password;
    s.LastModified = prefs.LastModified;
    s.ConnTimeout = prefs.ConnTimeout;
    s.TxTimeout = prefs.TxTimeout;
    s.NoData = prefs.NoData;
    return s;
}

QString DefaultUserAgent()
{
    return QStringLiteral("Mozilla/3.0 (compatible; Tavrel ") + VersionText() + QStringLiteral("; ")
            + SystemName() + QLatin1Char(')');
}

void SetUserAgent(THttpCli &cli, const TDownloadSettings &settings)
{
    // An empty user agent preference falls back to the program's own.
    cli.SetAgent(settings.UserAgent.isEmpty() ? DefaultUserAgent() : settings.UserAgent);
}

void SetProxy(THttpCli &cli, const QString &address, const TDownloadSettings &settings)
{
    if (!settings.Proxy || IsExcludedFromProxy(ProxyHostPart(address), settings.ProxyExclude)) {
        cli.SetProxy({}, {});
        return;
    }
    // The user name and password go to the client only when Auth is on.
    cli.SetProxy(settings.ProxyServer, settings.ProxyPort,
                 settings.Auth ? settings.Username : QString(),
                 settings.Auth ? settings.Password : QString(), settings.ProxyExclude);
}

void SetIfModifiedSince(THttpCli &cli, const TDownloadSettings &settings,
                        const QString &lastModified)
{
    cli.SetIfModifiedSince(settings.LastModified ? lastModified : QString());
}

void SetIfNoneMatch(THttpCli &cli, const TDownloadSettings &settings, const QString &etag)
{
    cli.SetIfNoneMatch(settings.LastModified && ValidETag(etag) ? etag : QString());
}

QString ConnectionKey(const QString &address, const TDownloadSettings &settings)
{
    // A proxy that is on but has no server counts as no proxy here, so the key is the target
    // server's own.
    const bool proxied = settings.Proxy && !settings.ProxyServer.isEmpty()
            && !IsExcludedFromProxy(ProxyHostPart(address), settings.ProxyExclude);
    return proxied ? ServerKey(QUrl(address), settings.ProxyServer, settings.ProxyPort)
                   : ServerKey(QUrl(address), {}, {});
}

void PrepareRequest(THttpCli &cli, const QString &address, const TDownloadSettings &settings,
                    const QString &lastModified, const QString &etag)
{
    SetUserAgent(cli, settings);
    SetProxy(cli, address, settings);
    cli.SetAccept(QStringLiteral("*/*"));
    SetIfModifiedSince(cli, settings, lastModified);
    SetIfNoneMatch(cli, settings, etag);
}

QString StateName(THttpCli::TState state)
{
    // Our client looks the host up as part of connecting and has no separate connected or
    // not-connected states.
    switch (state) {
    case THttpCli::TState::Connecting:
        return QStringLiteral("Connecting");
    case THttpCli::TState::WaitingHeader:
        return QStringLiteral("Getting info");
    case THttpCli::TState::Receiving:
        return QStringLiteral("Downloading");
    case THttpCli::TState::Aborting:
        return QStringLiteral("Aborting");
    case THttpCli::TState::Ready:
        break;
    }
    return {};
}

QString ProgressAmount(qint64 received, qint64 announced)
{
    // Also taken for an unknown or negative length; above 100, announced / 100 is at least 1, so
    // the division is never by zero. Received 5000 of 20000 gives 5000 / 200 = "25%".
    if (announced <= 100)
        return QString::number(received / 1024) + QStringLiteral("Kb");
    return QString::number(received / (announced / 100)) + QLatin1Char('%');
}

TDownloadResult ClassifyDownload(int statusCode, const QString &reasonPhrase, qint64 contentLength,
                                 TStopReason stopped, bool aborted, bool noData)
{
    // A time-out outranks every status code, even a success already received.
    if (stopped == TStopReason::TimedOut)
        return {TDownloadOutcome::TimedOut, QLatin1String(TimedOutText)};
    if (statusCode >= 400) {
        // An abort counts as Aborted only when the status is 400 or more.
        if (aborted)
            return {TDownloadOutcome::Aborted, QLatin1String(AbortedReason)};
        // HTTP/2 has no reason phrases, and HTTP/1.1 allows an empty one: a failure must
        // still leave an error text.
        return {TDownloadOutcome::Failed,
                reasonPhrase.isEmpty() ? QStringLiteral("HTTP status %1").arg(statusCode)
                                       : reasonPhrase};
    }
    if (statusCode == 304)
        return {TDownloadOutcome::NotModified, {}};
    // Only an announced length of exactly 0 is a failure.
    if (noData && contentLength == 0)
        return {TDownloadOutcome::NoData, QLatin1String(NoDataText)};
    return {TDownloadOutcome::Success, {}};
}

TPageDownload::TPageDownload(THttpCli &cli, const TDownloadSettings &settings, TTimeoutRule rule,
                             QObject *parent)
    : QObject(parent)
    , m_cli(cli)
    , m_settings(settings)
    , m_rule(rule)
{
    // Both timers are single-shot and share one handler, so reaching either limit reports a
    // time-out.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TPageDownload::TimeoutTimerFired);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TPageDownload::TimeoutTimerFired);
    connect(&m_cli, &THttpCli::DocBegin, this, &TPageDownload::OnDocBegin);
    connect(&m_cli, &THttpCli::DocData, this, &TPageDownload::OnDocData);
    connect(&m_cli, &THttpCli::RequestDone, this, &TPageDownload::OnRequestDone);
}

bool TPageDownload::DownloadPage(const QString &address, const QString &cookie)
{
    if (m_running || m_cli.Running())
        return false;
    m_cli.SetURL(address);
    m_cli.SetCookie(cookie);
    // The state is reset and m_running set before Get, so the handlers do not ignore signals that
    // Get itself may bring.
    m_abortRequested = false;
    m_stopped = TStopReason::None;
    m_result = {};
    m_running = true;
    // The connection time-out starts now; the deadline runs under either rule.
    StartTimer(m_settings.ConnTimeout);
    m_deadline.start(DownloadDeadlineMs);
    m_cli.Get();
    return true;
}

void TPageDownload::Abort()
{
    if (!m_running)
        return;
    // Only a flag: the result still comes through OnRequestDone, with the client's Aborted state.
    m_abortRequested = true;
    m_cli.Abort();
}

void TPageDownload::TimeoutTimerFired()
{
    StopClient(TStopReason::TimedOut);
}

void TPageDownload::StopClient(TStopReason reason)
{
    m_timer.stop();
    m_deadline.stop();
    // Leaving m_stopped untouched after a cancel makes ClassifyDownload report Aborted instead of
    // TimedOut.
    if (!m_running || m_cli.Aborted())
        return; // the user's cancel came first
    m_cli.Abort();
    // The request may have ended just before: then nothing was aborted.
    if (m_cli.Aborted())
        m_stopped = reason;
}

void TPageDownload::StartTimer(int units)
{
    m_timer.stop();
    // A zero interval would fire at once; a stored 0 means no limit.
    if (units <= 0)
        return;
    // Three units of 10000 ms give 30000 ms; the product is clamped to what QTimer's int takes.
    const qint64 ms = qint64(units) * TimeoutUnitMs;
    m_timer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
}

void TPageDownload::OnDocBegin()
{
    // Under ConnectOnly the connection timer keeps running through the transfer.
    if (m_running && m_rule == TTimeoutRule::ConnectThenTransfer)
        StartTimer(m_settings.TxTimeout);
}

void TPageDownload::OnDocData()
{
    if (!m_running)
        return;
    // Restarting only an active timer keeps a TxTimeout of 0 or less unlimited; start() reuses the
    // interval set before.
    if (m_rule == TTimeoutRule::ConnectThenTransfer && m_timer.isActive())
        m_timer.start();
}

void TPageDownload::OnRequestDone()
{
    if (!m_running)
        return;
    // Every member is updated before the signal, because the handler of Done may destroy this
    // object and the client.
    m_running = false;
    m_timer.stop();
    m_deadline.stop();
    m_result = ClassifyDownload(m_cli.StatusCode(), m_cli.ReasonPhrase(), m_cli.ContentLength(),
                                m_stopped, m_cli.Aborted(), m_settings.NoData);
    Q_EMIT Done(m_result);
}
