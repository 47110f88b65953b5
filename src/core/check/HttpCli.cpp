#include "check/HttpCli.h"

#include "check/Download.h"
#include "login/SignIn.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <limits>
#include <utility>
#include <vector>
#include <zlib.h>

struct THttpCli::TTransfer
{
    CURL *Easy = nullptr;
    THttpCli *Owner = nullptr; // none once the client has let it go
    curl_slist *Headers = nullptr;
    char Error[CURL_ERROR_SIZE] = {};
};

namespace {

// The encodings this client asks for and decodes; others are kept as they came.
bool isDecodedEncoding(const QByteArray &encoding)
{
    return encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate";
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// HTTP/2 sends no reason phrases: a failed check still names its status in words.
QString standardReason(int status)
{
    static const QHash<int, const char *> reasons = {
            {200, "OK"},
            {201, "Created"},
            {202, "Accepted"},
            {203, "Non-Authoritative Information"},
            {204, "No Content"},
            {205, "Reset Content"},
            {206, "Partial Content"},
            {300, "Multiple Choices"},
            {301, "Moved Permanently"},
            {302, "Found"},
            {303, "See Other"},
            {304, "Not Modified"},
            {307, "Temporary Redirect"},
            {308, "Permanent Redirect"},
            {400, "Bad Request"},
            {401, "Unauthorized"},
            {402, "Payment Required"},
            {403, "Forbidden"},
            {404, "Not Found"},
            {405, "Method Not Allowed"},
            {406, "Not Acceptable"},
            {407, "Proxy Authentication Required"},
            {408, "Request Timeout"},
            {409, "Conflict"},
            {410, "Gone"},
            {411, "Length Required"},
            {412, "Precondition Failed"},
            {413, "Content Too Large"},
            {414, "URI Too Long"},
            {415, "Unsupported Media Type"},
            {416, "Range Not Satisfiable"},
            {417, "Expectation Failed"},
            {421, "Misdirected Request"},
            {422, "Unprocessable Content"},
            {425, "Too Early"},
            {426, "Upgrade Required"},
            {428, "Precondition Required"},
            {429, "Too Many Requests"},
            {431, "Request Header Fields Too Large"},
            {451, "Unavailable For Legal Reasons"},
            {500, "Internal Server Error"},
            {501, "Not Implemented"},
            {502, "Bad Gateway"},
            {503, "Service Unavailable"},
            {504, "Gateway Timeout"},
            {505, "HTTP Version Not Supported"},
            {511, "Network Authentication Required"},
    };
    return QString::fromLatin1(reasons.value(status, ""));
}

// The certificate verification results of the TLS library (OpenSSL 3) that have a text of their
// own.
enum TVerifyResult : long {
    VOk = 0,
    VUnableToGetIssuerCert = 2,
    VUnableToDecryptCertSignature = 4,
    VUnableToDecodeIssuerPublicKey = 6,
    VCertSignatureFailure = 7,
    VCertNotYetValid = 9,
    VCertHasExpired = 10,
    VErrorInCertNotBeforeField = 13,
    VErrorInCertNotAfterField = 14,
    VDepthZeroSelfSignedCert = 18,
    VSelfSignedCertInChain = 19,
    VUnableToGetIssuerCertLocally = 20,
    VUnableToVerifyLeafSignature = 21,
    VCertRevoked = 23,
    VPathLengthExceeded = 25,
    VInvalidPurpose = 26,
    VCertUntrusted = 27,
    VCertRejected = 28,
    VHostnameMismatch = 62,
    VInvalidCa = 79,
};

// What a failed certificate check says, by the verification result of the TLS library.
QString certificateErrorText(long verifyResult)
{
    switch (verifyResult) {
    case VOk: // the chain is good: curl's own host name check failed
        return QStringLiteral("The host name did not match any of the valid hosts for this "
                              "certificate");
    case VUnableToGetIssuerCert:
        return QStringLiteral("The issuer certificate could not be found");
    case VUnableToDecryptCertSignature:
        return QStringLiteral("The certificate signature could not be decrypted");
    case VUnableToDecodeIssuerPublicKey:
        return QStringLiteral("The public key in the certificate could not be read");
    case VCertSignatureFailure:
        return QStringLiteral("The signature of the certificate is invalid");
    case VCertNotYetValid:
        return QStringLiteral("The certificate is not yet valid");
    case VCertHasExpired:
        return QStringLiteral("The certificate has expired");
    case VErrorInCertNotBeforeField:
        return QStringLiteral("The certificate's notBefore field contains an invalid time");
    case VErrorInCertNotAfterField:
        return QStringLiteral("The certificate's notAfter field contains an invalid time");
    case VDepthZeroSelfSignedCert:
        return QStringLiteral("The certificate is self-signed, and untrusted");
    case VSelfSignedCertInChain:
        return QStringLiteral("The root certificate of the certificate chain is self-signed, "
                              "and untrusted");
    case VUnableToGetIssuerCertLocally:
        return QStringLiteral("The issuer certificate of a locally looked up certificate could "
                              "not be found");
    case VUnableToVerifyLeafSignature:
        return QStringLiteral("No certificates could be verified");
    case VInvalidCa:
        return QStringLiteral("One of the CA certificates is invalid");
    case VPathLengthExceeded:
        return QStringLiteral("The basicConstraints path length parameter has been exceeded");
    case VInvalidPurpose:
        return QStringLiteral("The supplied certificate is unsuitable for this purpose");
    case VCertUntrusted:
        return QStringLiteral("The root CA certificate is not trusted for this purpose");
    case VCertRejected:
        return QStringLiteral("The root CA certificate is marked to reject the specified purpose");
    case VCertRevoked:
        return QStringLiteral("The certificate has been revoked");
    case VHostnameMismatch:
        return QStringLiteral("The host name did not match any of the valid hosts for this "
                              "certificate");
    default:
        return QStringLiteral("The certificate is invalid");
    }
}

QByteArray &extraCertificates()
{
    static QByteArray pem;
    return pem;
}

// One curl multi handle for the requests of the thread that made it, driven by its event loop:
// a socket notifier for each socket curl watches and one timer for curl's time-outs. The
// transfers' callbacks run inside curl_multi_socket_action; a transfer whose client goes away
// meanwhile is detached once curl has returned, never from inside a callback.
class TCurlDriver : public QObject
{
public:
    TCurlDriver()
    {
        static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        Q_UNUSED(initialized);
        m_timer.setSingleShot(true);
        m_timer.callOnTimeout(this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~TCurlDriver() override
    {
        for (THttpCli::TTransfer *transfer : std::as_const(m_attached)) {
            curl_multi_remove_handle(m_multi, transfer->Easy);
            Recycle(transfer);
        }
        m_attached.clear();
        CloseMulti();
        for (CURL *easy : m_idle)
            curl_easy_cleanup(easy);
    }

    static TCurlDriver *Instance(bool create = true)
    {
        if (!s_instance && create) {
            Q_ASSERT(QCoreApplication::instance());
            s_instance = new TCurlDriver;
            // Gone while the application object still exists: the notifiers need its event
            // dispatcher.
            qAddPostRoutine([] {
                delete s_instance;
                s_instance = nullptr;
            });
        }
        return s_instance;
    }

    THttpCli::TTransfer *Acquire(THttpCli *owner)
    {
        auto *transfer = new THttpCli::TTransfer;
        transfer->Owner = owner;
        if (!m_idle.empty()) {
            transfer->Easy = m_idle.back();
            m_idle.pop_back();
            curl_easy_reset(transfer->Easy);
        } else {
            transfer->Easy = curl_easy_init();
        }
        return transfer;
    }

    // False when curl refused it; the transfer is then recycled.
    bool Add(THttpCli::TTransfer *transfer)
    {
        if (curl_multi_add_handle(Multi(), transfer->Easy) != CURLM_OK) {
            Recycle(transfer);
            return false;
        }
        m_attached.insert(transfer);
        return true;
    }

    // The owner no longer wants the transfer: it stops, and its callbacks do nothing more.
    void Release(THttpCli::TTransfer *transfer)
    {
        transfer->Owner = nullptr;
        if (m_depth > 0) {
            m_released.push_back(transfer);
            return;
        }
        Detach(transfer);
    }

    // Closes the kept-alive connections with the multi handle, when no transfer runs.
    void ClearConnections()
    {
        if (m_attached.isEmpty() && m_depth == 0)
            CloseMulti();
    }

private:
    struct TSocket
    {
        QSocketNotifier *Read = nullptr;
        QSocketNotifier *Write = nullptr;
    };

    CURLM *Multi()
    {
        if (!m_multi) {
            m_multi = curl_multi_init();
            curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &TCurlDriver::SocketCallback);
            curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
            curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &TCurlDriver::TimerCallback);
            curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
            curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                              long(MaxConnectionsPerServer));
            // Room for the connections of the largest batch to stay open between checks.
            curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 64L);
        }
        return m_multi;
    }

