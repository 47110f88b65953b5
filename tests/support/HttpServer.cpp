/*
 * Runs a scripted HTTP/1.1 test server on an ephemeral loopback port, plain or TLS.
 * TTestHttpServer wraps each accepted socket in a TConnection child object. The connection buffers
 * bytes, cuts each request head off at the blank line, parses it and hands it to Answer. Answer
 * records the request, signals it, checks proxy authentication, then picks a handler, a route or a
 * 404, and the connection's Send writes that response in its delivery mode. While a response is in
 * progress, further requests wait in the buffer; EndResponse either closes the connection or
 * resumes parsing. TTestAuth builds Basic or Digest challenges and checks answers to them, and
 * GzipBytes wraps qCompress output in gzip framing.
 */
#include "support/HttpServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <functional>
#include <sys/socket.h>

// Delivered whole, with no extra header lines.
TTestResponse answer(const QByteArray &body, int status, const QByteArray &reason)
{
    TTestResponse r;
    r.Status = status;
    r.Reason = reason;
    r.Body = body;
    return r;
}

QByteArray TTestRequest::Header(const QByteArray &name) const
{
    // Only the first match counts; a null array marks a missing header, unlike an empty value.
    for (const auto &[n, value] : Headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int TTestRequest::HeaderCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &header : Headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

// One client connection: reads requests one after another and answers each in turn.
class TTestHttpServer::TConnection : public QObject
{
public:
    // The server parents the connection, which is how OpenConnections and CloseConnections find it
    // among its children; the connection parents the socket, so deleting the connection removes
    // the socket too.
    TConnection(TTestHttpServer *server, QTcpSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this] { deleteLater(); });
        // Each drain of the socket runs m_feed: the endless modes top up their queue here, and
        // ResetMidBody checks whether its half body has gone out.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_feed)
                m_feed();
        });
        m_drip.callOnTimeout(this, [this] { DripNext(); });
        // Bytes that arrived before readyRead was connected would not signal again, so the buffer
        // is read once at once.
        OnReadyRead();
    }

    void Send(const TTestResponse &response)
    {
        const QByteArray body = response.Gzip ? GzipBytes(response.Body) : response.Body;
        const int status = response.Status;
        // 1xx, 204 and 304 answers carry no body, so they get neither a Content-Length nor a
        // close.
        const bool hasBody = !(status == 304 || status == 204 || (status >= 100 && status < 200));
        const bool sendLength =
                response.SendLength && response.Delivery != TTestResponse::TDelivery::Endless;
        // A body without a length can only end with the connection, so m_close is set and
        // announced. Example: SendLength false with status 200 closes; with status 204 it does
        // not.
        m_close = hasBody && !sendLength;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + response.Reason + "\r\n";
        for (const QByteArray &line : response.HeaderLines)
            head += line + "\r\n";
        if (response.Gzip)
            head += "Content-Encoding: gzip\r\n";
        if (hasBody && sendLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (m_close)
            head += "Connection: close\r\n";
        head += "\r\n";

        // m_busy keeps OnReadyRead from parsing further requests until EndResponse. NeverAnswer,
        // StallAfterHeader, Endless, EndlessHeader and ResetMidBody never call it, so later
        // requests on such a connection stay unanswered.
        m_busy = true;
        switch (response.Delivery) {
        case TTestResponse::TDelivery::NeverAnswer:
            return;
        case TTestResponse::TDelivery::StallAfterHeader:
            m_socket->write(head);
            return;
        case TTestResponse::TDelivery::Drip:
            m_socket->write(head);
            m_pending = body;
            // A DripBytes below 1 is raised to 1, so the pending body always shrinks.
            m_dripBytes = qMax(1, response.DripBytes);
            m_drip.start(response.DripMs);
            return;
        case TTestResponse::TDelivery::Whole:
            m_socket->write(head + body);
            EndResponse();
            return;
        case TTestResponse::TDelivery::Endless: {
            m_socket->write(head);
            EndAfter(response.EndAfterMs);
            // An empty body is replaced by 64 KiB blocks of 'x'.
            const QByteArray block = body.isEmpty() ? QByteArray(64 * 1024, 'x') : body;
            Feed([block] { return block; });
            return;
        }
        case TTestResponse::TDelivery::EndlessHeader:
            // Only the status line goes out here; header lines follow from the timer or from Feed,
            // and the blank line that ends a header is never sent.
            m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + response.Reason
                            + "\r\n");
            EndAfter(response.EndAfterMs);
            if (response.DripMs > 0) {
                // As a child of the connection, the timer stops when the connection is deleted.
                auto *lines = new QTimer(this);
                lines->callOnTimeout(this, [this] { m_socket->write(HeaderLine()); });
                lines->start(response.DripMs);
                return;
            }
            Feed([this] {
                QByteArray lines;
                while (lines.size() < 64 * 1024)
                    lines += HeaderLine();
                return lines;
            });
            return;
        case TTestResponse::TDelivery::ResetMidBody:
            // Example: a 10-byte body sends the head and its first 5 bytes.
            m_socket->write(head + body.left(body.size() / 2));
            // Once the half is on its way, the connection is reset (not closed).
            m_feed = [this] {
                // The reset waits until nothing is left to write, so the client gets the half,
                // then fires after 100 ms; m_resetQueued stops later drains from queueing a second
                // reset.
                if (m_socket->bytesToWrite() > 0 || m_resetQueued)
                    return;
                m_resetQueued = true;
                QTimer::singleShot(100, this, [this] { Reset(); });
            };
            return;
        case TTestResponse::TDelivery::Raw:
            // Body goes out verbatim: no head, and Gzip does not apply.
            m_socket->write(response.Body);
            m_close = true;
            EndResponse();
            return;
        }
    }

