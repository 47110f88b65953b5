#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class TWebPage;

// How a page signs in to its site: the user's browser session (the cookies of one browser
// profile), request headers of its own, and HTTP authentication. Kept in the page's record
// (PageExtras::SignInText) as a small JSON document; header values and the password are kept
// protected (Protect.h), never in the clear. The cookies the site sets during the page's
// checks are the page's cookie jar (CookieJar.h), kept apart.

inline constexpr char SignInExpiredText[] =
        "The web page asked for a sign-in (the browser session may have expired)";
inline constexpr char RefusedPasswordText[] = "The web server refused the user name or password";

struct TSignInHeader
{
    QString Name;
    QString ProtectedValue; // Protect::ProtectText of the value

    bool operator==(const TSignInHeader &) const = default;
};

struct TSignIn
{
    // The browser profile whose session the page uses; an empty ProfileDir: none.
    QString ProfileBrowser; // "Firefox", "Chromium", "Google Chrome", "Brave", "Microsoft Edge"
    QString ProfileName; // the profile's own name
    QString ProfileDir; // the profile's folder, which holds its cookie database
    QList<TSignInHeader> Headers;
    QString User; // empty: no HTTP authentication
    QString ProtectedPassword; // Protect::ProtectText of the password
    bool SendOverPlainHttp = false; // the password may go over http://

    // A document this release cannot read (damaged, or from a later release), kept as it is
    // so that it is written back unchanged; the page's checks then fail rather than go
    // without the sign-in they had.
    QByteArray Unreadable;

    bool operator==(const TSignIn &) const = default;

    bool IsEmpty() const;
    bool UsesBrowser() const { return !ProfileDir.isEmpty(); }
    // "Firefox - default", as the bookmark import names profiles.
    QString ProfileCaption() const;

    // The header values and the password in the clear; an empty text for one that cannot be
    // opened (another user's or another computer's key). Never log or show them.
    QString HeaderValue(int index) const;
    QString Password() const;
    // Protects and sets them.
    void SetHeader(const QString &name, const QString &value);
    void SetPassword(const QString &password);
    // True when some protected value cannot be opened with this user's key: the record came
    // from another computer or user.
    bool HasForeignSecrets() const;
    // Drops the values that cannot be opened (header and password), keeping the rest.
    void DropForeignSecrets();

    static TSignIn Of(const TWebPage &page);
    // Writing an empty sign-in leaves the record's value empty, so that the record is
    // written byte for byte as before.
    void StoreIn(TWebPage &page) const;
    static TSignIn FromDocument(const QByteArray &document);
    QByteArray Document() const;
};

// Why a request header cannot be used (a name that is not a header name, a header the HTTP
// client sets itself, a line break in the value); empty when it can.
QString RefusedHeader(const QString &name, const QString &value);
