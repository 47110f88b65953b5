/*
 * Parses HTML with Gumbo into a per-thread arena and either walks that tree directly for a page's
 * visible text or copies it into a libxml2 document that XPath can query. Elements carry their
 * Gumbo tag and a removal flag packed into the node's psvi pointer, so selections can hide nodes
 * and restore them without changing the tree. THtmlTreeCache keeps the last parsed tree, found by
 * length and hash, and hands it out through leases that hold the entry's mutex and clear removal
 * marks when they end. TTextCollector turns nodes into lines of visible text, and TSourceWriter
 * turns them back into HTML source.
 */
#include "filter/HtmlTree.h"

#include "common/Hash64.h"
#include "filter/ParseArena.h"
#include "history/PageText.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <gumbo.h>
#include <iterator>
#include <libxml/HTMLtree.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>
#include <mutex>

namespace {

// A block element ends the current line both where it opens and where it closes; BR is here so it
// breaks the line with no content.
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

// A hidden element adds no visible text and its children are not walked; the source writer does
// not use this.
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

// Each element keeps its parser tag in the node's spare pointer, so that the text walk
// needs no name look-up; a removed node is marked there too, so that the tree itself is never
// changed and can serve another selection.
constexpr uintptr_t RemovedMark = uintptr_t(1) << 20;
// The bits below RemovedMark hold the tag plus one, so zero, as on nodes never given a tag such as
// text nodes, reads as no tag; each tag plus one must stay below RemovedMark.
constexpr uintptr_t TagBits = RemovedMark - 1;

void SetTag(xmlNode *node, GumboTag tag)
{
    // Replaces the whole pointer, removal mark included, so it is only used while building, before
    // any node can be marked.
    node->psvi = reinterpret_cast<void *>(uintptr_t(tag) + 1);
}

// Whether the node is an xmlNode proper: attributes and documents are other structs, whose
// psvi lies elsewhere (an attribute's is past the end of an xmlNode's).
bool HasMarks(const xmlNode *node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return true;
    default:
        return false;
    }
}

GumboTag TagOf(const xmlNode *node)
{
    // Nodes of other kinds read as untagged and never removed; SetRemoved must not be called on
    // them.
    if (!HasMarks(node))
        return GUMBO_TAG_UNKNOWN;
    const auto value = reinterpret_cast<uintptr_t>(node->psvi) & TagBits;
    return value == 0 ? GUMBO_TAG_UNKNOWN : GumboTag(value - 1);
}

bool IsRemoved(const xmlNode *node)
{
    if (!HasMarks(node))
        return false;
    return (reinterpret_cast<uintptr_t>(node->psvi) & RemovedMark) != 0;
}

void SetRemoved(xmlNode *node, bool removed)
{
    const auto value = reinterpret_cast<uintptr_t>(node->psvi);
    node->psvi = reinterpret_cast<void *>(removed ? value | RemovedMark : value & ~RemovedMark);
}

// Unknown tags take the name from the source text with brackets and attributes stripped and
// lower-cased, so "<My-Widget id=1>" becomes "my-widget"; in SVG the mixed-case spelling Gumbo
// knows is used, or the name as written.
QByteArray ElementName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QByteArray(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    QByteArray name(piece.data, qsizetype(piece.length));
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        if (const char *svg = gumbo_normalize_svg_tagname(&piece))
            return QByteArray(svg);
        return name;
    }
    return name.toLower();
}

