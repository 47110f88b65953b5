#pragma once

#include "model/PageOrder.h"

#include <QCollator>
#include <QSortFilterProxyModel>

class TPageListModel;

// The list view's order over the page list model, chosen by the Sort preference, or by a
// column of the details table.
class TPageSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TPageSortProxy(QObject *parent = nullptr);
    void SetSort(TSortOrder sort); // re-sorts
    TSortOrder Sort() const { return m_sort; }
    // Sorts again (the page list's order or the pages' texts changed).
    void Resort();
    // Sorts by a column of the details table (TPageListModel::Columns); the first column
    // (the description) stands for the Sort preference's order. Re-sorts.
    void SetColumnSort(int column, Qt::SortOrder order);
    int SortColumn() const { return m_column; }
    Qt::SortOrder ColumnOrder() const { return m_order; }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Compares by a column of the details table: < 0 when `a` comes first.
    int compareColumn(const TWebPage &a, const TWebPage &b, int column) const;

    TSortOrder m_sort = TSortOrder::Manual;
    QCollator m_collator;
    int m_column = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};
