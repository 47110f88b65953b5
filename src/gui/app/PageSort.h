#pragma once

#include "model/PageFilter.h"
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

    // The filter box's words and the Tags menu's tag (PageSortFilter.cpp): each re-filters
    // the whole view when it changes the rows shown.
    void SetFilterText(const QString &text);
    void SetFilterTag(const QString &tag);
    const TPageFilter &Filter() const { return m_filter; }
    // Filters again (pages' tags changed without a word to the view).
    void Refilter();
    // Makes every page's text for the filter, before the first letter is typed.
    void PrepareFilter();

Q_SIGNALS:
    // The filter is about to change the rows shown (before the view hears of it).
    void FilterAboutToChange();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // Compares by a column of the details table: < 0 when `a` comes first.
    int compareColumn(const TWebPage &a, const TWebPage &b, int column) const;

    TSortOrder m_sort = TSortOrder::Manual;
    QCollator m_collator;
    int m_column = 0;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    // Whether the filter as it is now would show other rows than the view has; keeps each
    // row's answer for the new mapping.
    bool filterChangesRows();
    TPageFilter m_filter;
    QList<bool> m_accepted; // by the list's row, while a change of the filter maps the rows
};