    void CloseMulti()
    {
        if (!m_multi)
            return;
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
        m_timer.stop();
        for (TSocket &socket : m_sockets)
            Drop(socket);
        m_sockets.clear();
    }

    void Detach(THttpCli::TTransfer *transfer)
    {
        if (m_attached.remove(transfer))
            curl_multi_remove_handle(m_multi, transfer->Easy);
        Recycle(transfer);
    }

    void Recycle(THttpCli::TTransfer *transfer)
    {
        if (m_idle.size() < 64)
            m_idle.push_back(transfer->Easy);
        else
            curl_easy_cleanup(transfer->Easy);
        curl_slist_free_all(transfer->Headers);
        delete transfer;
    }

    static void Drop(TSocket &socket)
    {
        // Not deleted at once: it may be the one whose signal is being delivered.
        for (QSocketNotifier *notifier : {socket.Read, socket.Write}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        socket = {};
    }

    QSocketNotifier *Notifier(curl_socket_t fd, QSocketNotifier::Type type, int mask)
    {
        auto *notifier = new QSocketNotifier(fd, type, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, fd, mask] { Action(fd, mask); });
        return notifier;
    }

    static int SocketCallback(CURL *, curl_socket_t fd, int what, void *data, void *)
    {
        auto *self = static_cast<TCurlDriver *>(data);
        if (what == CURL_POLL_REMOVE) {
            const auto it = self->m_sockets.find(fd);
            if (it != self->m_sockets.end()) {
                Drop(*it);
                self->m_sockets.erase(it);
            }
            return 0;
        }
        TSocket &socket = self->m_sockets[fd];
        const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (read && !socket.Read)
            socket.Read = self->Notifier(fd, QSocketNotifier::Read, CURL_CSELECT_IN);
        if (write && !socket.Write)
            socket.Write = self->Notifier(fd, QSocketNotifier::Write, CURL_CSELECT_OUT);
        if (socket.Read)
            socket.Read->setEnabled(read);
        if (socket.Write)
            socket.Write->setEnabled(write);
        return 0;
    }

