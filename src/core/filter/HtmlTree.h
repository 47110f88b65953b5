#pragma once

#include <QList>
#include <QString>

#include <vector>

// The HTML5 tree of a page (as a browser builds it, <tbody> and all) held as a libxml2
// document, so that XPath can run over it. The tree is never deeper than MaxNesting: the
// parser's time grows with the depth times the number of tags, so whatever lies deeper is
// left out.

struct _xmlDoc;
struct _xmlNode;

class THtmlTree
{
public:
    explicit THtmlTree(const QString &html);
    ~THtmlTree();
    THtmlTree(const THtmlTree &) = delete;
    THtmlTree &operator=(const THtmlTree &) = delete;

    _xmlDoc *Doc() const { return m_doc; }
    // Whether the page nests deeper than MaxNesting, so that its deepest part was left out.
    bool Cut() const { return m_cut; }
    // Takes `node` out of the tree; it is freed with the tree.
    void Remove(_xmlNode *node);
    // Whether `node` still hangs in the tree (it and none of its ancestors was removed).
    bool InTree(const _xmlNode *node) const;

private:
    _xmlDoc *m_doc = nullptr;
    bool m_cut = false;
    std::vector<_xmlNode *> m_removed;
};

// The visible text of the nodes, one after the other: no script, style, template or
// noscript contents, no comments, one line per block element (and per node), white space
// collapsed. The change history shows the same text.
QString VisibleText(const QList<const _xmlNode *> &nodes);

// The nodes as HTML source, one after the other, a line break between two: elements as a
// browser writes them, a text or an attribute as its text.
QString HtmlSource(const QList<const _xmlNode *> &nodes);

// Where the text of `html` first nests deeper than `bound` elements (as an HTML parser would
// nest them), or -1 when it never does.
qsizetype NestingCut(const QString &html, int bound);

// libxml2 set up once, before any thread uses it.
void InitXml();
