#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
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
    // Takes `node` out of what VisibleText and HtmlSource see. The tree's links stay as they
    // are, so that Restore can give the whole tree back for another selection.
    void Remove(_xmlNode *node);
    void Restore();
    // Whether `node` is still seen (it and none of its ancestors was removed).
    bool InTree(const _xmlNode *node) const;

private:
    _xmlDoc *m_doc = nullptr;
    bool m_cut = false;
    std::vector<_xmlNode *> m_removed;
};

// The tree of the last page asked for, kept for the next selection on the same page, so that
// a selector typed key by key costs the selection only. One page at a time; thread-safe.
class THtmlTreeCache
{
    struct TEntry;

public:
    // The tree of a page, for the holder alone until it goes; the nodes it removed come back
    // then.
    class TLease
    {
    public:
        explicit TLease(std::shared_ptr<TEntry> entry);
        TLease(TLease &&) = default;
        ~TLease();
        THtmlTree &Tree() const;

    private:
        std::shared_ptr<TEntry> m_entry;
        std::unique_lock<std::mutex> m_lock;
    };

    // The tree of `html`: the kept one when it is of the same text, else a new one, kept
    // instead.
    TLease Lease(const QString &html);
    // How many pages it parsed.
    int Parses() const { return m_parses.load(); }

private:
    std::mutex m_mutex; // guards m_entry
    std::shared_ptr<TEntry> m_entry;
    std::atomic<int> m_parses = 0;
};

// The visible text of the nodes, one after the other: no script, style, template or
// noscript contents, no comments, one line per block element (and per node), white space
// collapsed. The change history shows the same text.
QString VisibleText(const QList<const _xmlNode *> &nodes);

// The visible text of a whole page, as VisibleText gives it of the page's tree, without
// building the tree.
QString HtmlText(const QString &html);

// The nodes as HTML source, one after the other, a line break between two: elements as a
// browser writes them, a text or an attribute as its text.
QString HtmlSource(const QList<const _xmlNode *> &nodes);

// Where the text of `html` first nests deeper than `bound` elements (as an HTML parser would
// nest them), or -1 when it never does.
qsizetype NestingCut(const QString &html, int bound);

// libxml2 set up once, before any thread uses it.
void InitXml();
