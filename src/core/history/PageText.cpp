/*
 * Turns the stored bytes of a version into text to show. DecodeCharacters tries the declared
 * charset, then the one a meta tag names, then UTF-8 when the bytes are all valid UTF-8, then
 * Latin-1, which takes any bytes. DecodePage also masks control characters. PageText returns the
 * visible text through HtmlText, or the source with its line breaks made LF for input that is too
 * large, has no known tag or is nested past MaxNesting.
 */
#include "history/PageText.h"

#include "filter/HtmlTree.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUtf8StringView>

namespace {

QString MetaCharset(QByteArrayView bytes)
{
    // As browsers do: only the start of the document is looked at.
    static const QRegularExpression meta(
            QStringLiteral("<meta[^>]+charset\\s*=\\s*[\"']?([A-Za-z0-9_:.-]+)"),
            QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the pattern sees the first 2048 bytes as they
    // are, whatever their encoding.
    const QString head = QString::fromLatin1(bytes.first(qMin(bytes.size(), qsizetype(2048))));
    const QRegularExpressionMatch match = meta.match(head);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString Decode(QByteArrayView bytes, const QString &charset, bool *ok)
{
    *ok = false;
    if (charset.isEmpty())
        return {};
    // Stateless: a sequence cut off at the end counts as an error, not as held back.
    QStringDecoder decoder(charset.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    // A charset name the decoder does not know makes it invalid; ok stays false, so the caller
    // moves on to its next guess.
    if (!decoder.isValid())
        return {};
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

void ReplaceControls(QString &text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        // Tab, LF and CR stay; the other C0 controls and DEL become U+FFFD.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f)
            c = QChar(QChar::ReplacementCharacter);
    }
}

} // namespace

QString DecodeCharacters(QByteArrayView bytes, const QString &declaredCharset)
{
    bool ok = false;
    QString text = Decode(bytes, declaredCharset, &ok);
    if (!ok)
        text = Decode(bytes, MetaCharset(bytes), &ok);
    if (!ok && QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8()) {
        text = QString::fromUtf8(bytes);
        ok = true;
    }
    // Latin-1 comes last because it decodes every byte sequence.
    if (!ok)
        text = QString::fromLatin1(bytes);
    return text;
}

QString DecodePage(const QByteArray &bytes, const QString &declaredCharset)
{
    QString text = DecodeCharacters(bytes, declaredCharset);
    ReplaceControls(text);
    return text;
}

bool LooksLikeHtml(const QString &text)
{
    static const QRegularExpression tag(
            QStringLiteral("<(!doctype|html|head|body|div|p|br|span|a|table|tr|td|li|ul|ol|"
                           "h[1-6]|b|i|em|strong|img|script|style|section|article|nav|meta|"
                           "title|pre|form|input|label|header|footer|main)[\\s>/]"),
            QRegularExpression::CaseInsensitiveOption);
    // Only the first 64 KiB are searched, and a known tag name must be followed by white space,
    // '>' or '/': "<b>" counts, while "<abc>" and "x < y" do not.
    return tag.match(QStringView(text).left(64 * 1024)).hasMatch();
}

QString PageText(const QString &decoded)
{
    // A page nested deeper than any real one shows as its source rather than in part.
    if (decoded.size() > MaxParsedHtml || !LooksLikeHtml(decoded)
        || NestingCut(decoded, MaxNesting) >= 0) {
        QString text = decoded;
        // CRLF pairs are replaced first and lone CRs after, so that a CRLF becomes one LF rather
        // than two.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }
    return HtmlText(decoded);
}
