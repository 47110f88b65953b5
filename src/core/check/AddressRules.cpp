#include "check/AddressRules.h"

#include "history/PageText.h"
#include "model/Webpage.h"

#include <QChar>

#include <algorithm>

namespace {
// The host of an http or https address: between "://" and the path, without the user
// information and the port.
QString HostOf(const QString &url)
{
    const qsizetype begin = url.indexOf(QLatin1String("://")) + 3;
    qsizetype end = begin;
    while (end < url.size() && !QStringView(u"/?#\\").contains(url.at(end)))
        ++end;
    QString host = url.mid(begin, end - begin);
    host.remove(0, host.lastIndexOf(QLatin1Char('@')) + 1);
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && !host.mid(colon).contains(QLatin1Char(']')))
        host.truncate(colon);
    return host;
}
} // namespace

std::optional<QString> ValidateURL(const QString &address, bool autoValidate, const TAsk &ask)
{
    QString url = address;
    auto question = [autoValidate, &ask](const QString &text) {
        if (autoValidate)
            return MsgResult::Yes;
        return ask(TMessage{text, {}, MsgIcon::Question, MsgButtons::YesNoCancel});
    };
    auto refuse = [&ask](const QString &text) {
        ask(TMessage{text, {}, MsgIcon::Error, MsgButtons::Ok, false});
        return std::nullopt;
    };
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("ftp://")))
        return refuse(QStringLiteral("Tavrel cannot monitor FTP sites."));
    if (!lower.startsWith(QLatin1String("http://"))
        && !lower.startsWith(QLatin1String("https://"))) {
        switch (question(
                QStringLiteral("The address does not start with 'http://'\nAdd 'http://' to "
                               "the beginning and continue?\n\nFrom:\t")
                + url + QStringLiteral("\nTo:\thttp://") + url)) {
        case MsgResult::Yes:
            url.prepend(QLatin1String("http://"));
            break;
        case MsgResult::No:
            break;
        default:
            return std::nullopt;
        }
    }
    // Such an address would only fail at every check with "Host ... not found".
    if (StartsWithWebScheme(url)) {
        const QString host = HostOf(url);
        const bool blank =
                std::any_of(host.cbegin(), host.cend(), [](QChar c) { return c.isSpace(); });
        if (host.isEmpty() || blank)
            return refuse((host.isEmpty() ? QStringLiteral("The address has no host name:\n\n")
                                          : QStringLiteral("The host name in the address contains "
                                                           "a blank:\n\n"))
                          + url);
    }
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        switch (question(QStringLiteral("The URL contains a bookmark which will cause an error - "
                                        "remove it and continue?\n\nFrom:\t")
                         + url + QStringLiteral("\nTo:\t") + url.left(hash))) {
        case MsgResult::Yes:
            url.truncate(hash);
            break;
        case MsgResult::No:
            break;
        default:
            return std::nullopt;
        }
    }
    return url;
}

namespace {

char16_t Unit(char c)
{
    return uchar(c);
}

char16_t Unit(QChar c)
{
    return c.unicode();
}

// Scans for `pattern` (lower case) from `from`, each character matching as written or
// upper-cased; a mismatch restarts the match after the mismatching character. The index after
// the match, or -1.
template<typename Text>
qsizetype FindTag(const Text &document, QByteArrayView pattern, qsizetype from)
{
    qsizetype matched = 0;
    for (qsizetype i = from; i < document.size(); ++i) {
        const char16_t c = Unit(document[i]);
        const uchar p = uchar(pattern[matched]);
        if (c == p || c == QChar::toUpper(p)) {
            if (++matched == pattern.size())
                return i + 1;
        } else {
            matched = 0;
        }
    }
    return -1;
}

} // namespace

bool ContainsFrameset(QByteArrayView document)
{
    return FindTag(document, "<frameset", 0) >= 0;
}

QString FindPageTitle(QByteArrayView document, const QString &declaredCharset)
{
    // Read as the page's text is, so that a title in the page's own charset comes out right.
    const QString text = DecodeCharacters(document, declaredCharset);
    const qsizetype begin = FindTag(text, "<title>", 0);
    if (begin < 0)
        return {};
    const qsizetype afterEnd = FindTag(text, "</title>", begin);
    if (afterEnd < 0)
        return {};
    QString title;
    for (qsizetype i = begin; i < afterEnd - 8; ++i)
        if (text.at(i).unicode() >= 32)
            title += text.at(i);
    // Cut as a description is, never between the halves of a surrogate pair.
    return TWebPage::CutDescription(title);
}

bool StartsWithWebScheme(const QString &text)
{
    const QString scheme = text.left(8).toLower();
    return scheme.startsWith(QLatin1String("http://"))
            || scheme.startsWith(QLatin1String("https://"));
}
