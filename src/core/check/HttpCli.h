#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The reason phrase of a request that was aborted, by the user or by a time-out.
inline constexpr char AbortedReason[] = "Connection aborted on request";
// The largest document a request keeps (after decompression); a larger one ends it with
// TooLargeText as its reason.
inline constexpr qint64 MaxDocumentSize = qint64(32) * 1024 * 1024;
inline constexpr char TooLargeText[] = "Page is larger than 32 MB";

// The largest response header a request takes (status line and header lines together); a
// larger one ends it with HeaderTooLargeText as its reason. As large as curl allows one line.
inline constexpr qint64 MaxHeaderSize = 100 * 1024;
inline constexpr char HeaderTooLargeText[] = "The web server sent a header that is too large";

// The most that the sign-in lines of one request (its cookies and the page's own headers) may
// take; more ends the request with SignInTooLargeText as its reason.
inline constexpr qint64 MaxSignInHeaderSize = 64 * 1024;
inline constexpr char SignInTooLargeText[] =
        "The cookies and headers to send are larger than 64 KB";
// HTTP authentication a request answers at most this many times before it counts as refused.
inline constexpr int MaxAuthTries = 2;

// What the requests of a page with a sign-in carry, and the rules for where. The values are
// secrets: never log or show them.
struct THttpSignIn
{
    // The page's own server (scheme, host and port, as ServerKey compares them): only its
    // requests carry the headers and the user name and password.
    QUrl Home;
    QList<std::pair<QByteArray, QByteArray>> Headers; // name, value
    QString User; // empty: no HTTP authentication
    QString Password;
    bool SendOverPlainHttp = false; // the password may go over http://
    // The Cookie value for a request to an address (each redirect too); empty: none.
    std::function<QByteArray(const QUrl &)> CookiesFor;
    // The Set-Cookie values of an answer from an address (redirects and refusals too).
    std::function<void(const QUrl &, const QList<QByteArray> &)> CookiesSet;
};

// True when a redirect to `url` goes to a sign-in form: its host or path holds "login",
// "signin" or "auth", in any case.
bool IsSignInAddress(const QUrl &url);

// Closes the connections kept alive for later requests, once no request runs.
void ClearHttpConnections();
// Trusts the certificates of `pem` beside the system's for the requests that start from now on.
void AddTrustedCertificates(const QByteArray &pem);

// The server whose connections a request to `url` uses: the proxy (`proxyHost` not empty) or
// the scheme, host and port of `url`. The scheduler's per-server limit counts by it.
QString ServerKey(const QUrl &url, const QString &proxyHost, const QString &proxyPort);
// The port a proxy's port text names; 0 when it names none.
quint16 ProxyPortNumber(const QString &port);

// The host part of an address for the proxy exclusion test: what follows "http://" or
// "https://" up to the first "/", without a user name before "@"; a port stays.
QString ProxyHostPart(const QString &address);
// True when some ";"-separated part of `exclude` occurs, ignoring case, in the host part.
// Empty parts and an empty host part never match.
bool IsExcludedFromProxy(const QString &hostPart, const QString &exclude);
// A network error text as the user reads it: some of the network library's texts end in ": "
// with nothing after it.
QString CleanErrorText(const QString &text);

// One HTTP or HTTPS GET at a time. All clients of a thread share one set of connections, kept
// alive for later requests (HTTP/2 where the server offers it), at most
// MaxConnectionsPerServer to a server at once. Set the request values, call
// Get(), follow StateChange, DocBegin and DocData, and read the outcome at RequestDone.
// Redirects are followed (at most 5, never from https to http); TLS errors are never ignored.
// A failure without an HTTP status of 400 or more (refused, unknown host, time-out, broken
// transfer, bad redirect) ends with status 404 and the network's error text as its reason.
class THttpCli : public QObject
{
    Q_OBJECT
public:
    // What the client is doing, as the page's row names it while a check runs: connecting
    // (the host name lookup included), waiting for the response header, receiving the
    // body, aborting; Ready (idle, or done) shows nothing.
    enum class TState { Ready, Connecting, WaitingHeader, Receiving, Aborting };
    Q_ENUM(TState)

    explicit THttpCli(QObject *parent = nullptr);
    // A running request is dropped without RequestDone.
    ~THttpCli() override;

    void SetURL(const QString &url) { m_url = url; }
    const QString &URL() const { return m_url; }
    void SetAgent(const QString &agent) { m_agent = agent; }
    const QString &Agent() const { return m_agent; }
    void SetAccept(const QString &accept) { m_accept = accept; }
    const QString &Accept() const { return m_accept; }
    // Empty: no If-Modified-Since line.
    void SetIfModifiedSince(const QString &value) { m_ifModifiedSince = value; }
    const QString &IfModifiedSince() const { return m_ifModifiedSince; }
    // Empty: no If-None-Match line.
    void SetIfNoneMatch(const QString &value) { m_ifNoneMatch = value; }
    const QString &IfNoneMatch() const { return m_ifNoneMatch; }
    // Empty: no Cookie line.
    void SetCookie(const QString &cookie) { m_cookie = cookie; }
    const QString &Cookie() const { return m_cookie; }

