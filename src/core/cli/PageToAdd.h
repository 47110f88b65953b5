#pragma once

#include "filter/FilterRules.h"
#include "login/SignIn.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class TPageList;
class TPrefs;
class TWebPage;

// A page that `tavrel --add` adds: made in the list file by the command line itself, or handed
// to the desktop program through the single-instance channel and added there.
struct TPageToAdd
{
    QString URL;
    QString Description;
    int Interval = 0; // minutes; 0: the preference for new pages
    QString StartText;
    QString StopText;
    TFilterRules Rules;
    // Its values already protected with this user's key, which the desktop program shares.
    TSignIn SignIn;
    // The page's scripts run before its rules; until WaitFor appears when it is not empty.
    bool Render = false;
    QString WaitFor;
    // The list file named on the command line; empty: the usual one. The desktop program adds
    // the page only when it keeps that list.
    QString ListFile;

    bool operator==(const TPageToAdd &) const = default;
};

// The longest address the add dialog's address box takes.
inline constexpr int MaxAddressLength = 1024;

// The request of the channel, one line; and back (nothing when it cannot be read).
QByteArray EncodeAddRequest(const TPageToAdd &page);
std::optional<TPageToAdd> DecodeAddRequest(const QByteArray &request);

// The page as the add dialog makes it before its first check: the description, the address
// (also the browser's), the interval, the start and stop texts, the rules and the sign-in.
std::unique_ptr<TWebPage> MakePage(const TPageToAdd &page);

// What the desktop program answers to the request: "ok " and the added page's line, or
// "refused " or "error " and why, one line.
QByteArray AddRequestAnswer(TPageList &pages, const TPrefs &prefs, const QByteArray &request);

// What the command line prints for a page it added: "ADDED", its description and address,
// tab-separated.
QString AddedPageLine(const TWebPage &page);