// Builds the libxml2 counterpart of a parsed document, without recursion.
void Build(xmlDoc *doc, const GumboNode *root)
{
    struct Frame
    {
        const GumboNode *Node;
        xmlNode *Parent;
        unsigned Next;
    };
    // The document is cast to a node to serve as the first parent. Each frame holds a Gumbo node,
    // the libxml2 node its children go under, and the index of its next child.
    std::vector<Frame> stack{{root, reinterpret_cast<xmlNode *>(doc), 0}};
    while (!stack.empty()) {
        // `top` points into the vector and is not used after push_back, which may move the frames.
        Frame &top = stack.back();
        const GumboVector &children = top.Node->type == GUMBO_NODE_DOCUMENT
                ? top.Node->v.document.children
                : top.Node->v.element.children;
        if (top.Next >= children.length) {
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children.data[top.Next++]);
        xmlNode *parent = top.Parent;
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            xmlAddChild(parent, xmlNewDocText(doc, BAD_CAST child->v.text.text));
            break;
        case GUMBO_NODE_COMMENT:
            xmlAddChild(parent, xmlNewDocComment(doc, BAD_CAST child->v.text.text));
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement &element = child->v.element;
            const QByteArray name = ElementName(element);
            // Elements get no namespace, SVG and MathML included; the text and source walks go by
            // the tag set just below instead of by name.
            xmlNode *node = xmlNewDocNode(doc, nullptr, BAD_CAST name.constData(), nullptr);
            SetTag(node, element.tag);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto *attribute =
                        static_cast<const GumboAttribute *>(element.attributes.data[i]);
                xmlNewProp(node, BAD_CAST attribute->name, BAD_CAST attribute->value);
            }
            xmlAddChild(parent, node);
            stack.push_back({child, node, 0});
            break;
        }
        default:
            break;
        }
    }
}

// Visits a subtree in document order: enter(node) says whether to go into its children,
// leave(node) follows them. Iterative, over the tree's own links, so that deep nesting cannot
// exhaust the stack.
template<typename Enter, typename Leave>
void VisitTree(const xmlNode *root, Enter enter, Leave leave)
{
    const xmlNode *node = root;
    while (true) {
        // leave is also called for nodes whose enter returned false, text nodes included, so each
        // Leave must skip what its Enter skipped; "<p>a</p>" gives enter(p), enter(text),
        // leave(text), leave(p).
        if (enter(node) && node->children) {
            node = node->children;
            continue;
        }
        leave(node);
        // Up through every ancestor whose last child this was.
        while (node != root && !node->next) {
            node = node->parent;
            leave(node);
        }
        // The root's own siblings are never visited; a root without children is entered and left
        // once.
        if (node == root)
            break;
        node = node->next;
    }
}

// Collects the visible text, a line at a time.
class TTextCollector
{
public:
    // Ends any unfinished line first; the && form uses the collector up in taking its text.
    QString Result() &&
    {
        EndLine();
        return std::move(m_text);
    }

    void Walk(const xmlNode *root)
    {
        // An attribute yields only its value text, as a line of its own.
        if (root->type == XML_ATTRIBUTE_NODE) {
            AddText(root->children ? root->children->content : nullptr);
            EndLine();
            return;
        }
        VisitTree(
                root, [this](const xmlNode *n) { return Enter(n); },
                [this](const xmlNode *n) { Leave(n); });
        // Each walked node ends its own line, so text from two nodes in one list never runs
        // together.
        EndLine();
    }

