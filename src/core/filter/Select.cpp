#include "filter/Select.h"

#include "filter/HtmlTree.h"
#include "history/PageText.h"

#include <QList>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <memory>
#include <optional>

namespace {

// The work one evaluation may do (nodes visited, roughly): far above what any selector
// needs on a 16 MB page, far below a minute of CPU.
constexpr unsigned long MaxXPathOperations = 200'000'000;

// Collects the first error of a libxml2 call instead of letting it reach standard error.
// The handlers are per thread in libxml2, and the previous ones come back afterwards. (An
// XPath context's own handler would get the error without its message.)
class TQuietErrors
{
public:
    TQuietErrors()
        : m_structured(xmlStructuredError)
        , m_structuredContext(xmlStructuredErrorContext)
        , m_generic(xmlGenericError)
        , m_genericContext(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &TQuietErrors::OnError);
        xmlSetGenericErrorFunc(this, &TQuietErrors::OnGeneric);
    }
    ~TQuietErrors()
    {
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
    }
    TQuietErrors(const TQuietErrors &) = delete;
    TQuietErrors &operator=(const TQuietErrors &) = delete;

    const QString &Text() const { return m_text; }

    static void OnError(void *self, xmlError *error)
    {
        auto *quiet = static_cast<TQuietErrors *>(self);
        if (!quiet->m_text.isEmpty() || !error)
            return;
        QString text = QString::fromUtf8(error->message).trimmed();
        if (error->domain == XML_FROM_XPATH && error->str1)
            text += QStringLiteral(" at character %1").arg(error->int1 + 1);
        quiet->m_text = text.isEmpty() ? QStringLiteral("unknown error") : text;
    }
    static void OnGeneric(void *, const char *, ...) { }

private:
    xmlStructuredErrorFunc m_structured;
    void *m_structuredContext;
    xmlGenericErrorFunc m_generic;
    void *m_genericContext;
    QString m_text;
};

struct TXPathFree
{
    void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
    void operator()(xmlXPathCompExpr *expression) const { xmlXPathFreeCompExpr(expression); }
    void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};
template<typename T>
using TXPathPtr = std::unique_ptr<T, TXPathFree>;

// An XPath result, or why there is none.
struct TEvaluated
{
    TXPathPtr<xmlXPathObject> Result;
    QString Error;
};

TEvaluated Evaluate(xmlDoc *doc, const QString &expression)
{
    TEvaluated evaluated;
    TQuietErrors quiet;
    const TXPathPtr<xmlXPathContext> context(xmlXPathNewContext(doc));
    if (!context) {
        evaluated.Error = QStringLiteral("out of memory");
        return evaluated;
    }
    context->opLimit = MaxXPathOperations;
    const QByteArray utf8 = expression.toUtf8();
    const TXPathPtr<xmlXPathCompExpr> compiled(
            xmlXPathCtxtCompile(context.get(), BAD_CAST utf8.constData()));
    if (compiled) {
        context->node = reinterpret_cast<xmlNode *>(doc);
        evaluated.Result.reset(xmlXPathCompiledEval(compiled.get(), context.get()));
    }
    if (!evaluated.Result)
        evaluated.Error =
                quiet.Text().isEmpty() ? QStringLiteral("Invalid expression") : quiet.Text();
    return evaluated;
}

bool Matched(const xmlXPathObject *result)
{
    return result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr > 0;
}

// The nodes of the page that a result holds. Namespace nodes are left out: they are copies that
// the result owns and frees with it, and they hold no text or markup of the page.
QList<xmlNode *> Nodes(const xmlXPathObject *result)
{
    QList<xmlNode *> nodes;
    if (!Matched(result))
        return nodes;
    const xmlNodeSet *set = result->nodesetval;
    nodes.reserve(set->nodeNr);
    for (int i = 0; i < set->nodeNr; ++i)
        if (set->nodeTab[i]->type != XML_NAMESPACE_DECL)
            nodes.append(set->nodeTab[i]);
    return nodes;
}

// What a number, string or boolean result reads as.
QString ValueText(xmlXPathObject *result)
{
    xmlChar *text = xmlXPathCastToString(result);
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(text));
    xmlFree(text);
    return value;
}

TSelection Failed(const QString &why)
{
    TSelection selection;
    selection.ErrorText = why;
    return selection;
}

// Long selectors are shortened in the error text.
QString Shown(const QString &expression)
{
    const QString simple = expression.simplified();
    return simple.size() > 80 ? simple.left(77) + QStringLiteral("...") : simple;
}

// What libxml2 would take in deep recursion is refused before it starts.
constexpr qsizetype MaxExpressionLength = 4096;
constexpr int MaxExpressionNesting = 100;

