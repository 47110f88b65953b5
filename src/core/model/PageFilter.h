#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class TWebPage;

// Which pages the list shows: those whose description, address or tags contain every typed
// word, ignoring case, and that carry the chosen tag when one is chosen. The lower-cased text
// of each page is kept between keystrokes and made again only when the page's description,
// address or tags differ from what it was made of.
class TPageFilter
{
public:
    // The words typed, separated by white space. False when they are the same words as before.
    bool SetText(const QString &text);
    // One tag (ignoring case), or none. False when it is the one chosen before.
    bool SetTag(const QString &tag);
    const QString &Text() const { return m_text; }
    const QString &Tag() const { return m_tag; }
    // Some page may be hidden.
    bool IsActive() const { return !m_words.isEmpty() || !m_foldedTag.isEmpty(); }
    // The last change can only have hidden pages (a word grew or was added, a tag was chosen
    // where there was none): a page it hid before stays hidden.
    bool OnlyNarrowed() const { return m_onlyNarrowed; }
    bool Accepts(const TWebPage &page) const;
    // Makes the page's text ahead of the words that will need it.
    void Prepare(const TWebPage &page) const { entryOf(page); }
    // Lets go of what is kept of pages that left the list, once it holds far more pages than
    // the list.
    void Prune(int pageCount);

private:
    struct TEntry
    {
        // What the text was made of: a page's values are compared with these before use.
        QString Description;
        QString URL;
        QByteArray Tags;
        QString Text; // description, address and tags, case-folded, one a line
        QStringList FoldedTags;
    };
    const TEntry &entryOf(const TWebPage &page) const;

    QString m_text;
    QStringList m_words; // case-folded
    QString m_tag;
    QString m_foldedTag;
    bool m_onlyNarrowed = false;
    mutable QHash<const TWebPage *, TEntry> m_entries;
};