    // The same walk over the parser's own tree, for the text of a whole page, which needs no
    // copy of the tree.
    void Walk(const GumboNode *root)
    {
        struct Frame
        {
            const GumboNode *Node;
            unsigned Next;
        };
        std::vector<Frame> stack;
        // Only nodes whose Enter returned true are pushed, so LeaveElement runs once for each
        // entered element and the PRE count stays balanced; the document node has no tag and is
        // not left.
        if (Enter(root))
            stack.push_back({root, 0});
        while (!stack.empty()) {
            Frame &top = stack.back();
            const GumboVector &children = top.Node->type == GUMBO_NODE_DOCUMENT
                    ? top.Node->v.document.children
                    : top.Node->v.element.children;
            if (top.Next >= children.length) {
                if (top.Node->type != GUMBO_NODE_DOCUMENT)
                    LeaveElement(top.Node->v.element.tag);
                stack.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children.data[top.Next++]);
            if (Enter(child))
                stack.push_back({child, 0});
        }
        EndLine();
    }

private:
    // False when the node's children are not walked.
    bool Enter(const xmlNode *node)
    {
        // A removed node hides its whole subtree from the text.
        if (IsRemoved(node))
            return false;
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            AddText(node->content);
            return false;
        case XML_ELEMENT_NODE:
            return EnterElement(TagOf(node));
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return true;
        default: // comments
            return false;
        }
    }

    bool Enter(const GumboNode *node)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            AddText(BAD_CAST node->v.text.text);
            return false;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return EnterElement(node->v.element.tag);
        case GUMBO_NODE_DOCUMENT:
            return true;
        default: // comments
            return false;
        }
    }

    bool EnterElement(GumboTag tag)
    {
        if (IsHidden(tag))
            return false;
        if (IsBlock(tag))
            EndLine();
        if (tag == GUMBO_TAG_PRE)
            ++m_pre;
        // A cell opens with a pending space, so "<tr><td>1</td><td>2</td></tr>" gives "1 2"; at
        // the start of a line the space is dropped.
        if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)
            m_space = true;
        return true;
    }

    void Leave(const xmlNode *node)
    {
        // Hidden and removed elements were never entered, so they are not left either.
        if (node->type == XML_ELEMENT_NODE && !IsHidden(TagOf(node)) && !IsRemoved(node))
            LeaveElement(TagOf(node));
    }

    void LeaveElement(GumboTag tag)
    {
        if (tag == GUMBO_TAG_PRE)
            --m_pre;
        if (IsBlock(tag))
            EndLine();
    }

    // Inside PRE a newline ends the line, but other whitespace still collapses and empty lines are
    // dropped, so "a\n\n  b" there gives "a\nb"; outside PRE "a \n b" gives "a b".
    void AddText(const xmlChar *utf8)
    {
        if (!utf8)
            return;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8));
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
                // A pending space is written only between words on one line, so no line starts
                // with a space.
                if (m_space && !m_line.isEmpty())
                    m_line += QLatin1Char(' ');
                m_space = false;
                m_line.append(run, c - run);
            }
        }
    }

    // Empty lines are never written, and the pending space goes with the line, so no line ends
    // with a space.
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
    // m_line is the line being built, m_space records whitespace since its last word, and m_pre
    // counts open PRE elements.
    QString m_line;
    bool m_space = false;
    int m_pre = 0;
};

// Void elements are written with no end tag and their children are not walked.
bool IsVoid(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Elements whose text is written as it stands.
bool IsRawText(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

// Escapes as HTML serialisation does: & always, in attributes only the double quote, in text only
// < and >. Text `a<b & "c"` gives `a&lt;b &amp; "c"`; attribute value `a<"b"` gives
// `a<&quot;b&quot;`.
void AppendEscaped(QByteArray &out, const xmlChar *text, bool attribute)
{
    if (!text)
        return;
    for (const xmlChar *c = text; *c; ++c) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += '"';
            break;
        case '<':
            if (attribute)
                out += '<';
            else
                out += "&lt;";
            break;
        case '>':
            if (attribute)
                out += '>';
            else
                out += "&gt;";
            break;
        // The UTF-8 bytes C2 A0 are the no-break space, written as &nbsp;; reading c[1] stays in
        // the string, which after C2 holds at worst its terminating zero.
        case 0xc2:
            if (c[1] == 0xa0) {
                out += "&nbsp;";
                ++c;
                break;
            }
            [[fallthrough]];
        default:
            out += char(*c);
        }
    }
}

