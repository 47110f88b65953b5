#include "check/HttpCli.h"

#include "check/Download.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>
#include <zlib.h>

namespace {

// The encodings this client asks for and decodes; others are kept as they came.
bool isDecodedEncoding(const QByteArray &encoding)
{
    return encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate";
}

QByteArray contentEncoding(const QNetworkReply &reply)
{
    return reply.rawHeader("Content-Encoding").trimmed().toLower();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The downloads are spread over network managers, each of which serves its requests on a
// thread of its own. That thread reads a response header a byte at a time and parses it in
// time that grows with its square, so a server sending a huge header (a megabyte, or ten
// thousand lines) holds it for seconds, and every other download of that manager with it. A
// request goes to a manager that serves no other request just then, preferably one that has
// served its server before, whose kept-alive connection it may reuse; the scheduler runs at most
// 30 checks at once, so that many managers are made at most.
class TManagerPool
{
public:
    // `server`: ServerKey of the request.
    QNetworkAccessManager *Acquire(const QString &server)
    {
        Q_ASSERT(QCoreApplication::instance());
        if (m_managers.empty()) {
            // Gone while the application object still exists: their threads close TLS
            // connections as they stop, which needs the application.
            qAddPostRoutine([] {
                Pool().m_managers.clear();
                Pool().m_servedBy.clear();
            });
        }
        std::vector<size_t> &served = m_servedBy[server];
        const auto leastBusy = [this](const auto &indexes) {
            return *std::min_element(indexes.begin(), indexes.end(), [this](size_t a, size_t b) {
                return m_managers.at(a).Running < m_managers.at(b).Running;
            });
        };
        std::optional<size_t> chosen;
        for (const size_t i : served) {
            if (!chosen && m_managers.at(i).Running == 0)
                chosen = i;
        }
        // Each manager keeps its own connections to a server: a server gets no more managers
        // than it may have connections at once.
        if (!chosen && served.size() < size_t(MaxConnectionsPerServer)) {
            for (size_t i = 0; i < m_managers.size() && !chosen; ++i) {
                if (m_managers.at(i).Running == 0)
                    chosen = i;
            }
            if (!chosen && m_managers.size() < MaxManagers) {
                m_managers.push_back({std::make_unique<QNetworkAccessManager>(), 0});
                chosen = m_managers.size() - 1;
            }
        }
        if (!chosen) {
            std::vector<size_t> all(m_managers.size());
            std::iota(all.begin(), all.end(), size_t(0));
            chosen = leastBusy(served.empty() ? all : served);
        }
        if (std::find(served.cbegin(), served.cend(), *chosen) == served.cend())
            served.push_back(*chosen);
        TEntry &entry = m_managers.at(*chosen);
        ++entry.Running;
        return entry.Manager.get();
    }

    void Release(QNetworkAccessManager *manager)
    {
        for (TEntry &entry : m_managers) {
            if (entry.Manager.get() == manager && entry.Running > 0)
                --entry.Running;
        }
    }

    void ClearConnections()
    {
        for (TEntry &entry : m_managers)
            entry.Manager->clearConnectionCache();
    }

    int Managers() const { return int(m_managers.size()); }

    static TManagerPool &Pool()
    {
        static TManagerPool pool;
        return pool;
    }

private:
    static constexpr size_t MaxManagers = 32;
    struct TEntry
    {
        std::unique_ptr<QNetworkAccessManager> Manager;
        int Running = 0;
    };

    std::vector<TEntry> m_managers;
    // The managers that have served each server, whose kept-alive connections it may reuse.
    QHash<QString, std::vector<size_t>> m_servedBy;
};
} // namespace

void ClearHttpConnections()
{
    TManagerPool::Pool().ClearConnections();
}

int HttpManagerCount()
{
    return TManagerPool::Pool().Managers();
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

void THttpCli::TReplyDeleter::operator()(QNetworkReply *reply) const
{
    reply->deleteLater();
}

THttpCli::THttpCli(QObject *parent)
    : QObject(parent)
{ }

THttpCli::~THttpCli()
{
    ReleaseReply();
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

QNetworkProxy THttpCli::ProxyFor(const QUrl &url) const
{
    if (!UsesProxy(url))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, m_proxyHost, ProxyPortNumber(m_proxyPort),
                         m_proxyUsername, m_proxyPassword);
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
    m_redirecting = false;
    QNetworkRequest request(url);
    // Redirects are followed here rather than by the manager, which mixes the header lines
    // of a redirect into those of the next answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // HTTP/2 has no reason phrases; the server's phrase is what a failed check shows.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Compressed bodies are decoded here, not by the network library: it decodes all that has
    // arrived before handing any of it on (a megabyte of gzip became a gigabyte in memory),
    // or, with its guard on, fails a highly compressed page of more than 10 MB as broken.
    // Naming the encodings ourselves turns its decoding off.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // Each request carries only the cookie it is given; nothing is kept between checks.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    const auto setLine = [&request](const char *name, const QString &value) {
        const QByteArray bytes = value.toLatin1();
        // A stored value (If-Modified-Since comes from a server or a list file) must not
        // add lines of its own to the request.
        if (bytes.isEmpty() || bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
            return;
        request.setRawHeader(name, bytes);
    };
    setLine("User-Agent", m_agent);
    setLine("Accept", m_accept);
    setLine("If-Modified-Since", m_ifModifiedSince);
    setLine("Cookie", m_cookie);

    m_manager = TManagerPool::Pool().Acquire(ServerOf(url));
    // The manager reads its proxy inside get(), for this request only: a manager that another
    // client shares is given that client's proxy before its own get().
    m_manager->setProxy(ProxyFor(url));
    m_reply.reset(m_manager->get(request));

    QNetworkReply *reply = m_reply.get();
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
        // The manager may report a connection made for another request to this one.
        if (!m_docBegun)
            SetState(TState::Connecting);
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] { SetState(TState::WaitingHeader); });
    connect(reply, &QNetworkReply::metaDataChanged, this, &THttpCli::OnMetaDataChanged);
    connect(reply, &QNetworkReply::readyRead, this, &THttpCli::ReadBody);
    connect(reply, &QNetworkReply::finished, this, &THttpCli::OnFinished);
}

