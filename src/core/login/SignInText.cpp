#include "login/SignInText.h"

#include "import/BrowserProfiles.h"
#include "login/SignIn.h"
#include "model/Webpage.h"
#include "platform/Protect.h"

#include <QFileInfo>

QString SignInSummary(const TSignIn &signIn)
{
    if (!signIn.Unreadable.isEmpty())
        return QStringLiteral("sign-in of a later release");
    QStringList parts;
    if (signIn.UsesBrowser())
        parts << QStringLiteral("signed in through ") + signIn.ProfileCaption();
    if (!signIn.Headers.isEmpty()) {
        QStringList names;
        for (const TSignInHeader &header : signIn.Headers)
            names << header.Name;
        parts << (names.size() == 1 ? QStringLiteral("header ") : QStringLiteral("headers "))
                        + names.join(QStringLiteral(", "));
    }
    if (!signIn.User.isEmpty())
        parts << QStringLiteral("HTTP authentication");
    return parts.join(QStringLiteral("; "));
}

void UseBrowserProfile(TSignIn &signIn, const TBrowserProfile &profile)
{
    signIn.ProfileBrowser = profile.Browser;
    signIn.ProfileName = profile.Name;
    signIn.ProfileDir = QFileInfo(profile.File).absolutePath();
}

bool DropForeignPageSecrets(TWebPage &page)
{
    bool dropped = false;
    TSignIn signIn = TSignIn::Of(page);
    if (signIn.HasForeignSecrets()) {
        signIn.DropForeignSecrets();
        signIn.StoreIn(page);
        dropped = true;
    }
    // The cookies the site set, kept protected as a whole.
    const QString jar = QString::fromLatin1(page.ReservedText);
    if (Protect::IsProtected(jar) && Protect::UnprotectText(jar).value_or(QString()).isEmpty()) {
        page.ReservedText.clear();
        dropped = true;
    }
    return dropped;
}

QString ForeignSecretsDroppedText(const QStringList &pages)
{
    return QStringLiteral("The sign-in passwords and header values of these pages were saved by "
                          "another user or on another computer and cannot be opened here, so "
                          "they were left out:\n\n")
            + pages.join(QLatin1Char('\n'))
            + QStringLiteral("\n\nEnter them again in each page's sign-in settings.");
}