// Writes a node as HTML, the way a browser serialises its tree.
class TSourceWriter
{
public:
    void Write(const xmlNode *root)
    {
        VisitTree(
                root, [this](const xmlNode *n) { return Enter(n); },
                [this](const xmlNode *n) { Leave(n); });
    }
    QByteArray Out;

private:
    bool Enter(const xmlNode *node)
    {
        if (IsRemoved(node))
            return false;
        switch (node->type) {
        case XML_ELEMENT_NODE: {
            Out += '<';
            Out += reinterpret_cast<const char *>(node->name);
            for (const xmlAttr *attribute = node->properties; attribute;
                 attribute = attribute->next) {
                Out += ' ';
                Out += reinterpret_cast<const char *>(attribute->name);
                Out += "=\"";
                if (attribute->children)
                    AppendEscaped(Out, attribute->children->content, true);
                Out += '"';
            }
            Out += '>';
            // Returning false for a void element skips its children, and Leave writes no end tag
            // for it.
            return !IsVoid(TagOf(node));
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Text under a raw text element goes out unescaped, so script and style come back as
            // they were read.
            if (node->parent && node->parent->type == XML_ELEMENT_NODE
                && IsRawText(TagOf(node->parent)))
                Out += reinterpret_cast<const char *>(node->content);
            else
                AppendEscaped(Out, node->content, false);
            return false;
        case XML_COMMENT_NODE:
            Out += "<!--";
            Out += reinterpret_cast<const char *>(node->content);
            Out += "-->";
            return false;
        case XML_ATTRIBUTE_NODE:
            // An attribute alone is its value.
            if (node->children)
                Out += reinterpret_cast<const char *>(node->children->content);
            return false;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return true;
        default:
            return false;
        }
    }

    void Leave(const xmlNode *node)
    {
        // Removed elements were skipped on entry and have no start tag to close.
        if (node->type != XML_ELEMENT_NODE || IsVoid(TagOf(node)) || IsRemoved(node))
            return;
        Out += "</";
        Out += reinterpret_cast<const char *>(node->name);
        Out += '>';
    }
};

bool NameIs(QStringView name, QLatin1StringView tag)
{
    return name.compare(tag, Qt::CaseInsensitive) == 0;
}

template<size_t N>
bool NameIn(QStringView name, const QLatin1StringView (&tags)[N])
{
    return std::any_of(std::begin(tags), std::end(tags),
                       [name](QLatin1StringView tag) { return NameIs(name, tag); });
}

} // namespace

// xmlInitParser runs once for the whole process, whichever thread first gets here.
void InitXml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

namespace {
// Parses the HTML, as deep as MaxNesting, into the calling thread's arena and hands the
// document node to `use`; the parser's tree is gone when this returns. Says whether the page
// was cut.
template<typename Use>
bool ParseHtml(const QString &html, Use use)
{
    // A page nested deeper than MaxNesting is cut at the start tag that first goes past it; the
    // rest is not parsed at all.
    const qsizetype cut = NestingCut(html, MaxNesting);
    const QByteArray utf8 = (cut >= 0 ? QStringView(html).left(cut) : QStringView(html)).toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    // Each recorded parse error copies the parser's stack of open elements: unbounded, that
    // alone takes seconds on a page of a few thousand stray tags.
    options.max_errors = 0;
    // Nothing of the tree is freed singly: it goes with the arena, at once.
    TParseArena &arena = TParseArena::OfThread();
    options.allocator = [](void *data, size_t size) {
        return static_cast<TParseArena *>(data)->Allocate(size);
    };
    options.deallocator = [](void *, void *) {
    };
    options.userdata = &arena;
    // The arena is reset when this returns or unwinds, so `use` must be done with every Gumbo
    // pointer before it returns; Gumbo's own destroy call is never made.
    const std::unique_ptr<TParseArena, void (*)(TParseArena *)> release(
            &arena, [](TParseArena *used) { used->Reset(); });
    const GumboOutput *output =
            gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    use(output->document);
    return cut >= 0;
}
} // namespace

THtmlTree::THtmlTree(const QString &html)
{
    InitXml();
    m_doc = htmlNewDocNoDtD(nullptr, nullptr);
    // Names are shared, and the text is written back as UTF-8 rather than as references.
    m_doc->dict = xmlDictCreate();
    m_doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    // Build runs inside the callback because the Gumbo tree lasts only while ParseHtml runs; m_cut
    // records whether the page was cut.
    m_cut = ParseHtml(html, [this](const GumboNode *document) { Build(m_doc, document); });
    // Puts the elements in document order once, so that sorting a node set is quick.
    xmlXPathOrderDocElems(m_doc);
}