    // None: the request is sent as every page's is. With one, the page's requests carry it as
    // it says, and an answer that asks for a sign-in (a redirect to a sign-in address, or
    // 401 or 403) ends the request with SignInExpiredText or RefusedPasswordText.
    void SetSignIn(std::shared_ptr<const THttpSignIn> signIn) { m_signIn = std::move(signIn); }
    const THttpSignIn *SignIn() const { return m_signIn.get(); }

    // An empty host means a direct connection. Requests (each redirect too) whose host part
    // matches the exclusion list also go direct. The user name and password, when given,
    // answer the proxy's Basic authentication.
    void SetProxy(const QString &host, const QString &port, const QString &username = {},
                  const QString &password = {}, const QString &exclude = {});
    const QString &Proxy() const { return m_proxyHost; }
    const QString &ProxyPort() const { return m_proxyPort; }
    const QString &ProxyUsername() const { return m_proxyUsername; }
    const QString &ProxyPassword() const { return m_proxyPassword; }
    const QString &ProxyExclude() const { return m_proxyExclude; }
    // The ServerKey of a request to `url` with this client's proxy settings.
    QString ServerOf(const QUrl &url) const;

    // Starts the GET of URL(). False (and nothing happens) while a request is running.
    // Values that could carry a line break into the request (agent, accept, cookie,
    // If-Modified-Since, If-None-Match) are not sent at all.
    bool Get();
    // Ends the running request: status 404, AbortedReason, RequestDone(false) from the
    // event loop. Does nothing when no request runs or it is already ending.
    void Abort();
    // From Get() until RequestDone.
    bool Running() const { return m_running; }
    // The last request ended by Abort().
    bool Aborted() const { return m_aborted; }

    int StatusCode() const { return m_statusCode; } // 0 before the first response
    const QString &ReasonPhrase() const { return m_reasonPhrase; }
    qint64 ContentLength() const { return m_contentLength; } // announced; -1 when unknown
    qint64 RcvdCount() const { return m_document.size(); }
    // The final response's header lines as "Name: value", in the order received.
    const QStringList &RcvdHeader() const { return m_rcvdHeader; }
    TState State() const { return m_state; }
    // The received body (decoded when the server compressed it with gzip or deflate). Once it
    // passes MaxDocumentSize the request ends.
    const QByteArray &Document() const { return m_document; }
    QByteArray TakeDocument() { return std::move(m_document); }

Q_SIGNALS:
    void StateChange(THttpCli::TState state);
    // The final response's header has arrived (not that of a redirect that is followed).
    void DocBegin();
    void DocData(qint64 rcvdCount);
    // Emitted from the event loop, never from inside a network signal: a handler may
    // destroy the client.
    void RequestDone(bool ok);

public:
    // The transfer's callbacks; false stops the transfer.
    struct TTransfer;
    bool OnHeaderLine(const char *data, size_t size);
    bool OnBody(const char *data, size_t size);
    void OnRequestSent();
    void OnTransferDone(int curlCode);

private:
    bool UsesProxy(const QUrl &url) const;

    struct TDecoder;
    struct TDecoderDeleter
    {
        void operator()(TDecoder *decoder) const;
    };

    void SetState(TState state);
    void StartRequest(const QUrl &url);
    bool OnHeaderEnd();
    void BeginDocument();
    // Whether a request to `url` goes to the page's own server.
    bool ToHome(const QUrl &url) const;
    // The sign-in lines ("Name: value") of a request to `url`; none when they are too large.
    std::optional<QList<QByteArray>> SignInLines(const QUrl &url) const;
    // A final answer that asks for a sign-in, in words; empty for any other.
    QString SignInRefusal() const;
    QString ErrorText(int curlCode) const;
    void ReleaseTransfer(); // the transfer stops without a word
    void Fail(const QString &reason); // status 404 with the reason, then EndRequest
    void EndRequest(); // queues Finish
    void Finish();

    QString m_url;
    QString m_agent;
    QString m_accept;
    QString m_ifModifiedSince;
    QString m_ifNoneMatch;
    QString m_cookie;
    QString m_proxyHost;
    QString m_proxyPort;
    QString m_proxyUsername;
    QString m_proxyPassword;
    QString m_proxyExclude;
    std::shared_ptr<const THttpSignIn> m_signIn;

    TTransfer *m_transfer = nullptr; // the running transfer; its owner is the shared driver
    QUrl m_requestUrl; // of the running transfer
    bool m_viaProxy = false; // the running transfer goes through the proxy
    bool m_running = false;
    bool m_aborted = false;
    bool m_docBegun = false;
    bool m_redirecting = false; // the present answer is a redirect to follow
    bool m_proxyAuthAsked = false; // the proxy asked for its credentials, which follow
    bool m_authOffered = false; // the present request carries the page's user name
    int m_authAsked = 0; // the server's requests for credentials in the present request
    QList<QByteArray> m_setCookies; // of the present answer
    int m_redirects = 0;
    qint64 m_headerBytes = 0; // of the present answer
    QByteArray m_location; // of the present answer
    QByteArray m_encoding; // Content-Encoding of the present answer, lower case
    QString m_failure; // why a callback stopped the transfer
    int m_statusCode = 0;
    QString m_reasonPhrase;
    qint64 m_contentLength = -1;
    QStringList m_rcvdHeader;
    TState m_state = TState::Ready;
    QByteArray m_document;
    // Decodes a compressed body of the final response; none when it came as it is.
    std::unique_ptr<TDecoder, TDecoderDeleter> m_decoder;
};
