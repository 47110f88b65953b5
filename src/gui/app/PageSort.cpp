#include "app/PageSort.h"

#include "app/PageListModel.h"
#include "model/PageOrder.h"
#include "model/Webpage.h"

TPageSortProxy::TPageSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_collator(PageCollator())
{
    // Sorting follows the pages as they change (status, description).
    setDynamicSortFilter(true);
    sort(0);
}

void TPageSortProxy::SetSort(TSortOrder order)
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