private:
    void OnReadyRead()
    {
        m_buffer += m_socket->readAll();
        while (!m_busy) {
            // A head ends at the first blank line; an incomplete head waits for more data.
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            m_server->Answer(this, Parse(head));
        }
    }

    static TTestRequest Parse(const QByteArray &head)
    {
        TTestRequest request;
        const QList<QByteArray> lines = head.split('\n');
        // "GET /a HTTP/1.1" gives Method "GET" and Target "/a"; missing parts come out empty.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Target = first.value(1);
        request.Path = request.Target;
        if (request.Target.startsWith("http://") || request.Target.startsWith("https://")) {
            const qsizetype slash = request.Target.indexOf('/', request.Target.indexOf("//") + 2);
            request.Path = slash < 0 ? QByteArray("/") : request.Target.mid(slash);
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting on '\n' leaves a '\r' on each line, which trimmed removes. Lines without a
            // colon, or starting with one, are dropped.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.Headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        return request;
    }

    // Keeps about a megabyte queued on the socket with blocks from `next`, for ever: the
    // server holds little however fast or slowly the client reads.
    void Feed(std::function<QByteArray()> next)
    {
        // Writing stops at 1 MiB queued or once the socket leaves the connected state; each
        // bytesWritten resumes it.
        m_feed = [this, next = std::move(next)] {
            while (m_socket->state() == QAbstractSocket::ConnectedState
                   && m_socket->bytesToWrite() < 1024 * 1024)
                m_socket->write(next());
        };
        m_feed();
    }

    void EndAfter(int ms)
    {
        if (ms > 0)
            QTimer::singleShot(ms, this, [this] {
                // Cleared first, so that no drain queues more blocks before the reset.
                m_feed = nullptr;
                Reset(); // not after the megabyte still queued
            });
    }

public:
    // Closes with SO_LINGER 0, so that the peer gets a reset instead of an orderly close.
    void Reset()
    {
        // The descriptor is -1 once the socket is closed, and setsockopt is skipped then; abort
        // drops unwritten data and closes.
        const qintptr fd = m_socket->socketDescriptor();
        if (fd >= 0) {
            const linger noLinger{1, 0};
            ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        }
        m_socket->abort();
        // Deferred, so the object is not destroyed inside its own timer callback or while
        // CloseConnections walks the child list.
        deleteLater();
    }

private:
    QByteArray HeaderLine()
    {
        // About 80 bytes per line; the counter makes each header name distinct.
        return "X-Filler-" + QByteArray::number(++m_lines) + ": " + QByteArray(60, 'h') + "\r\n";
    }

    void DripNext()
    {
        // The last block takes what is left. Example: 5 bytes with DripBytes 2 go out as 2, 2 and
        // 1 over three ticks.
        m_socket->write(m_pending.left(m_dripBytes));
        m_pending.remove(0, m_dripBytes);
        if (m_pending.isEmpty()) {
            m_drip.stop();
            EndResponse();
        }
    }

    void EndResponse()
    {
        // On close, m_busy stays set, so nothing more is parsed on this connection.
        if (m_close) {
            m_socket->disconnectFromHost(); // after what is still to be written
            return;
        }
        m_busy = false;
        // Requests that came in while busy sit in m_buffer with no new readyRead, so parsing
        // resumes from the event loop rather than inside a Send that may itself run inside
        // OnReadyRead.
        QTimer::singleShot(0, this, [this] { OnReadyRead(); });
    }

    TTestHttpServer *m_server;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_close = false;
    QTimer m_drip;
    QByteArray m_pending;
    int m_dripBytes = 1;
    std::function<void()> m_feed; // on each write to the socket
    int m_lines = 0;
    bool m_resetQueued = false;
};