QString ExpressionLimit(const QString &expression)
{
    if (expression.size() > MaxExpressionLength)
        return QStringLiteral("it is longer than %1 characters").arg(MaxExpressionLength);
    // libxml2 would read up to it and take the rest for nothing.
    if (expression.contains(QChar(0)))
        return QStringLiteral("it holds a NUL character");
    int depth = 0;
    QChar quote;
    for (const QChar c : expression) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            if (++depth > MaxExpressionNesting)
                return QStringLiteral("it is nested more than %1 deep").arg(MaxExpressionNesting);
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --depth;
        }
    }
    return {};
}

bool LooksLikeJson(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        return c == QLatin1Char('{') || c == QLatin1Char('[');
    }
    return false;
}

} // namespace

TSelection SelectHtml(const QString &html, TSelectKind kind, const QString &expression,
                      const QString &removeCss, bool asText, THtmlTreeCache *cache)
{
    if (kind == TSelectKind::WholeDocument && removeCss.isEmpty()) {
        TSelection whole;
        whole.Ok = true;
        // The same text as the change history shows, to the character.
        whole.Content = asText ? PageText(html) : html;
        return whole;
    }
    if (html.size() > MaxParsedHtml)
        return Failed(QStringLiteral("The page is larger than %1 MB, too large to select from")
                              .arg(MaxParsedHtml / (1024 * 1024)));
    if (!LooksLikeHtml(html) || LooksLikeJson(html))
        return Failed(QStringLiteral("The page is not HTML, so nothing on it can be selected"));

    QString regionPath;
    if (kind == TSelectKind::Css) {
        QString error;
        regionPath = CssToXPath(expression, &error);
        if (regionPath.isEmpty())
            return Failed(error);
    } else if (kind == TSelectKind::XPath) {
        if (expression.trimmed().isEmpty())
            return Failed(QStringLiteral("The XPath expression is empty"));
        const QString why = XPathError(expression);
        if (!why.isEmpty())
            return Failed(QStringLiteral("This expression is not valid: %1").arg(why));
        regionPath = expression;
    }
    QString removePath;
    if (!removeCss.isEmpty()) {
        QString error;
        removePath = CssToXPath(removeCss, &error);
        if (removePath.isEmpty())
            return Failed(error);
    }

    std::optional<THtmlTreeCache::TLease> lease;
    std::optional<THtmlTree> parsed;
    if (cache)
        lease.emplace(cache->Lease(html));
    else
        parsed.emplace(html);
    THtmlTree &tree = cache ? lease->Tree() : *parsed;
    QList<const xmlNode *> region;
    TSelection selection;
    if (regionPath.isEmpty()) {
        region.append(reinterpret_cast<const xmlNode *>(tree.Doc()));
    } else {
        const TEvaluated evaluated = Evaluate(tree.Doc(), regionPath);
        if (!evaluated.Result)
            return Failed(QStringLiteral("This expression is not valid: %1").arg(evaluated.Error));
        if (evaluated.Result->type != XPATH_NODESET) {
            selection.Ok = true;
            selection.Content = ValueText(evaluated.Result.get());
            return selection;
        }
        if (!Matched(evaluated.Result.get()))
            return Failed(kind == TSelectKind::Css
                                  ? QStringLiteral("Nothing on the page matches the selector %1")
                                            .arg(Shown(expression))
                                  : QStringLiteral("Nothing on the page matches the expression %1")
                                            .arg(Shown(expression)));
        for (const xmlNode *node : Nodes(evaluated.Result.get()))
            region.append(node);
    }
    if (!removePath.isEmpty()) {
        const TEvaluated removed = Evaluate(tree.Doc(), removePath);
        if (!removed.Result)
            return Failed(QStringLiteral("This expression is not valid: %1").arg(removed.Error));
        for (xmlNode *node : Nodes(removed.Result.get()))
            tree.Remove(node);
        // What lay inside a removed element is gone with it.
        region.removeIf([&tree](const xmlNode *node) { return !tree.InTree(node); });
    }
    selection.Ok = true;
    selection.Content = asText ? VisibleText(region) : HtmlSource(region);
    return selection;
}

QString XPathError(const QString &expression)
{
    if (expression.trimmed().isEmpty())
        return QStringLiteral("The XPath expression is empty");
    const QString limit = ExpressionLimit(expression);
    if (!limit.isEmpty())
        return limit;
    // Evaluated once over a tiny page, so that unknown functions and variables show too.
    const THtmlTree tree(QStringLiteral("<p>"));
    const TEvaluated evaluated = Evaluate(tree.Doc(), expression);
    return evaluated.Result ? QString() : evaluated.Error;
}
