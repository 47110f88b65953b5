#include "app/PageSort.h"

#include "app/PageListModel.h"
#include "model/LastChanged.h"
#include "model/PageOrder.h"
#include "model/Webpage.h"

TPageSortProxy::TPageSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_collator(PageCollator())
{
    // Sorting follows the pages as they change (status, description). A row whose sort key
    // did not change (a check's progress) is left where it is.
    setDynamicSortFilter(true);
    sort(0);
}

void TPageSortProxy::SetSort(TSortOrder order)
{
    m_sort = order;
    Resort();
}

void TPageSortProxy::SetColumnSort(int column, Qt::SortOrder order)
{
    const bool byColumn =
            column > TPageListModel::DescriptionColumn && column < TPageListModel::ColumnCount;
    m_column = byColumn ? column : 0;
    m_order = byColumn ? order : Qt::AscendingOrder;
    Resort();
}

void TPageSortProxy::Resort()
{
    // A column the model does not show (the plain list) sorts in the preference's order.
    // The direction is applied in lessThan, so that equal pages keep the list's order either way.
    const int column = sourceModel() && m_column < sourceModel()->columnCount() ? m_column : 0;
    // Another column sorts once by itself; the same one sorts again once invalidated.
    if (column != sortColumn()) {
        sort(column, Qt::AscendingOrder);
        return;
    }
    invalidate();
    sort(column, Qt::AscendingOrder);
}

int TPageSortProxy::compareColumn(const TWebPage &a, const TWebPage &b, int column) const
{
    const auto order = [](qint64 x, qint64 y) {
        return x < y ? -1 : x > y ? 1 : 0;
    };
    switch (column) {
    case TPageListModel::LastCheckedColumn:
        return order(a.LastCheck, b.LastCheck);
    case TPageListModel::LastChangedColumn:
        return order(LastChangedTime(a), LastChangedTime(b));
    case TPageListModel::NextCheckColumn:
        // Disabled pages have no next check: after every enabled one.
        if (a.Disabled != b.Disabled)
            return a.Disabled ? 1 : -1;
        return order(a.DueTime(), b.DueTime());
    case TPageListModel::IntervalColumn:
        return order(a.Interval, b.Interval);
    // Addresses and messages sort well enough without the locale's rules, which cost several
    // times as much with thousands of pages.
    case TPageListModel::StatusColumn:
        return QString::compare(TPageListModel::ColumnText(a, column),
                                TPageListModel::ColumnText(b, column), Qt::CaseInsensitive);
    case TPageListModel::AddressColumn:
        return QString::compare(a.URL, b.URL, Qt::CaseInsensitive);
    default:
        return 0;
    }
}

bool TPageSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *model = static_cast<const TPageListModel *>(sourceModel());
    const TWebPage *a = model->PageAt(left);
    const TWebPage *b = model->PageAt(right);
    if (!a || !b)
        return left.row() < right.row();
    int result = 0;
    if (left.column() > TPageListModel::DescriptionColumn) {
        result = compareColumn(*a, *b, left.column());
        if (m_order == Qt::DescendingOrder)
            result = -result;
    } else {
        result = ComparePages(*a, left.row(), *b, right.row(), m_sort, m_collator);
    }
    // Equal pages keep the page list's order, so the view never shuffles them.
    return result != 0 ? result < 0 : left.row() < right.row();
}