TTestHttpServer::TTestHttpServer(QObject *parent)
    : QObject(parent)
{ }

TTestHttpServer::~TTestHttpServer() = default;

bool TTestHttpServer::Listen(const QHostAddress &address)
{
    // Each call replaces any earlier listener; port 0 lets the system choose, which Port reads
    // back.
    m_server = std::make_unique<QTcpServer>();
    // For a QSslServer a connection becomes pending only once its handshake is done, so this
    // signal serves both kinds.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &TTestHttpServer::OnPendingConnection);
    return m_server->listen(address, 0);
}

bool TTestHttpServer::Listen()
{
    return Listen(QHostAddress(QHostAddress::LocalHost));
}

bool TTestHttpServer::ListenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    return ListenTls(certificate, key, {});
}

bool TTestHttpServer::ListenTls(const QSslCertificate &certificate, const QSslKey &key,
                                const QList<QByteArray> &alpn)
{
    auto server = std::make_unique<QSslServer>();
    // Starts from the defaults, so only the identity, the peer verification and ALPN differ.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    if (!alpn.isEmpty())
        config.setAllowedNextProtocols(alpn);
    server->setSslConfiguration(config);
    // A client whose network thread is busy elsewhere may take its time (5 s by default).
    server->setHandshakeTimeout(120000);
    m_server = std::move(server);
    m_tls = true;
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &TTestHttpServer::OnPendingConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TTestHttpServer::Port() const
{
    // 0 before any Listen.
    return m_server ? m_server->serverPort() : 0;
}

QString TTestHttpServer::BaseUrl() const
{
    return QStringLiteral("%1://%2:%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"),
                 m_server ? m_server->serverAddress().toString() : QStringLiteral("127.0.0.1"))
            .arg(Port());
}

void TTestHttpServer::Route(const QByteArray &path, const TTestResponse &response)
{
    // A second response for the same path replaces the first. Paths match exactly, query included.
    m_routes.insert(path, response);
}