    static int TimerCallback(CURLM *, long ms, void *data)
    {
        auto *self = static_cast<TCurlDriver *>(data);
        if (ms < 0)
            self->m_timer.stop();
        else
            self->m_timer.start(int(qMin<long>(ms, std::numeric_limits<int>::max())));
        return 0;
    }

    void Action(curl_socket_t fd, int mask)
    {
        if (!m_multi)
            return;
        if (m_depth > 0) {
            // An event loop run from inside a callback: curl is not reentrant.
            QTimer::singleShot(0, this, [this, fd, mask] { Action(fd, mask); });
            return;
        }
        int running = 0;
        ++m_depth;
        curl_multi_socket_action(m_multi, fd, mask, &running);
        --m_depth;
        for (THttpCli::TTransfer *transfer : std::exchange(m_released, {}))
            Detach(transfer);
        int left = 0;
        while (CURLMsg *message = m_multi ? curl_multi_info_read(m_multi, &left) : nullptr) {
            if (message->msg != CURLMSG_DONE)
                continue;
            THttpCli::TTransfer *transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode result = message->data.result;
            if (!transfer)
                continue;
            // The owner reads what it needs (the error's details), then lets the transfer go.
            if (THttpCli *owner = transfer->Owner)
                owner->OnTransferDone(int(result));
            else
                Detach(transfer);
        }
    }

    static inline TCurlDriver *s_instance = nullptr;
    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, TSocket> m_sockets;
    QSet<THttpCli::TTransfer *> m_attached;
    std::vector<THttpCli::TTransfer *> m_released; // to detach once curl has returned
    std::vector<CURL *> m_idle; // easy handles to reuse
    int m_depth = 0; // inside curl_multi_socket_action
};

size_t headerCallback(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<THttpCli::TTransfer *>(user);
    const size_t bytes = size * count;
    if (!transfer->Owner || !transfer->Owner->OnHeaderLine(data, bytes))
        return 0;
    // A handler of the client's signals may have dropped the transfer.
    return transfer->Owner ? bytes : 0;
}

size_t writeCallback(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<THttpCli::TTransfer *>(user);
    const size_t bytes = size * count;
    if (!transfer->Owner || !transfer->Owner->OnBody(data, bytes))
        return 0;
    return transfer->Owner ? bytes : 0;
}

