#pragma once

#include <QString>
#include <QStringList>

class TWebPage;
struct TBrowserProfile;
struct TSignIn;

// What a page's sign-in is, in a few words, for the places that show a page's record (the
// list printed by --list, the list's tooltips): the profile, the names of the headers, whether
// a user name is set. Never a cookie, a header value or a password.
QString SignInSummary(const TSignIn &signIn);

// Makes the page use the session of `profile`, kept by its folder (which holds the cookies).
void UseBrowserProfile(TSignIn &signIn, const TBrowserProfile &profile);

// Drops from an imported page what this user's key cannot open: the sign-in's header values
// and password, and the cookies the site set. True when something was dropped.
bool DropForeignPageSecrets(TWebPage &page);

// The one message after an import that dropped the secrets of `pages` (their descriptions).
QString ForeignSecretsDroppedText(const QStringList &pages);

// Said where a list is exported or imported: protected values travel protected.
inline constexpr char ExportedSecretsNote[] =
        "Sign-in passwords and header values are exported protected: they work only for this "
        "user on this computer.";
inline constexpr char ImportedSecretsNote[] =
        "Sign-in passwords and header values exported by another user or on another computer "
        "cannot be opened here and are left out.";
