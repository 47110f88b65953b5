#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class TCookieJar;
class TWebPage;
struct THttpSignIn;

// What the requests of a page's check carry for its sign-in, gathered before the check
// downloads (the browser's cookies are read in the background). Holds secrets in the clear:
// keep it only for the check's time, and never log or show it.
struct TSignInMaterial
{
    // A failure that ends the check before any request (the profile is gone, its cookie
    // database cannot be read, the secret service refused); empty when the check can go on.
    QString Error;
    // The cookies that may go with the page's requests: the browser's first, then the page's
    // own jar for the names the browser does not have. Which of them a request carries is
    // decided by the cookie rules for each address (redirects included).
    QList<QNetworkCookie> Cookies;
    QList<QPair<QByteArray, QByteArray>> Headers; // name, value; to the page's own server
    QString User; // empty: no HTTP authentication
    QString Password;
    bool SendOverPlainHttp = false;

    bool IsEmpty() const
    {
        return Error.isEmpty() && Cookies.isEmpty() && Headers.isEmpty() && User.isEmpty();
    }
};

// Why a page's sign-in cannot be used as it is stored; the check fails with it.
inline constexpr char UnreadableSignInText[] =
        "The sign-in settings of this page cannot be read by this release of Tavrel";
inline constexpr char ForeignSignInText[] =
        "The password or header values of this page were saved by another user or on another "
        "computer; enter them again";

// True when the page has a sign-in of any kind or a cookie jar: its checks gather first.
bool UsesSignIn(const TWebPage &page);

// Gathers the page's sign-in. `done` runs on `context`'s thread, from its event loop, unless
// `context` is gone by then; never from inside this call.
void GatherSignIn(const TWebPage &page, QObject *context,
                  std::function<void(TSignInMaterial)> done);

// The sign-in of one download of a page: what its client sends (THttpSignIn, for
// THttpCli::SetSignIn) and the page's cookie jar, which the site's answers fill and which goes
// back into the page's record at the end.
class TRequestSignIn
{
public:
    TRequestSignIn(const TWebPage &page, const TSignInMaterial &material);
    ~TRequestSignIn();
    TRequestSignIn(const TRequestSignIn &) = delete;
    TRequestSignIn &operator=(const TRequestSignIn &) = delete;

    const std::shared_ptr<const THttpSignIn> &Request() const { return m_request; }
    // Writes the jar into the page's record (unchanged when it holds the same cookies).
    void StoreJar(TWebPage &page) const;

private:
    std::shared_ptr<TCookieJar> m_jar; // the page's own, as the record keeps it
    std::shared_ptr<const THttpSignIn> m_request;
};