int prereqCallback(void *user, char *, char *, int, int)
{
    auto *transfer = static_cast<THttpCli::TTransfer *>(user);
    if (transfer->Owner)
        transfer->Owner->OnRequestSent();
    return transfer->Owner ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

} // namespace

bool IsSignInAddress(const QUrl &url)
{
    const QString where = (url.host() + url.path()).toLower();
    return where.contains(QLatin1String("login")) || where.contains(QLatin1String("signin"))
            || where.contains(QLatin1String("auth"));
}

void ClearHttpConnections()
{
    if (TCurlDriver *driver = TCurlDriver::Instance(false))
        driver->ClearConnections();
}

void AddTrustedCertificates(const QByteArray &pem)
{
    extraCertificates() += pem;
    if (!pem.endsWith('\n'))
        extraCertificates() += '\n';
}

QString ServerKey(const QUrl &url, const QString &proxyHost, const QString &proxyPort)
{
    if (!proxyHost.isEmpty())
        return QStringLiteral("proxy ") + proxyHost.trimmed().toLower() + QLatin1Char(':')
                + QString::number(ProxyPortNumber(proxyPort));
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
            + QString::number(port);
}

quint16 ProxyPortNumber(const QString &port)
{
    return port.trimmed().toUShort();
}

QString ProxyHostPart(const QString &address)
{
    static const QString https = QStringLiteral("https://");
    QString rest = address.startsWith(https, Qt::CaseInsensitive) ? address.mid(https.size())
                                                                  : address.mid(7);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        rest.truncate(slash);
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0)
        rest.remove(0, at + 1);
    return rest;
}

bool IsExcludedFromProxy(const QString &hostPart, const QString &exclude)
{
    if (hostPart.isEmpty())
        return false;
    const QString host = hostPart.toLower();
    for (const QString &part : exclude.split(QLatin1Char(';'))) {
        if (!part.isEmpty() && host.contains(part.toLower()))
            return true;
    }
    return false;
}

// Inflates a gzip or deflate body as it arrives, never past the document limit.
struct THttpCli::TDecoder
{
    z_stream Stream{};
    bool RawTried = false; // "deflate" sent without its zlib wrapper
    bool Ended = false;

    explicit TDecoder(bool deflate)
    {
        RawTried = !deflate;
        // 32: a gzip or a zlib header, whichever comes.
        inflateInit2(&Stream, MAX_WBITS + 32);
    }
    ~TDecoder() { inflateEnd(&Stream); }
    TDecoder(const TDecoder &) = delete;
    TDecoder &operator=(const TDecoder &) = delete;

    // Appends what `input` decodes to to `out`, stopping once `out` holds more than `limit`
    // bytes. False, with the reason in `error`, when the data is not what was announced.
    bool Feed(const QByteArray &input, QByteArray &out, qint64 limit, QString &error)
    {
        Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        Stream.avail_in = uInt(input.size());
        const bool atStart = Stream.total_in == 0;
        while (Stream.avail_in > 0 && !Ended && out.size() <= limit) {
            const qsizetype old = out.size();
            const qsizetype room = qMin<qsizetype>(qMax<qsizetype>(old, 64 * 1024), 1024 * 1024);
            out.resize(old + room);
            Stream.next_out = reinterpret_cast<Bytef *>(out.data() + old);
            Stream.avail_out = uInt(room);
            const int result = inflate(&Stream, Z_NO_FLUSH);
            out.resize(old + room - qsizetype(Stream.avail_out));
            if (result == Z_STREAM_END) {
                Ended = true; // what follows the stream is not part of the document
            } else if (result == Z_DATA_ERROR && atStart && !RawTried && out.isEmpty()) {
                // Some servers send "deflate" as bare deflate data.
                RawTried = true;
                inflateEnd(&Stream);
                Stream = {};
                inflateInit2(&Stream, -MAX_WBITS);
                return Feed(input, out, limit, error);
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                error = QStringLiteral("Decompression failed");
                if (Stream.msg)
                    error += QStringLiteral(": ") + QString::fromLatin1(Stream.msg);
                return false;
            }
        }
        return true;
    }
};

void THttpCli::TDecoderDeleter::operator()(TDecoder *decoder) const
{
    delete decoder;
}

THttpCli::THttpCli(QObject *parent)
    : QObject(parent)
{ }

