#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

class TWebPage;

// The cookies that a site sets during a page's checks, kept for the page's next checks so that
// a site that rotates its session cookie keeps working. Only a page with a sign-in keeps one.
// Kept in the page's record (TWebPage::ReservedText) protected with the user's key (Protect.h),
// never in the clear. Which cookies a request carries follows the cookie rules (domain, path,
// Secure, expiry) as QNetworkCookieJar applies them.
class TCookieJar : public QNetworkCookieJar
{
public:
    // The most the jar holds, counted as the cookies' own text; the oldest go first.
    static constexpr qsizetype MaxBytes = 64 * 1024;
    // A larger cookie (name and value) is not kept at all, as browsers do.
    static constexpr qsizetype MaxCookieBytes = 4096;

    using QNetworkCookieJar::QNetworkCookieJar;

    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;

    // The jar of the page's record; empty when it has none or it cannot be opened (another
    // user's key, a damaged value). Session cookies last as long as this run of the program:
    // a jar saved by an earlier run has none.
    static QList<QNetworkCookie> Load(const QByteArray &stored);
    // The protected form of `cookies` for the record (expired ones left out); empty for none.
    static QByteArray Store(const QList<QNetworkCookie> &cookies);
    // The jar as TWebPage::ReservedText holds it; an empty list for none.
    static QList<QNetworkCookie> Of(const TWebPage &page);
    // Writes `cookies` into the page's record; leaves it alone when they are the ones it holds.
    static void StoreIn(TWebPage &page, const QList<QNetworkCookie> &cookies);

    // The Set-Cookie values of an answer from `url`, by the cookie rules (a cookie larger than
    // MaxCookieBytes, or with a line break or NUL in it, is left out).
    void Take(const QList<QByteArray> &setCookies, const QUrl &url);
    // The value of the Cookie line for a request to `url` ("a=1; b=2"); empty for none. A
    // cookie with a line break or NUL in it is left out.
    QByteArray CookieLine(const QUrl &url) const;
    // The names of the cookies a request to `url` carries.
    QList<QByteArray> NamesFor(const QUrl &url) const;

    // Keeps the jar within MaxBytes, dropping the oldest cookies first.
    void Bound();
};
