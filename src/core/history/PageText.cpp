#include "history/PageText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUtf8StringView>
#include <algorithm>
#include <gumbo.h>
#include <iterator>

namespace {

QString MetaCharset(const QByteArray &bytes)
{
    // As browsers do: only the start of the document is looked at.
    static const QRegularExpression meta(
            QStringLiteral("<meta[^>]+charset\\s*=\\s*[\"']?([A-Za-z0-9_:.-]+)"),
            QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(bytes.left(2048));
    const QRegularExpressionMatch match = meta.match(head);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString Decode(const QByteArray &bytes, const QString &charset, bool *ok)
{
    *ok = false;
    if (charset.isEmpty())
        return {};
    // Stateless: a sequence cut off at the end counts as an error, not as held back.
    QStringDecoder decoder(charset.toLatin1().constData(), QStringDecoder::Flag::Stateless);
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
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f)
            c = QChar(QChar::ReplacementCharacter);
    }
}

bool IsBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
        return true;
    default:
        return false;
    }
}

bool IsHidden(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
        return true;
    default:
        return false;
    }
}

// Collects the visible text, a line at a time.
class TTextCollector
{
public:
    QString Result() &&
    {
        EndLine();
        return std::move(m_text);
    }

    void Walk(const GumboNode *root)
    {
        // Iterative, so that deeply nested pages cannot exhaust the stack.
        struct Frame
        {
            const GumboNode *Node;
            unsigned Next;
        };
        std::vector<Frame> stack{{root, 0}};
        Enter(root);
        while (!stack.empty()) {
            Frame &top = stack.back();
            const GumboNode *node = top.Node;
            if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) {
                stack.pop_back();
                continue;
            }
            const GumboVector &children = node->type == GUMBO_NODE_DOCUMENT
                    ? node->v.document.children
                    : node->v.element.children;
            const bool hidden = node->type == GUMBO_NODE_ELEMENT && IsHidden(node->v.element.tag);
            if (hidden || top.Next >= children.length) {
                Leave(node);
                stack.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children.data[top.Next++]);
            if (Enter(child))
                stack.push_back({child, 0});
        }
    }

private:
    // False when the node has no children to walk.
    bool Enter(const GumboNode *node)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            AddText(QString::fromUtf8(node->v.text.text));
            return false;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            if (node->type == GUMBO_NODE_TEMPLATE)
                return false;
            if (IsBlock(node->v.element.tag))
                EndLine();
            if (node->v.element.tag == GUMBO_TAG_PRE)
                ++m_pre;
            if (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH)
                m_space = true;
            return true;
        case GUMBO_NODE_DOCUMENT:
            return true;
        default: // comments
            return false;
        }
    }

    void Leave(const GumboNode *node)
    {
        if (node->type != GUMBO_NODE_ELEMENT)
            return;
        if (node->v.element.tag == GUMBO_TAG_PRE)
            --m_pre;
        if (IsBlock(node->v.element.tag))
            EndLine();
    }

    void AddText(const QString &text)
    {
        const QChar *c = text.constData();
        const QChar *const end = c + text.size();
        while (c < end) {
            if (*c == QLatin1Char('\n') && m_pre > 0) {
                EndLine();
                ++c;
            } else if (c->isSpace()) {
                m_space = true;
                ++c;
            } else {
                // A run of visible characters goes in at once.
                const QChar *const run = c;
                while (c < end && !c->isSpace())
                    ++c;
                if (m_space && !m_line.isEmpty())
                    m_line += QLatin1Char(' ');
                m_space = false;
                m_line.append(run, c - run);
            }
        }
    }

    void EndLine()
    {
        if (!m_line.isEmpty()) {
            if (!m_text.isEmpty())
                m_text += QLatin1Char('\n');
            m_text += m_line;
            m_line.resize(0);
        }
        m_space = false;
    }

    QString m_text; // the lines ended so far
    QString m_line;
    bool m_space = false;
    int m_pre = 0;
};

// An estimate of how deep the page's elements nest: the parser's time grows with the depth
// times the number of tags, so a page nested deeper than any real one is shown as its source.
int NestingEstimate(const QString &html)
{
    static constexpr QLatin1StringView selfClosing[] = {
            QLatin1StringView("area"),  QLatin1StringView("base"),   QLatin1StringView("br"),
            QLatin1StringView("col"),   QLatin1StringView("dd"),     QLatin1StringView("dt"),
            QLatin1StringView("embed"), QLatin1StringView("hr"),     QLatin1StringView("img"),
            QLatin1StringView("input"), QLatin1StringView("li"),     QLatin1StringView("link"),
            QLatin1StringView("meta"),  QLatin1StringView("option"), QLatin1StringView("p"),
            QLatin1StringView("param"), QLatin1StringView("source"), QLatin1StringView("td"),
            QLatin1StringView("th"),    QLatin1StringView("tr"),     QLatin1StringView("track"),
            QLatin1StringView("wbr")};
    int depth = 0;
    int deepest = 0;
    const qsizetype size = html.size();
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < size;
         i = html.indexOf(QLatin1Char('<'), i + 1)) {
        const bool closing = html.at(i + 1) == QLatin1Char('/');
        qsizetype j = i + (closing ? 2 : 1);
        const qsizetype start = j;
        while (j < size && j - start < 10 && html.at(j).isLetterOrNumber())
            ++j;
        if (j == start)
            continue;
        const QStringView name = QStringView(html).mid(start, j - start);
        if (std::any_of(std::begin(selfClosing), std::end(selfClosing),
                        [name](QLatin1StringView tag) {
                            return name.compare(tag, Qt::CaseInsensitive) == 0;
                        }))
            continue;
        const qsizetype end = html.indexOf(QLatin1Char('>'), j);
        if (end > 0 && html.at(end - 1) == QLatin1Char('/'))
            continue;
        depth = closing ? qMax(0, depth - 1) : depth + 1;
        deepest = qMax(deepest, depth);
    }
    return deepest;
}

} // namespace

QString DecodePage(const QByteArray &bytes, const QString &declaredCharset)
{
    bool ok = false;
    QString text = Decode(bytes, declaredCharset, &ok);
    if (!ok)
        text = Decode(bytes, MetaCharset(bytes), &ok);
    if (!ok && QUtf8StringView(bytes).isValidUtf8()) {
        text = QString::fromUtf8(bytes);
        ok = true;
    }
    if (!ok)
        text = QString::fromLatin1(bytes);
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
    return tag.match(QStringView(text).left(64 * 1024)).hasMatch();
}

QString PageText(const QString &decoded)
{
    if (decoded.size() > MaxParsedHtml || !LooksLikeHtml(decoded)
        || NestingEstimate(decoded) > MaxNesting) {
        QString text = decoded;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }
    const QByteArray utf8 = decoded.toUtf8();
    GumboOutput *output =
            gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    TTextCollector collector;
    collector.Walk(output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return std::move(collector).Result();
}