THttpCli::~THttpCli()
{
    ReleaseTransfer();
}

void THttpCli::SetProxy(const QString &host, const QString &port, const QString &username,
                        const QString &password, const QString &exclude)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUsername = username;
    m_proxyPassword = password;
    m_proxyExclude = exclude;
}

bool THttpCli::UsesProxy(const QUrl &url) const
{
    return !m_proxyHost.isEmpty()
            && !IsExcludedFromProxy(ProxyHostPart(url.toString(QUrl::FullyEncoded)),
                                    m_proxyExclude);
}

QString THttpCli::ServerOf(const QUrl &url) const
{
    return UsesProxy(url) ? ServerKey(url, m_proxyHost, m_proxyPort) : ServerKey(url, {}, {});
}

bool THttpCli::Get()
{
    if (m_running)
        return false;
    m_running = true;
    m_aborted = false;
    m_docBegun = false;
    m_redirects = 0;
    m_statusCode = 0;
    m_reasonPhrase.clear();
    m_contentLength = -1;
    m_rcvdHeader.clear();
    m_document.clear();
    m_decoder.reset();
    SetState(TState::Connecting);
    StartRequest(QUrl(m_url));
    return true;
}

void THttpCli::StartRequest(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // Only web pages: an address from an imported list, or a redirect, must not read
        // local files.
        Fail(QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
        return;
    }
    std::optional<QList<QByteArray>> signInLines;
    if (m_signIn) {
        signInLines = SignInLines(url);
        if (!signInLines) {
            Fail(QLatin1String(SignInTooLargeText));
            return;
        }
    }
    SetState(TState::Connecting);
    m_redirecting = false;
    m_proxyAuthAsked = false;
    m_authOffered = false;
    m_authAsked = 0;
    m_setCookies.clear();
    m_statusCode = 0;
    m_reasonPhrase.clear();
    m_headerBytes = 0;
    m_location.clear();
    m_encoding.clear();
    m_failure.clear();
    m_requestUrl = url;
    m_viaProxy = UsesProxy(url);

    TCurlDriver &driver = *TCurlDriver::Instance();
    TTransfer *transfer = driver.Acquire(this);
    CURL *easy = transfer->Easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->Error);
    curl_easy_setopt(easy, CURLOPT_URL, url.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed here, with our own rules and messages.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Compressed bodies are decoded here, bounded as they arrive, with the raw deflate that
    // some servers send.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The download owns the time-outs; the 5-minute deadline bounds a connection attempt.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::numeric_limits<int>::max()));
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &prereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, transfer);
    if (!extraCertificates().isEmpty()) {
        curl_blob blob{extraCertificates().data(), size_t(extraCertificates().size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }

    const auto addLine = [transfer](const char *name, const QString &value) {
        const QByteArray bytes = value.toLatin1();
        // A stored value (If-Modified-Since and If-None-Match come from a server or a list file)
        // must not add lines of its own to the request.
        const bool valid = !bytes.isEmpty() && !bytes.contains('\r') && !bytes.contains('\n')
                && !bytes.contains('\0');
        // "Name:" alone keeps curl from sending a line of its own.
        const QByteArray line = QByteArray(name) + ':' + (valid ? ' ' + bytes : QByteArray());
        transfer->Headers = curl_slist_append(transfer->Headers, line.constData());
    };
    // A page's own header of the same name takes the place of ours.
    const auto own = [&signInLines](const char *name) {
        if (!signInLines)
            return false;
        const QByteArray prefix = QByteArray(name) + ':';
        return std::any_of(signInLines->begin(), signInLines->end(), [&prefix](const auto &line) {
            return line.startsWith(prefix) || line.toLower().startsWith(prefix.toLower());
        });
    };
    if (!own("User-Agent"))
        addLine("User-Agent", m_agent);
    if (!own("Accept"))
        addLine("Accept", m_accept);
    if (!m_ifModifiedSince.isEmpty())
        addLine("If-Modified-Since", m_ifModifiedSince);
    if (!m_ifNoneMatch.isEmpty())
        addLine("If-None-Match", m_ifNoneMatch);
    if (!m_cookie.isEmpty() && !own("Cookie"))
        addLine("Cookie", m_cookie);
    transfer->Headers = curl_slist_append(transfer->Headers, "Accept-Encoding: gzip, deflate");
    if (signInLines) {
        for (const QByteArray &line : *signInLines)
            transfer->Headers = curl_slist_append(transfer->Headers, line.constData());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->Headers);

    if (m_signIn && !m_signIn->User.isEmpty() && ToHome(url)
        && (m_signIn->SendOverPlainHttp
            || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)) {
        // Set on this request alone (every request starts from a reset handle): a redirect to
        // another server never carries them. More than one method: the credentials go only
        // to a server that asks for them.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_signIn->User.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_signIn->Password.toUtf8().constData());
        m_authOffered = true;
    }

    if (m_viaProxy) {
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        curl_easy_setopt(easy, CURLOPT_PROXY, m_proxyHost.trimmed().toUtf8().constData());
        if (const quint16 port = ProxyPortNumber(m_proxyPort))
            curl_easy_setopt(easy, CURLOPT_PROXYPORT, long(port));
        if (!m_proxyUsername.isEmpty() || !m_proxyPassword.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, m_proxyUsername.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, m_proxyPassword.toUtf8().constData());
            // More than one method: the credentials go only to a proxy that asks for them.
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        }
    } else {
        // Not even one named by the environment: the preferences decide.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }

    m_transfer = transfer;
    if (!driver.Add(transfer)) {
        m_transfer = nullptr;
        Fail(QStringLiteral("The request could not be started"));
    }
}

void THttpCli::Abort()
{
    if (!m_transfer || m_aborted)
        return;
    m_aborted = true;
    SetState(TState::Aborting);
    ReleaseTransfer();
    Fail(QLatin1String(AbortedReason));
}

void THttpCli::SetState(TState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT StateChange(state);
}

void THttpCli::OnRequestSent()
{
    if (!m_docBegun)
        SetState(TState::WaitingHeader);
}

bool THttpCli::OnHeaderLine(const char *data, size_t size)
{
    QByteArray line = QByteArray::fromRawData(data, qsizetype(size));
    if (line.startsWith("HTTP/")) {
        // A new answer: an interim one, a proxy's request for credentials or the final one.
        m_headerBytes = 0;
        m_rcvdHeader.clear();
        m_location.clear();
        m_encoding.clear();
        m_setCookies.clear();
        m_contentLength = -1;
        const QList<QByteArray> parts = line.trimmed().split(' ');
        m_statusCode = parts.value(1).toInt();
        const qsizetype reasonStart = line.indexOf(' ', line.indexOf(' ') + 1);
        m_reasonPhrase = reasonStart < 0 ? QString()
                                         : QString::fromLatin1(line.mid(reasonStart + 1).trimmed());
        if (line.startsWith("HTTP/2") || line.startsWith("HTTP/3"))
            m_reasonPhrase = standardReason(m_statusCode);
    }
    m_headerBytes += qint64(size);
    if (m_headerBytes > MaxHeaderSize) {
        m_failure = QLatin1String(HeaderTooLargeText);
        return false;
    }
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return OnHeaderEnd();
    if (line.startsWith("HTTP/"))
        return true;
    if ((line.startsWith(' ') || line.startsWith('\t')) && !m_rcvdHeader.isEmpty()) {
        // A folded line continues the one before.
        m_rcvdHeader.last() += QLatin1Char(' ') + QString::fromLatin1(trimmed);
        return true;
    }
    const qsizetype colon = trimmed.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = trimmed.left(colon).trimmed();
    const QByteArray value = trimmed.mid(colon + 1).trimmed();
    m_rcvdHeader.append(QString::fromLatin1(name) + QLatin1String(": ")
                        + QString::fromLatin1(value));
    if (name.compare("Location", Qt::CaseInsensitive) == 0) {
        m_location = value;
    } else if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) {
        m_encoding = value.toLower();
    } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        bool known = false;
        const qint64 length = value.toLongLong(&known);
        m_contentLength = known && length >= 0 ? length : -1;
    } else if (m_signIn && m_signIn->CookiesSet
               && name.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
        m_setCookies.append(value);
    }
    return true;
}