THtmlTree::~THtmlTree()
{
    xmlFreeDoc(m_doc);
}

void THtmlTree::Remove(xmlNode *node)
{
    // Attributes, namespaces and documents have no room for the mark; an already removed node is
    // skipped, so m_removed holds each node at most once.
    if (node->type == XML_ATTRIBUTE_NODE || node->type == XML_NAMESPACE_DECL
        || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE
        || IsRemoved(node))
        return;
    // The node stays linked; the walks stop at it, which hides its descendants without marking
    // them.
    SetRemoved(node, true);
    m_removed.push_back(node);
}

void THtmlTree::Restore()
{
    for (xmlNode *node : m_removed)
        SetRemoved(node, false);
    m_removed.clear();
}

bool THtmlTree::InTree(const xmlNode *node) const
{
    // A node is in the tree unless it or an ancestor is removed; an attribute carries no mark, so
    // its element decides.
    for (; node; node = node->parent)
        if (IsRemoved(node))
            return false;
    return true;
}

struct THtmlTreeCache::TEntry
{
    TEntry(const QString &html, quint64 hash)
        : Size(html.size())
        , Hash(hash)
        , Tree(html)
    { }
    const qsizetype Size;
    const quint64 Hash;
    THtmlTree Tree;
    // Held for the whole life of a lease, so one caller at a time marks nodes in this tree.
    std::mutex Use;
};

// m_lock locks m_entry->Use, so m_entry must come before m_lock in the class's declaration order,
// which sets the order of initialisation.
THtmlTreeCache::TLease::TLease(std::shared_ptr<TEntry> entry)
    : m_entry(std::move(entry))
    , m_lock(m_entry->Use)
{ }

THtmlTreeCache::TLease::~TLease()
{
    // Runs before the lock member is released, so the removal marks are gone before another lease
    // gets the tree; a lease with no entry restores nothing.
    if (m_entry)
        m_entry->Tree.Restore();
}

THtmlTree &THtmlTreeCache::TLease::Tree() const
{
    return m_entry->Tree;
}

THtmlTreeCache::TLease THtmlTreeCache::Lease(const QString &html)
{
    // The hash covers the UTF-16 bytes of the text, two per character; the length is compared too.
    const quint64 hash = Hash64(QByteArrayView(reinterpret_cast<const char *>(html.constData()),
                                               html.size() * qsizetype(sizeof(QChar))));
    std::shared_ptr<TEntry> entry;
    {
        const std::lock_guard lock(m_mutex);
        // One tree is kept; a different html replaces it, and the old entry lives on only while
        // leases still hold it.
        if (m_entry && m_entry->Size == html.size() && m_entry->Hash == hash)
            entry = m_entry;
    }
    if (!entry) {
        // Parsed outside the lock: a lease on the kept tree goes on meanwhile.
        entry = std::make_shared<TEntry>(html, hash);
        ++m_parses;
        const std::lock_guard lock(m_mutex);
        m_entry = entry;
    }
    // The entry's lock is taken in the lease, outside m_mutex, so waiting on a leased tree holds
    // up no other Lease call.
    return TLease(std::move(entry));
}

QString VisibleText(const QList<const xmlNode *> &nodes)
{
    TTextCollector collector;
    for (const xmlNode *node : nodes)
        collector.Walk(node);
    return std::move(collector).Result();
}

// Walks Gumbo's tree directly, without the libxml2 copy, after the same nesting cut.
QString HtmlText(const QString &html)
{
    TTextCollector collector;
    ParseHtml(html, [&collector](const GumboNode *document) { collector.Walk(document); });
    return std::move(collector).Result();
}

QString HtmlSource(const QList<const xmlNode *> &nodes)
{
    TSourceWriter writer;
    for (const xmlNode *node : nodes) {
        if (node != nodes.first())
            writer.Out += '\n';
        const bool text = node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
        // A text node alone is written unescaped, unlike text inside an element.
        if (text && node->content)
            writer.Out += reinterpret_cast<const char *>(node->content); // a text alone is its text
        else
            writer.Write(node);
    }
    return QString::fromUtf8(writer.Out);
}