void TTestHttpServer::Handle(const QByteArray &path, THandler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void TTestHttpServer::Redirect(const QByteArray &path, const QString &location, int status)
{
    TTestResponse response;
    response.Status = status;
    response.Reason = "Moved";
    response.HeaderLines = {"Location: " + location.toLatin1()};
    response.Body = "moved";
    Route(path, response);
}

QString TTestHttpServer::RedirectChain(const QByteArray &prefix, int hops, const QString &target)
{
    // Example: prefix "/r" with 3 hops: /r1 to /r2, /r2 to /r3, /r3 to the target, and Url("/r1")
    // is returned. With 0 hops nothing is routed, so /r1 answers 404.
    for (int i = 1; i <= hops; ++i) {
        const QByteArray next = prefix + QByteArray::number(i + 1);
        Redirect(prefix + QByteArray::number(i), i < hops ? Url(next) : target);
    }
    return Url(prefix + '1');
}

void TTestHttpServer::CloseConnections()
{
    // A reset connection still counts among the children until its deferred deletion runs in the
    // event loop.
    for (QObject *child : children()) {
        if (auto *connection = dynamic_cast<TConnection *>(child))
            connection->Reset();
    }
}

void TTestHttpServer::RequireProxyAuth(const QByteArray &user, const QByteArray &password)
{
    // Compared byte for byte with the request's header; a non-empty value turns the check on.
    m_proxyAuth = "Basic " + (user + ':' + password).toBase64();
}

int TTestHttpServer::OpenConnections() const
{
    int open = 0;
    for (const QObject *child : children()) {
        if (dynamic_cast<const TConnection *>(child))
            ++open;
    }
    return open;
}

int TTestHttpServer::RequestCount(const QByteArray &path) const
{
    int count = 0;
    for (const TTestRequest &request : m_requests) {
        if (request.Path == path)
            ++count;
    }
    return count;
}

void TTestHttpServer::OnPendingConnection()
{
    // One signal may stand for several connections, so all pending ones are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        new TConnection(this, socket); // owned by this server; gone when the peer closes
    }
}

void TTestHttpServer::Answer(TConnection *connection, const TTestRequest &request)
{
    // Requests are recorded and signalled before the proxy check, so denied ones count too.
    m_requests.append(request);
    Q_EMIT RequestReceived(request);
    // The check applies to every request, whether its target is absolute or a path.
    if (!m_proxyAuth.isEmpty() && request.Header("Proxy-Authorization") != m_proxyAuth) {
        TTestResponse denied;
        denied.Status = 407;
        denied.Reason = "Proxy Authentication Required";
        denied.HeaderLines = {"Proxy-Authenticate: Basic realm=\"test\""};
        denied.Body = "denied";
        connection->Send(denied);
        return;
    }
    // Handlers take precedence over routes for the same path.
    const auto handler = m_handlers.constFind(request.Path);
    if (handler != m_handlers.constEnd()) {
        connection->Send((*handler)(request));
        return;
    }
    const auto route = m_routes.constFind(request.Path);
    if (route != m_routes.constEnd()) {
        connection->Send(*route);
        return;
    }
    TTestResponse missing;
    missing.Status = 404;
    missing.Reason = "Not Found";
    missing.Body = "missing";
    connection->Send(missing);
}

namespace {
QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// The parameters of a Digest Authorization value: name="value", or name=value.
QHash<QByteArray, QByteArray> digestParameters(const QByteArray &value)
{
    // Example: `username="bob", nc=00000001` gives username "bob" and nc "00000001". Names are
    // lowercased; quoted values are taken without unescaping, and an unclosed quote runs to the
    // end. A repeated name keeps the later value.
    QHash<QByteArray, QByteArray> parameters;
    qsizetype at = 0;
    while (at < value.size()) {
        while (at < value.size() && (value[at] == ' ' || value[at] == ','))
            ++at;
        const qsizetype equals = value.indexOf('=', at);
        if (equals < 0)
            break;
        const QByteArray name = value.mid(at, equals - at).trimmed().toLower();
        at = equals + 1;
        QByteArray item;
        if (at < value.size() && value[at] == '"') {
            const qsizetype close = value.indexOf('"', at + 1);
            item = value.mid(at + 1, (close < 0 ? value.size() : close) - at - 1);
            at = close < 0 ? value.size() : close + 1;
        } else {
            const qsizetype comma = value.indexOf(',', at);
            item = value.mid(at, (comma < 0 ? value.size() : comma) - at).trimmed();
            at = comma < 0 ? value.size() : comma;
        }
        parameters.insert(name, item);
    }
    return parameters;
}
} // namespace

