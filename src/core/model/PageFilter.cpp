#include "model/PageFilter.h"

#include "model/PageExtras.h"
#include "model/PageTags.h"
#include "model/Webpage.h"

#include <QRegularExpression>
#include <algorithm>

bool TPageFilter::SetText(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words = text.toCaseFolded().split(space, Qt::SkipEmptyParts);
    words.removeDuplicates();
    m_text = text;
    if (words == m_words)
        return false;
    // A page that holds each new word holds every old word that is part of one of them.
    m_onlyNarrowed = std::all_of(m_words.cbegin(), m_words.cend(), [&](const QString &old) {
        return std::any_of(words.cbegin(), words.cend(),
                           [&](const QString &word) { return word.contains(old); });
    });
    m_words = words;
    return true;
}

bool TPageFilter::SetTag(const QString &tag)
{
    const QString folded = tag.simplified().toCaseFolded();
    if (folded == m_foldedTag)
        return false;
    m_onlyNarrowed = m_foldedTag.isEmpty();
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
    m_entries.reserve(pageCount);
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
    entry.FoldedTags.clear();
    if (!tags.isEmpty())
        for (const QString &tag : PageTags::Tags(page))
            entry.FoldedTags.append(tag.toCaseFolded());
    // A word never runs from one value into the next.
    QString text;
    text.reserve(page.Description.size() + page.URL.size() + 2 + tags.size());
    text.append(page.Description).append(QLatin1Char('\n')).append(page.URL);
    entry.Text = std::move(text).toCaseFolded();
    for (const QString &tag : std::as_const(entry.FoldedTags))
        entry.Text.append(QLatin1Char('\n')).append(tag);
    return entry;
}