// Scans tags without parsing, counting open elements, and returns the index of the '<' of the
// first start tag that takes the depth past `bound`, or -1. With bound 2, "<div><div><div>" gives
// 10. End tags lower the depth, never below zero, whatever they close.
qsizetype NestingCut(const QString &html, int bound)
{
    // Elements that never hold others, or that the next of their kind closes.
    static constexpr QLatin1StringView leaves[] = {
            QLatin1StringView("area"),  QLatin1StringView("base"),   QLatin1StringView("br"),
            QLatin1StringView("col"),   QLatin1StringView("dd"),     QLatin1StringView("dt"),
            QLatin1StringView("embed"), QLatin1StringView("hr"),     QLatin1StringView("img"),
            QLatin1StringView("input"), QLatin1StringView("li"),     QLatin1StringView("link"),
            QLatin1StringView("meta"),  QLatin1StringView("option"), QLatin1StringView("p"),
            QLatin1StringView("param"), QLatin1StringView("source"), QLatin1StringView("td"),
            QLatin1StringView("th"),    QLatin1StringView("tr"),     QLatin1StringView("track"),
            QLatin1StringView("wbr")};
    // Their contents are text, whatever tags they seem to hold.
    static constexpr QLatin1StringView rawText[] = {
            QLatin1StringView("script"), QLatin1StringView("style"), QLatin1StringView("textarea"),
            QLatin1StringView("title"), QLatin1StringView("xmp")};
    int depth = 0;
    int foreign = 0; // inside <svg> or <math>, where "/>" does close an element
    const qsizetype size = html.size();
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < size;
         i = html.indexOf(QLatin1Char('<'), i + 1)) {
        if (QStringView(html).mid(i, 4) == QLatin1StringView("<!--")) {
            const qsizetype end = html.indexOf(QLatin1StringView("-->"), i + 4);
            // An unterminated comment stops the scan with no cut.
            if (end < 0)
                break;
            i = end + 2;
            continue;
        }
        const bool closing = html.at(i + 1) == QLatin1Char('/');
        qsizetype j = i + (closing ? 2 : 1);
        const qsizetype start = j;
        // Only letters and digits, ten at most, make the name, so "<my-widget>" counts as "my",
        // and "<!DOCTYPE" or "< p" are no tag.
        while (j < size && j - start < 10 && html.at(j).isLetterOrNumber())
            ++j;
        if (j == start)
            continue;
        const QStringView name = QStringView(html).mid(start, j - start);
        if (NameIn(name, leaves))
            continue;
        const bool isForeign =
                NameIs(name, QLatin1StringView("svg")) || NameIs(name, QLatin1StringView("math"));
        if (closing) {
            depth = qMax(0, depth - 1);
            if (isForeign)
                foreign = qMax(0, foreign - 1);
            continue;
        }
        const qsizetype end = html.indexOf(QLatin1Char('>'), j);
        // A missing '>' gives -1, so `end > 0` guards the look-back and rules out the raw text
        // skip below.
        const bool selfClosed = end > 0 && html.at(end - 1) == QLatin1Char('/');
        // Inside SVG or MathML, and for <svg/> or <math/> themselves, a self-closed tag opens
        // nothing and is not counted.
        if (selfClosed && (foreign > 0 || isForeign))
            continue;
        if (++depth > bound)
            return i;
        if (isForeign)
            ++foreign;
        if (end > 0 && foreign == 0 && NameIn(name, rawText)) {
            // Skips to the end tag.
            const qsizetype close =
                    html.indexOf(QLatin1String("</") + name.toString(), end, Qt::CaseInsensitive);
            // Raw text that is never closed stops the scan with no cut.
            if (close < 0)
                break;
            // One before the end tag, so the loop's next search finds its '<' and the end tag
            // lowers the depth.
            i = close - 1;
        }
    }
    return -1;
}
