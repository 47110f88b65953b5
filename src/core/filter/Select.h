#pragma once

#include <QByteArray>
#include <QString>

// Choosing the part of a document that a page compares: a CSS selector or an XPath 1.0
// expression over the HTML5 tree of the page, or a jq filter over a JSON page.

enum class TSelectKind {
    WholeDocument,
    Css,
    XPath,
};

struct TSelection
{
    bool Ok = false;
    QString ErrorText; // when not Ok: why ("Nothing on the page matches the selector div.price")
    // The matched nodes in document order, one after the other, after the removed elements
    // were cut out: as their source, or as their visible text (one line per block, white
    // space collapsed, the same text the change history shows).
    QString Content;
};

class THtmlTreeCache;

// Parses `html` (a document or a fragment), selects by `kind`, cuts out the elements that
// `removeCss` selects (empty: none) and gives the source, or the visible text when `asText`.
// With a cache, the tree of the same page is parsed once for all selections.
TSelection SelectHtml(const QString &html, TSelectKind kind, const QString &expression,
                      const QString &removeCss, bool asText, THtmlTreeCache *cache = nullptr);

// The results of a jq filter over a JSON document, one per line.
TSelection SelectJson(const QByteArray &json, const QString &filter);

// The XPath 1.0 expression a CSS selector stands for, or an empty string and `error`
// ("This selector is not supported: ...") when it is outside the supported set.
QString CssToXPath(const QString &css, QString *error);

// Why an XPath expression or a jq filter cannot be used; empty when it can.
QString XPathError(const QString &expression);
QString JqError(const QString &filter);
