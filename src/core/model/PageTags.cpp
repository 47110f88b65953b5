/*
 * Keeps a page's tags as one comma-separated text in its record. Tags() parses that text, and
 * SetTags() cleans a list and joins it back. Collect() merges the tags of many pages, ignoring
 * case, into one sorted list.
 */
#include "model/PageTags.h"

#include "model/PageExtras.h"
#include "model/Webpage.h"

#include <QCollator>
#include <QSet>
#include <algorithm>

namespace PageTags {

namespace {
// Commas become spaces and simplified() trims and collapses inner whitespace; the first spelling
// of a repeat wins: {"News", " news ", "a,b"} gives {"News", "a b"}.
QStringList cleaned(const QStringList &tags)
{
    QStringList result;
    for (const QString &tag : tags) {
        QString text = tag;
        text.replace(QLatin1Char(','), QLatin1Char(' '));
        text = text.simplified();
        if (!text.isEmpty() && !result.contains(text, Qt::CaseInsensitive))
            result.append(text);
    }
    return result;
}
} // namespace

QStringList Tags(const TWebPage &page)
{
    return Parse(QString::fromUtf8(page.ReservedTexts[PageExtras::TagsText]));
}

void SetTags(TWebPage &page, const QStringList &tags)
{
    // Stored with a bare comma and no space; Parse() splits on that same comma.
    page.ReservedTexts[PageExtras::TagsText] = cleaned(tags).join(QLatin1Char(',')).toUtf8();
}

QStringList Parse(const QString &line)
{
    return cleaned(line.split(QLatin1Char(',')));
}

QString Join(const QStringList &tags)
{
    return tags.join(QStringLiteral(", "));
}

QStringList Collect(const QList<TWebPage *> &pages)
{
    QStringList result;
    QSet<QString> seen;
    for (const TWebPage *page : pages) {
        // Pages without tags are skipped before any parsing.
        if (page->ReservedTexts[PageExtras::TagsText].isEmpty())
            continue;
        for (const QString &tag : Tags(*page)) {
            // The case-folded key makes "News" and "news" count once, keeping whichever spelling
            // came first.
            const QString folded = tag.toCaseFolded();
            if (!seen.contains(folded)) {
                seen.insert(folded);
                result.append(tag);
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(result.begin(), result.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return result;
}

} // namespace PageTags
