/*
 * Orders pages for the list view: a status class number, a three-way comparison that picks list
 * order, name or status by the Sort preference, and the collator the names are compared with.
 */
#include "model/PageOrder.h"

#include "model/Webpage.h"

int StatusSortClass(const TWebPage &page)
{
    int sortClass = 6;
    if (page.NoChecksum)
        sortClass = 4;
    else if (!page.ErrorText.isEmpty())
        sortClass = 2;
    else if (page.IsNew)
        sortClass = 0;
    // Disabled adds one, so each status keeps its disabled pages right after it; a disabled page
    // with an error gets 2 + 1 = 3.
    return sortClass + (page.Disabled ? 1 : 0);
}

int ComparePages(const TWebPage &a, int indexA, const TWebPage &b, int indexB, TSortOrder sort,
                 const QCollator &collator)
{
    switch (sort) {
    case TSortOrder::Alphabetical:
        return collator.compare(a.Description, b.Description);
    case TSortOrder::Status: {
        const int classA = StatusSortClass(a);
        const int classB = StatusSortClass(b);
        if (classA != classB)
            return classA - classB;
        return collator.compare(a.Description, b.Description);
    }
    default:
        // The list's own order: the page with the lower index comes first.
        return indexA - indexB;
    }
}

QCollator PageCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    return collator;
}
