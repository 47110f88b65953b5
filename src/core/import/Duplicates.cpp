/*
 * Builds a set of page keys (address, start text, stop text) from a page list and reports, one
 * look-up per page, whether an imported page's key was already present; it also words the message
 * that ends an import.
 */
#include "import/Duplicates.h"

#include "model/PageList.h"

#include <QHashFunctions>

size_t qHash(const TPageKey &key, size_t seed)
{
    // Hashes all three fields that the defaulted equality compares, so equal keys hash alike.
    return qHashMulti(seed, key.URL, key.StartText, key.StopText);
}

TPageKeys::TPageKeys(const TPageList &pages)
{
    // Duplicate pages in the list collapse into one key.
    m_keys.reserve(pages.Count());
    for (const TWebPage *page : pages.All())
        m_keys.insert({page->URL, page->StartText, page->StopText});
}

bool TPageKeys::Insert(const TPageKey &key)
{
    const qsizetype before = m_keys.size();
    m_keys.insert(key);
    // Comparing sizes tells whether the key was new without a separate contains() call.
    return m_keys.size() != before;
}

QString ImportedText(const TImportCounts &counts, bool skipping)
{
    QString text =
            QStringLiteral("Web pages successfully imported.\n\nPages added: %1").arg(counts.Added);
    // The skipped count appears only when duplicates were looked for.
    if (skipping)
        text += QStringLiteral("\nPages skipped (already in the list): %1").arg(counts.Skipped);
    return text;
}