bool THttpCli::OnHeaderEnd()
{
    if (m_statusCode >= 100 && m_statusCode < 200)
        return true; // an interim answer; the real one follows
    if (!m_setCookies.isEmpty())
        m_signIn->CookiesSet(m_requestUrl, std::exchange(m_setCookies, {}));
    // curl answers the server's request for credentials on the same transfer; a server that
    // keeps asking has refused them.
    if (m_statusCode == 401 && m_authOffered) {
        ++m_authAsked;
        if (m_authAsked > MaxAuthTries) {
            m_failure = QLatin1String(RefusedPasswordText);
            return false;
        }
        if (m_authAsked < MaxAuthTries && !m_docBegun)
            return true; // the credentials follow; the last refusal is the answer
    }
    // curl answers a proxy's request for credentials once, on the same transfer.
    if (m_statusCode == 407 && !m_proxyAuthAsked && m_viaProxy
        && (!m_proxyUsername.isEmpty() || !m_proxyPassword.isEmpty())) {
        m_proxyAuthAsked = true;
        return true;
    }
    m_redirecting = isRedirect(m_statusCode) && !m_location.isEmpty();
    if (m_redirecting || m_docBegun)
        return true; // a redirect's body is not the document
    BeginDocument();
    return true;
}

void THttpCli::BeginDocument()
{
    m_docBegun = true;
    // The length of compressed bytes says nothing of the document's.
    if (isDecodedEncoding(m_encoding)) {
        m_contentLength = -1;
        m_decoder.reset(new TDecoder(m_encoding == "deflate"));
    }
    SetState(TState::Receiving);
    Q_EMIT DocBegin();
}

