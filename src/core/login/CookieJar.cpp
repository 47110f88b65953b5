#include "login/CookieJar.h"

#include "model/Webpage.h"
#include "platform/Protect.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>

namespace {
constexpr char JarHead[] = "tavrel-jar:1:";

// This run of the program: the session cookies of a jar saved by another run are over.
const QByteArray &RunId()
{
    static const QByteArray id = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return id;
}

bool Expired(const QNetworkCookie &cookie, const QDateTime &now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

// Bytes that must never reach a request line.
bool Clean(const QByteArray &bytes)
{
    return std::none_of(bytes.begin(), bytes.end(),
                        [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
}

qsizetype Size(const QNetworkCookie &cookie)
{
    return cookie.toRawForm(QNetworkCookie::Full).size() + 1;
}
} // namespace

QList<QNetworkCookie> TCookieJar::Load(const QByteArray &stored)
{
    if (stored.isEmpty())
        return {};
    const std::optional<QByteArray> plain = Protect::UnprotectBytes(stored);
    if (!plain || !plain->startsWith(JarHead))
        return {};
    const QList<QByteArray> lines = plain->split('\n');
    const bool sameRun = lines.first().mid(qsizetype(sizeof(JarHead) - 1)) == RunId();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> cookies;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(lines[i]);
        if (parsed.size() != 1)
            continue;
        const QNetworkCookie &cookie = parsed.first();
        if (Expired(cookie, now) || (cookie.isSessionCookie() && !sameRun))
            continue;
        cookies.append(cookie);
    }
    return cookies;
}

QByteArray TCookieJar::Store(const QList<QNetworkCookie> &cookies)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray plain = JarHead + RunId();
    bool any = false;
    for (const QNetworkCookie &cookie : cookies) {
        if (Expired(cookie, now))
            continue;
        plain += '\n' + cookie.toRawForm(QNetworkCookie::Full);
        any = true;
    }
    return any ? Protect::ProtectBytes(plain) : QByteArray();
}

QList<QNetworkCookie> TCookieJar::Of(const TWebPage &page)
{
    return Load(page.ReservedText);
}

void TCookieJar::StoreIn(TWebPage &page, const QList<QNetworkCookie> &cookies)
{
    // Each protection differs (a new nonce): compare what the record holds, not its bytes.
    const QList<QNetworkCookie> held = Of(page);
    const auto same = [](const QList<QNetworkCookie> &a, const QList<QNetworkCookie> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const QNetworkCookie &x, const QNetworkCookie &y) {
                              return x.toRawForm(QNetworkCookie::Full)
                                      == y.toRawForm(QNetworkCookie::Full);
                          });
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> live = cookies;
    live.removeIf([&now](const QNetworkCookie &cookie) { return Expired(cookie, now); });
    if (same(held, live) && (live.isEmpty() || !page.ReservedText.isEmpty()))
        return;
    page.ReservedText = Store(live);
    page.RefreshItem();
}

void TCookieJar::Take(const QList<QByteArray> &setCookies, const QUrl &url)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray &line : setCookies) {
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(line)) {
            if (cookie.name().size() + cookie.value().size() > MaxCookieBytes
                || !Clean(cookie.name()) || !Clean(cookie.value()))
                continue;
            cookies.append(cookie);
        }
    }
    if (cookies.isEmpty())
        return;
    setCookiesFromUrl(cookies, url);
}

QByteArray TCookieJar::CookieLine(const QUrl &url) const
{
    QByteArray line;
    for (const QNetworkCookie &cookie : cookiesForUrl(url)) {
        // A value read from a browser's database may hold anything: never a line of its own.
        if (!Clean(cookie.name()) || !Clean(cookie.value()))
            continue;
        if (!line.isEmpty())
            line += "; ";
        line += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return line;
}

QList<QByteArray> TCookieJar::NamesFor(const QUrl &url) const
{
    QList<QByteArray> names;
    for (const QNetworkCookie &cookie : cookiesForUrl(url))
        names.append(cookie.name());
    return names;
}

void TCookieJar::Bound()
{
    QList<QNetworkCookie> cookies = allCookies();
    qsizetype total = 0;
    for (const QNetworkCookie &cookie : cookies)
        total += Size(cookie);
    if (total <= MaxBytes)
        return;
    // The jar keeps its cookies in the order they were last set.
    qsizetype drop = 0;
    while (total > MaxBytes && drop < cookies.size())
        total -= Size(cookies[drop++]);
    cookies.remove(0, drop);
    setAllCookies(cookies);
}
