#include "model/PageFilter.h"

#include "model/PageExtras.h"
#include "model/PageTags.h"
#include "model/Webpage.h"

#include <QRegularExpression>

bool TPageFilter::SetText(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words = text.toCaseFolded().split(space, Qt::SkipEmptyParts);
    words.removeDuplicates();
    m_text = text;
    if (words == m_words)
        return false;
    m_words = words;
    return true;
}

bool TPageFilter::SetTag(const QString &tag)
{
    const QString folded = tag.simplified().toCaseFolded();
    if (folded == m_foldedTag)
        return false;
    m_tag = tag.simplified();
    m_foldedTag = folded;
    return true;
}

bool TPageFilter::Accepts(const TWebPage &page) const
{
    if (!IsActive())
        return true;
    const TEntry &entry = entryOf(page);
    if (!m_foldedTag.isEmpty() && !entry.FoldedTags.contains(m_foldedTag))
        return false;
    for (const QString &word : m_words)
        if (!entry.Text.contains(word))
            return false;
    return true;
}

void TPageFilter::Prune(int pageCount)
{
    if (m_entries.size() > 2 * qsizetype(pageCount) + 64)
        m_entries.clear();
}

const TPageFilter::TEntry &TPageFilter::entryOf(const TWebPage &page) const
{
    const QByteArray &tags = page.ReservedTexts[PageExtras::TagsText];
    TEntry &entry = m_entries[&page];
    if (!entry.Text.isEmpty() && entry.Description == page.Description && entry.URL == page.URL
        && entry.Tags == tags)
        return entry;
    entry.Description = page.Description;
    entry.URL = page.URL;
    entry.Tags = tags;
    entry.FoldedTags = PageTags::Tags(page);
    for (QString &tag : entry.FoldedTags)
        tag = tag.toCaseFolded();
    // A word never runs from one value into the next.
    entry.Text = page.Description.toCaseFolded() + QLatin1Char('\n') + page.URL.toCaseFolded()
            + QLatin1Char('\n') + entry.FoldedTags.join(QLatin1Char('\n'));
    return entry;
}