bool THttpCli::OnBody(const char *data, size_t size)
{
    if (m_redirecting || !m_docBegun)
        return true; // not the document
    const qsizetype old = m_document.size();
    if (m_decoder) {
        QString error;
        if (!m_decoder->Feed(QByteArray::fromRawData(data, qsizetype(size)), m_document,
                             MaxDocumentSize, error)) {
            m_failure = error;
            return false;
        }
    } else {
        // Never more than one byte past the limit, and no block twice as large as the limit:
        // the largest document costs its own size, not twice that.
        const qsizetype take = qMin<qsizetype>(qsizetype(size), MaxDocumentSize + 1 - old);
        if (old + take > m_document.capacity())
            m_document.reserve(qMin<qsizetype>(
                    qMax<qsizetype>(old + take, 2 * m_document.capacity()), MaxDocumentSize + 1));
        m_document.append(data, take);
    }
    if (m_document.size() > MaxDocumentSize) {
        m_failure = QLatin1String(TooLargeText);
        return false;
    }
    if (m_document.size() > old)
        Q_EMIT DocData(m_document.size());
    return true;
}

QString THttpCli::ErrorText(int curlCode) const
{
    CURL *easy = m_transfer->Easy;
    const auto code = CURLcode(curlCode);
    // Through a proxy, https goes through a tunnel that the proxy opens first.
    const bool tunnel = m_viaProxy
            && m_requestUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Host %1 not found").arg(m_requestUrl.host());
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Host %1 not found").arg(m_proxyHost.trimmed());
    case CURLE_COULDNT_CONNECT: {
        if (m_viaProxy)
            return QStringLiteral("Proxy connection refused");
        long error = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &error);
        switch (error) {
        case ENETUNREACH:
            return QStringLiteral("Network unreachable");
        case EHOSTUNREACH:
            return QStringLiteral("Host unreachable");
        case ETIMEDOUT:
            return QStringLiteral("Connection timed out");
        default:
            return QStringLiteral("Connection refused");
        }
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
        long result = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
        return QStringLiteral("SSL handshake failed: ") + certificateErrorText(result);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        if (tunnel && m_statusCode == 0 && connectCode == 0)
            return QStringLiteral("Proxy connection closed prematurely");
        return QStringLiteral("SSL handshake failed");
    case CURLE_PROXY:
        return QStringLiteral("Proxy connection closed prematurely");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer that is not HTTP
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
        if (tunnel && m_statusCode == 0 && connectCode == 0)
            return QStringLiteral("Proxy connection closed prematurely");
        return QStringLiteral("Connection closed");
    case CURLE_OUT_OF_MEMORY:
        // curl's own limit on a single header line.
        if (m_statusCode > 0 && !m_docBegun)
            return QLatin1String(HeaderTooLargeText);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Connection timed out");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Invalid URL");
    default:
        break;
    }
    return CleanErrorText(m_transfer->Error[0] ? QString::fromUtf8(m_transfer->Error)
                                               : QString::fromUtf8(curl_easy_strerror(code)));
}