TTestResponse TTestAuth::Challenge() const
{
    // The nonce is fixed, so Accepts can recompute the expected answer without remembering
    // anything.
    TTestResponse response = answer("sign in first", 401, "Unauthorized");
    if (Scheme == TScheme::Basic)
        response.HeaderLines = {"WWW-Authenticate: Basic realm=\"" + Realm + '"'};
    else
        response.HeaderLines = {"WWW-Authenticate: Digest realm=\"" + Realm
                                + "\", qop=\"auth\", "
                                  "nonce=\""
                                + Nonce + "\", algorithm=MD5"};
    return response;
}

bool TTestAuth::Accepts(const TTestRequest &request) const
{
    const QByteArray value = request.Header("Authorization");
    if (Scheme == TScheme::Basic)
        return value == "Basic " + (User + ':' + Password).toBase64();
    if (!value.startsWith("Digest "))
        return false;
    const QHash<QByteArray, QByteArray> p = digestParameters(value.mid(7));
    // The uri must equal the target exactly as sent.
    if (p.value("username") != User || p.value("realm") != Realm || p.value("nonce") != Nonce
        || p.value("uri") != request.Target)
        return false;
    // Hex MD5 of user, realm and password; then of method and uri; then of both with nonce, nc,
    // cnonce and qop, all joined by colons.
    const QByteArray ha1 = md5Hex(User + ':' + Realm + ':' + Password);
    const QByteArray ha2 = md5Hex(request.Method + ':' + p.value("uri"));
    const QByteArray expected = md5Hex(ha1 + ':' + Nonce + ':' + p.value("nc") + ':'
                                       + p.value("cnonce") + ':' + p.value("qop") + ':' + ha2);
    return p.value("qop") == "auth" && p.value("response") == expected;
}

TTestHttpServer::THandler TTestAuth::Guard(const TTestResponse &granted) const
{
    // A copy, so the handler does not depend on this object's lifetime.
    const TTestAuth auth = *this;
    return [auth, granted](const TTestRequest &request) {
        return auth.Accepts(request) ? granted : auth.Challenge();
    };
}

namespace {
quint32 crc32(const QByteArray &data)
{
    // Bitwise CRC-32, as the gzip trailer needs: 0u - (crc & 1) is all ones when the low bit is
    // set and zero otherwise, so the polynomial is applied only then.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
} // namespace

QByteArray GzipBytes(const QByteArray &data)
{
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte head, the deflate data
    // and a 4-byte Adler-32. gzip wants the deflate data between its own head and tail.
    const QByteArray zlib = qCompress(data, 9);
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    // qCompress output is 4 length bytes, 2 head bytes, the deflate data and 4 Adler bytes;
    // skipping 6 and dropping 10 in all leaves just the deflate data.
    gzip += zlib.mid(6, zlib.size() - 10);
    char tail[8];
    qToLittleEndian<quint32>(crc32(data), tail);
    // The trailer's size field is the length modulo 2^32, little-endian.
    qToLittleEndian<quint32>(quint32(data.size()), tail + 4);
    gzip.append(tail, 8);
    return gzip;
}

QString FixturePath(const QString &name)
{
    // TAVREL_FIXTURES_DIR is a string literal supplied at build time.
    return QStringLiteral(TAVREL_FIXTURES_DIR "/") + name;
}

bool LoadFixtureCertificate(QSslCertificate *certificate, QSslKey *key, const QString &name)
{
    QFile certFile(FixturePath(name + QStringLiteral("-cert.pem")));
    QFile keyFile(FixturePath(name + QStringLiteral("-key.pem")));
    // Without a TLS backend, no file is parsed. The key is read as EC PEM, so a key of another
    // type comes out null and the result is false.
    if (!QSslSocket::supportsSsl() || !certFile.open(QIODevice::ReadOnly)
        || !keyFile.open(QIODevice::ReadOnly))
        return false;
    *certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    *key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    return !certificate->isNull() && !key->isNull();
}
