#pragma once

#include "check/HttpCli.h"

#include <QObject>
#include <QString>
#include <QTimer>

class TPrefs;

// One unit of the time-out preferences, in milliseconds. Tests make it smaller.
inline int TimeoutUnitMs = 10000;
// A download ends after this long in all, whatever its pauses and the time-out preferences,
// so that a server that never stops sending cannot hold a check for ever. Tests make it
// smaller.
inline int DownloadDeadlineMs = 5 * 60 * 1000;

inline constexpr char TimedOutText[] = "Check timed out";
inline constexpr char NoDataText[] = "Download contains no data";

// The preferences a download reads.
struct TDownloadSettings
{
    QString UserAgent; // empty: the program's own
    bool Proxy = false;
    QString ProxyServer;
    QString ProxyPort;
    QString ProxyExclude;
    bool Auth = false;
    QString Username;
    QString Password;
    bool LastModified = true; // send If-Modified-Since and If-None-Match
    int ConnTimeout = 3; // time-out units; 0 or less: no limit
    int TxTimeout = 3;
    bool NoData = false; // an announced length of 0 is a failure
};

TDownloadSettings FromPrefs(const TPrefs &prefs);

// "Mozilla/3.0 (compatible; Tavrel 1.0.12; <system>)"
QString DefaultUserAgent();

void SetUserAgent(THttpCli &cli, const TDownloadSettings &settings);
// The proxy for requests to `address`: none when the proxy is off or the address is
// excluded; otherwise the server, port and (with Auth) the user name and password. The client
// applies the exclusion list to every redirect as well.
void SetProxy(THttpCli &cli, const QString &address, const TDownloadSettings &settings);
// Sends `lastModified` (the page's stored text, unchanged) as If-Modified-Since when the
// preference is on and the text is not empty.
void SetIfModifiedSince(THttpCli &cli, const TDownloadSettings &settings,
                        const QString &lastModified);
// Sends `etag` (the page's stored ETag) as If-None-Match under the same preference, when it is
// a valid ETag (ValidETag).
void SetIfNoneMatch(THttpCli &cli, const TDownloadSettings &settings, const QString &etag);
// The ServerKey of a request to `address` with these settings: the scheduler runs at most
// MaxConnectionsPerServer checks at once against each.
QString ConnectionKey(const QString &address, const TDownloadSettings &settings);
inline constexpr int MaxConnectionsPerServer = 6;

// Sets the client up for a GET of `address` as every download of the program sends it: the
// user agent, the proxy for that address, Accept "*/*", and If-Modified-Since as above
// (none when `lastModified` is empty) and If-None-Match (none when `etag` is empty).
void PrepareRequest(THttpCli &cli, const QString &address, const TDownloadSettings &settings,
                    const QString &lastModified = {}, const QString &etag = {});

// The word for the client's state in a progress line ("Connecting", "Getting info",
// "Downloading", "Aborting"); empty for Ready.
QString StateName(THttpCli::TState state);
// How much of the body arrived: "<n>Kb" when the announced length is 100 or less (or
// unknown), "<n>%" of it otherwise.
QString ProgressAmount(qint64 received, qint64 announced);

enum class TDownloadOutcome {
    Success, // a document arrived (it may be empty)
    NotModified, // 304: unchanged since If-Modified-Since
    Failed, // status 400 or more: the server's answer or a network failure
    TimedOut,
    Aborted, // cancelled by the user
    NoData, // the server announced a length of 0 and the NoData preference is on
};

struct TDownloadResult
{
    TDownloadOutcome Outcome = TDownloadOutcome::Success;
    // Empty on success. A caller keeps a page's region errors through a success; the
    // region test looks at them again.
    QString ErrorText;
    bool Ok() const
    {
        return Outcome == TDownloadOutcome::Success || Outcome == TDownloadOutcome::NotModified;
    }
};

// Why a download stopped its client, when it did.
enum class TStopReason { None, TimedOut };

// How a finished GET counts. `stopped` is the download's own record of why it aborted the
// client; `aborted` tells whether the client was aborted at all.
TDownloadResult ClassifyDownload(int statusCode, const QString &reasonPhrase, qint64 contentLength,
                                 TStopReason stopped, bool aborted, bool noData);

// When the time-out counts. A check switches to the transfer time-out when the document
// begins and restarts it with each block of data, so that it limits each pause in the
// transfer; the dialogs' test downloads keep the connection time-out for the whole download.
// Either way the download also ends at DownloadDeadlineMs, and the client ends it at
// MaxDocumentSize.
enum class TTimeoutRule { ConnectThenTransfer, ConnectOnly };

// Runs one GET on a client with the time-out of the settings and classifies its end.
// The client and this object belong to the caller; both may be destroyed in the handler of
// Done. Destroying this object stops its timer but leaves the client's request alone.
class TPageDownload : public QObject
{
    Q_OBJECT
public:
    TPageDownload(THttpCli &cli, const TDownloadSettings &settings,
                  TTimeoutRule rule = TTimeoutRule::ConnectThenTransfer, QObject *parent = nullptr);

    // Starts the GET of `address`, with `cookie` as the Cookie line (empty: none). False when
    // the client is busy.
    bool DownloadPage(const QString &address, const QString &cookie = {});
    // The user's cancel: recorded, then the client is aborted.
    void Abort();
    // The timers' handler: stops them, records the time-out and aborts the client.
    void TimeoutTimerFired();

    bool Running() const { return m_running; }
    bool AbortRequested() const { return m_abortRequested; }
    bool TimedOut() const { return m_stopped == TStopReason::TimedOut; }
    TStopReason StopReason() const { return m_stopped; }
    // The timer's present interval in ms; 0 when it is not running.
    int TimeoutInterval() const { return m_timer.isActive() ? m_timer.interval() : 0; }
    const TDownloadResult &Result() const { return m_result; }

Q_SIGNALS:
    void Done(const TDownloadResult &result);

private:
    void StartTimer(int units);
    // Stops the client for `reason`, unless the user's cancel came first or it has ended.
    void StopClient(TStopReason reason);
    void OnDocBegin();
    void OnDocData();
    void OnRequestDone();

    THttpCli &m_cli;
    TDownloadSettings m_settings;
    TTimeoutRule m_rule;
    QTimer m_timer;
    QTimer m_deadline;
    bool m_running = false;
    bool m_abortRequested = false;
    TStopReason m_stopped = TStopReason::None;
    TDownloadResult m_result;
};
