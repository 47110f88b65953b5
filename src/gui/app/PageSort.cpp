#include "app/PageSort.h"

#include "app/PageListModel.h"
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
    return sortClass + (page.Disabled ? 1 : 0);
}

int ComparePages(const TWebPage &a, int indexA, const TWebPage &b, int indexB, int sort,
                 const QCollator &collator)
{
    switch (sort) {
    case 1:
        return collator.compare(a.Description, b.Description);
    case 2: {
        const int classA = StatusSortClass(a);
        const int classB = StatusSortClass(b);
        if (classA != classB)
            return classA - classB;
        return collator.compare(a.Description, b.Description);
    }
    default:
        return indexA - indexB;
    }
}

QCollator TPageSortProxy::PageCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    return collator;
}

TPageSortProxy::TPageSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_collator(PageCollator())
{
    // Sorting follows the pages as they change (status, description).
    setDynamicSortFilter(true);
    sort(0);
}

void TPageSortProxy::SetSort(int order)
{
    m_sort = order;
    Resort();
}

void TPageSortProxy::Resort()
{
    invalidate();
    sort(0);
}

bool TPageSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = static_cast<const TPageListModel *>(sourceModel());
    const TWebPage *a = model->PageAt(left);
    const TWebPage *b = model->PageAt(right);
    if (!a || !b)
        return left.row() < right.row();
    const int result = ComparePages(*a, left.row(), *b, right.row(), m_sort, m_collator);
    // Equal pages keep the page list's order, so the view never shuffles them.
    return result != 0 ? result < 0 : left.row() < right.row();
}