void THttpCli::OnTransferDone(int curlCode)
{
    TTransfer *transfer = m_transfer;
    if (!transfer)
        return;
    const auto code = CURLcode(curlCode);
    if (!m_failure.isEmpty()) {
        const QString failure = m_failure;
        ReleaseTransfer();
        Fail(failure);
        return;
    }
    if (code != CURLE_OK) {
        long connectCode = 0;
        curl_easy_getinfo(transfer->Easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (m_statusCode < 400 && connectCode >= 400) {
            // The proxy refused the tunnel: its answer is the outcome.
            m_statusCode = int(connectCode);
            m_reasonPhrase = standardReason(m_statusCode);
        }
        if (m_statusCode < 400) {
            const QString error = ErrorText(curlCode);
            ReleaseTransfer();
            Fail(error);
            return;
        }
    }
    ReleaseTransfer();
    if (!m_redirecting) {
        if (!m_docBegun && m_statusCode > 0)
            BeginDocument(); // a request for credentials that could not be met
        const QString refusal = SignInRefusal();
        if (!refusal.isEmpty())
            m_reasonPhrase = refusal;
        EndRequest();
        return;
    }
    const QUrl from = m_requestUrl;
    const QUrl to = from.resolved(QUrl::fromEncoded(m_location));
    // 5 redirects at most, never down to plain http.
    if (m_redirects == 5) {
        Fail(QStringLiteral("Too many redirects"));
        return;
    }
    // A signed-in page sent to a sign-in form: its session is gone, and the form is not the
    // page.
    if (m_signIn && IsSignInAddress(to)) {
        Fail(QLatin1String(SignInExpiredText));
        return;
    }
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && to.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        Fail(QStringLiteral("Insecure redirect"));
        return;
    }
    ++m_redirects;
    StartRequest(to);
}

bool THttpCli::ToHome(const QUrl &url) const
{
    return m_signIn && ServerKey(url, {}, {}) == ServerKey(m_signIn->Home, {}, {});
}

std::optional<QList<QByteArray>> THttpCli::SignInLines(const QUrl &url) const
{
    // Names this client sends itself, or that only it may send.
    static const char *const ours[] = {"accept-encoding", "if-modified-since", "if-none-match",
                                       "proxy-authorization"};
    QList<QByteArray> lines;
    QByteArray handCookie;
    qint64 size = 0;
    if (ToHome(url)) {
        for (const auto &[name, value] : m_signIn->Headers) {
            if (!RefusedHeader(QString::fromLatin1(name), QString::fromUtf8(value)).isEmpty())
                continue;
            const QByteArray lower = name.toLower();
            if (std::any_of(std::begin(ours), std::end(ours),
                            [&lower](const char *our) { return lower == our; }))
                continue;
            if (lower == "cookie") {
                // One Cookie line in all: a hand-copied one goes first.
                handCookie += (handCookie.isEmpty() ? "" : "; ") + value;
                continue;
            }
            lines.append(name + ": " + value);
            size += lines.last().size();
        }
    }
    QByteArray cookies = handCookie;
    if (m_signIn->CookiesFor) {
        const QByteArray kept = m_signIn->CookiesFor(url);
        if (!kept.isEmpty())
            cookies += (cookies.isEmpty() ? "" : "; ") + kept;
    }
    if (!cookies.isEmpty()) {
        lines.append("Cookie: " + cookies);
        size += lines.last().size();
    }
    if (size > MaxSignInHeaderSize)
        return std::nullopt;
    return lines;
}

QString THttpCli::SignInRefusal() const
{
    if (!m_signIn)
        return {};
    if (m_statusCode == 401 && m_authOffered)
        return QLatin1String(RefusedPasswordText);
    if (m_statusCode == 401 || m_statusCode == 403)
        return QLatin1String(SignInExpiredText);
    return {};
}

void THttpCli::ReleaseTransfer()
{
    if (!m_transfer)
        return;
    if (TCurlDriver *driver = TCurlDriver::Instance(false))
        driver->Release(m_transfer);
    m_transfer = nullptr;
}

QString CleanErrorText(const QString &text)
{
    QString clean = text.trimmed();
    while (clean.endsWith(QLatin1Char(':')))
        clean = clean.chopped(1).trimmed();
    return clean;
}

void THttpCli::Fail(const QString &reason)
{
    m_statusCode = 404;
    m_reasonPhrase = reason;
    EndRequest();
}

void THttpCli::EndRequest()
{
    // Not from inside the reply's signal: the handler of RequestDone may destroy us.
    QMetaObject::invokeMethod(this, &THttpCli::Finish, Qt::QueuedConnection);
}

void THttpCli::Finish()
{
    m_running = false;
    SetState(TState::Ready);
    Q_EMIT RequestDone(m_statusCode < 400);
}
