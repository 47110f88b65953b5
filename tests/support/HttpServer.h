#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

// One scripted answer of the test server.
struct TTestResponse
{
    enum class TDelivery {
        Whole, // header and body at once
        NeverAnswer, // reads the request and never says anything
        StallAfterHeader, // the header (announcing the body), then nothing
        Drip, // the body DripBytes at a time, one block every DripMs
        // Misbehaving answers:
        Endless, // the header without a length, then body blocks for ever, as fast as read
        EndlessHeader, // the status line, then header lines for ever: one every DripMs, or
                       // as fast as they are read with DripMs 0
        ResetMidBody, // the header and half the body, then a TCP reset
        Raw, // the body as it is (no status line, no header), then the connection closes
    };
    int Status = 200;
    QByteArray Reason = "OK";
    QList<QByteArray> HeaderLines; // sent as they are, after the status line
    QByteArray Body;
    bool Gzip = false; // the body goes gzip-compressed, with "Content-Encoding: gzip"
    bool SendLength = true; // "Content-Length"; without it the connection closes after the body
    TDelivery Delivery = TDelivery::Whole;
    int DripBytes = 1;
    int DripMs = 10;
    // Endless and EndlessHeader: the connection closes after this long; 0: never.
    int EndAfterMs = 0;
};

// A whole answer: the status line and the body.
TTestResponse answer(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");

// What the server received.
struct TTestRequest
{
    QByteArray Method;
    QByteArray Target; // as sent: a path, or an absolute address when asked as a proxy
    QByteArray Path; // the path and query of the target
    QList<std::pair<QByteArray, QByteArray>> Headers; // in order, names as sent
    // The first value of a header (name in any case); a null array when there is none.
    QByteArray Header(const QByteArray &name) const;
    int HeaderCount(const QByteArray &name) const;
};

// A scripted HTTP/1.1 server on 127.0.0.1 (or another loopback address) with a port of its own,
// plain or over TLS. It answers a path from its script (404 "Not Found" when there is none) and
// also takes absolute addresses, the way an HTTP proxy is asked; it can then require Basic
// authentication of the proxy (407 without it). Keeps the connection open between requests
// unless a response has no length.
class TTestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TTestHttpServer(QObject *parent = nullptr);
    ~TTestHttpServer() override;

    bool Listen(const QHostAddress &address);
    bool Listen();
    bool ListenTls(const QSslCertificate &certificate, const QSslKey &key);
    // The same, offering the application protocols of `alpn` (such as "h2") in the handshake.
    bool ListenTls(const QSslCertificate &certificate, const QSslKey &key,
                   const QList<QByteArray> &alpn);
    quint16 Port() const;
    QString BaseUrl() const; // "http://<address>:<port>" (https with TLS)
    QString Url(const QByteArray &path) const { return BaseUrl() + QString::fromLatin1(path); }

    void Route(const QByteArray &path, const TTestResponse &response);
    // Answers `path` with what `handler` makes of each request (ahead of Route).
    using THandler = std::function<TTestResponse(const TTestRequest &)>;
    void Handle(const QByteArray &path, THandler handler);
    void Redirect(const QByteArray &path, const QString &location, int status = 302);
    // prefix + "1" redirects to prefix + "2" ..., prefix + hops to `target`: `hops` redirects
    // in a row. Returns the address of the first.
    QString RedirectChain(const QByteArray &prefix, int hops, const QString &target);
    void RequireProxyAuth(const QByteArray &user, const QByteArray &password);

    const QList<TTestRequest> &Requests() const { return m_requests; }
    int RequestCount(const QByteArray &path) const;
    int Connections() const { return m_connections; }
    // The connections not yet closed.
    int OpenConnections() const;
    // Drops every open connection at once.
    void CloseConnections();

Q_SIGNALS:
    void RequestReceived(const TTestRequest &request);

private:
    class TConnection;
    void OnPendingConnection();
    void Answer(TConnection *connection, const TTestRequest &request);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, TTestResponse> m_routes;
    QHash<QByteArray, THandler> m_handlers;
    QByteArray m_proxyAuth; // the expected Proxy-Authorization value; empty: none needed
    QList<TTestRequest> m_requests;
    int m_connections = 0;
};

// HTTP authentication of a server: Basic, or Digest (MD5, qop "auth") with a fixed nonce. The
// 401 answer that asks for it, and whether a request's Authorization line meets it.
struct TTestAuth
{
    enum class TScheme { Basic, Digest };
    TScheme Scheme = TScheme::Basic;
    QByteArray User;
    QByteArray Password;
    QByteArray Realm = "tavrel-test";
    QByteArray Nonce = "5f1c9a0e7b3d4c2a";

    TTestResponse Challenge() const;
    bool Accepts(const TTestRequest &request) const;
    // A handler for TTestHttpServer::Handle: `granted` for a request that meets it, the
    // challenge for any other.
    TTestHttpServer::THandler Guard(const TTestResponse &granted) const;
};

// gzip bytes of `data` (one member, no name, no time).
QByteArray GzipBytes(const QByteArray &data);

// A self-signed certificate for 127.0.0.1 kept in tests/fixtures (valid until 2126), and its
// key: "selfsigned", or "untrusted" (another one, for a server that must not be trusted when
// the first one is). False when they cannot be read or TLS is not supported.
bool LoadFixtureCertificate(QSslCertificate *certificate, QSslKey *key,
                            const QString &name = QStringLiteral("selfsigned"));

// The path of a file in tests/fixtures.
QString FixturePath(const QString &name);