void THttpCli::Abort()
{
    if (!m_reply || m_aborted)
        return;
    m_aborted = true;
    SetState(TState::Aborting);
    ReleaseReply();
    Fail(QLatin1String(AbortedReason));
}

void THttpCli::SetState(TState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT StateChange(state);
}

void THttpCli::OnMetaDataChanged()
{
    ReadHeader();
    m_redirecting = isRedirect(m_statusCode) && m_reply->hasRawHeader("Location");
    if (m_redirecting || m_docBegun)
        return; // a redirect's body is not the document
    m_docBegun = true;
    const QByteArray encoding = contentEncoding(*m_reply);
    if (isDecodedEncoding(encoding))
        m_decoder.reset(new TDecoder(encoding == "deflate"));
    SetState(TState::Receiving);
    Q_EMIT DocBegin();
}

void THttpCli::ReadHeader()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_statusCode = status.isValid() ? status.toInt() : 0;
    m_reasonPhrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // The length of compressed bytes says nothing of the document's.
    m_contentLength = known && !isDecodedEncoding(contentEncoding(*m_reply)) ? length : -1;
    m_rcvdHeader.clear();
    for (const auto &[name, value] : m_reply->rawHeaderPairs()) {
        // The manager joins repeated Set-Cookie lines with line breaks.
        for (const QByteArray &part : value.split('\n'))
            m_rcvdHeader.append(QString::fromLatin1(name) + QLatin1String(": ")
                                + QString::fromLatin1(part));
    }
}

void THttpCli::ReadBody()
{
    const qint64 available = m_reply->bytesAvailable();
    if (available <= 0)
        return;
    if (m_redirecting) {
        m_reply->skip(available);
        return;
    }
    const qsizetype old = m_document.size();
    if (m_decoder) {
        QString error;
        if (!m_decoder->Feed(m_reply->read(available), m_document, MaxDocumentSize, error)) {
            ReleaseReply();
            Fail(error);
            return;
        }
    } else {
        // Straight into the document: the body is held once.
        m_document.resize(old + available);
        const qint64 got = m_reply->read(m_document.data() + old, available);
        m_document.resize(old + qMax<qint64>(got, 0));
    }
    if (m_document.size() > MaxDocumentSize) {
        ReleaseReply();
        Fail(QLatin1String(TooLargeText));
        return;
    }
    if (m_document.size() > old)
        Q_EMIT DocData(m_document.size());
}

void THttpCli::OnFinished()
{
    ReadBody();
    if (!m_reply)
        return; // the body could not be decoded
    ReadHeader();
    if (m_reply->error() != QNetworkReply::NoError && m_statusCode < 400) {
        const QString error = CleanErrorText(m_reply->errorString());
        ReleaseReply();
        Fail(error);
        return;
    }
    if (!m_redirecting) {
        ReleaseReply();
        EndRequest();
        return;
    }
    const QUrl from = m_reply->url();
    const QUrl to = from.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
    ReleaseReply();
    // The same limits as the network library's own: 5 redirects, never down to plain http.
    if (m_redirects == 5) {
        Fail(QStringLiteral("Too many redirects"));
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

void THttpCli::ReleaseReply()
{
    if (!m_reply)
        return;
    disconnect(m_reply.get(), nullptr, this, nullptr);
    if (!m_reply->isFinished())
        m_reply->abort();
    m_reply.reset();
    TManagerPool::Pool().Release(m_manager);
    m_manager = nullptr;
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
