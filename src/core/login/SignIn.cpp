#include "login/SignIn.h"

#include "model/PageExtras.h"
#include "model/Webpage.h"
#include "platform/Protect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int SignInVersion = 1;

QString Opened(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    return Protect::UnprotectText(stored).value_or(QString());
}

bool Foreign(const QString &stored)
{
    return !stored.isEmpty() && Opened(stored).isEmpty();
}
} // namespace

bool TSignIn::IsEmpty() const
{
    return ProfileDir.isEmpty() && Headers.isEmpty() && User.isEmpty()
            && ProtectedPassword.isEmpty() && !SendOverPlainHttp && Unreadable.isEmpty();
}

QString TSignIn::ProfileCaption() const
{
    return ProfileBrowser + QStringLiteral(" - ") + ProfileName;
}

QString TSignIn::HeaderValue(int index) const
{
    if (index < 0 || index >= Headers.size())
        return {};
    return Opened(Headers[index].ProtectedValue);
}

QString TSignIn::Password() const
{
    return Opened(ProtectedPassword);
}

void TSignIn::SetHeader(const QString &name, const QString &value)
{
    Headers.append({name, Protect::ProtectText(value)});
}

void TSignIn::SetPassword(const QString &password)
{
    ProtectedPassword = Protect::ProtectText(password);
}

bool TSignIn::HasForeignSecrets() const
{
    if (Foreign(ProtectedPassword))
        return true;
    for (const TSignInHeader &header : Headers) {
        if (Foreign(header.ProtectedValue))
            return true;
    }
    return false;
}

void TSignIn::DropForeignSecrets()
{
    if (Foreign(ProtectedPassword))
        ProtectedPassword.clear();
    Headers.removeIf([](const TSignInHeader &header) { return Foreign(header.ProtectedValue); });
}

TSignIn TSignIn::Of(const TWebPage &page)
{
    return FromDocument(page.ReservedTexts[PageExtras::SignInText]);
}

void TSignIn::StoreIn(TWebPage &page) const
{
    QByteArray &stored = page.ReservedTexts[PageExtras::SignInText];
    const QByteArray document = Document();
    if (stored == document)
        return;
    stored = document;
    // The cookies the site set belong to the sign-in: without one, none are sent any more.
    if (IsEmpty())
        page.ReservedText.clear();
    page.RefreshItem();
}

TSignIn TSignIn::FromDocument(const QByteArray &document)
{
    TSignIn signIn;
    if (document.isEmpty())
        return signIn;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QLatin1String("v"));
    if (error.error != QJsonParseError::NoError || !json.isObject() || !version.isDouble()
        || version.toInteger(0) != SignInVersion) {
        signIn.Unreadable = document;
        return signIn;
    }
    const QJsonObject profile = object.value(QLatin1String("profile")).toObject();
    signIn.ProfileBrowser = profile.value(QLatin1String("browser")).toString();
    signIn.ProfileName = profile.value(QLatin1String("name")).toString();
    signIn.ProfileDir = profile.value(QLatin1String("dir")).toString();
    const QJsonArray headers = object.value(QLatin1String("headers")).toArray();
    for (const QJsonValue &value : headers) {
        const QJsonObject header = value.toObject();
        signIn.Headers.append({header.value(QLatin1String("name")).toString(),
                               header.value(QLatin1String("value")).toString()});
    }
    signIn.User = object.value(QLatin1String("user")).toString();
    signIn.ProtectedPassword = object.value(QLatin1String("password")).toString();
    signIn.SendOverPlainHttp = object.value(QLatin1String("plain")).toBool();
    return signIn;
}

QByteArray TSignIn::Document() const
{
    if (!Unreadable.isEmpty())
        return Unreadable;
    if (IsEmpty())
        return {};
    QJsonObject object;
    object.insert(QLatin1String("v"), SignInVersion);
    if (!ProfileDir.isEmpty()) {
        QJsonObject profile;
        profile.insert(QLatin1String("browser"), ProfileBrowser);
        profile.insert(QLatin1String("name"), ProfileName);
        profile.insert(QLatin1String("dir"), ProfileDir);
        object.insert(QLatin1String("profile"), profile);
    }
    if (!Headers.isEmpty()) {
        QJsonArray headers;
        for (const TSignInHeader &header : Headers) {
            QJsonObject entry;
            entry.insert(QLatin1String("name"), header.Name);
            entry.insert(QLatin1String("value"), header.ProtectedValue);
            headers.append(entry);
        }
        object.insert(QLatin1String("headers"), headers);
    }
    if (!User.isEmpty())
        object.insert(QLatin1String("user"), User);
    if (!ProtectedPassword.isEmpty())
        object.insert(QLatin1String("password"), ProtectedPassword);
    if (SendOverPlainHttp)
        object.insert(QLatin1String("plain"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString RefusedHeader(const QString &name, const QString &value)
{
    static const char *const owned[] = {"host", "content-length", "transfer-encoding",
                                        "connection"};
    if (name.isEmpty())
        return QStringLiteral("A header needs a name.");
    for (const QChar c : name) {
        // A token of RFC 9110: visible ASCII without separators.
        const ushort u = c.unicode();
        if (u <= 0x20 || u >= 0x7f || QStringLiteral("\"(),/:;<=>?@[\\]{}").contains(c))
            return QStringLiteral("\"%1\" is not a header name.").arg(name);
    }
    for (const char *own : owned) {
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Tavrel sets the %1 header itself.").arg(name);
    }
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))
        || value.contains(QChar(0)))
        return QStringLiteral("The value of the %1 header holds a line break.").arg(name);
    return {};
}
