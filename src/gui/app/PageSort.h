#pragma once

#include "model/PageOrder.h"

#include <QCollator>
#include <QSortFilterProxyModel>

class TPageListModel;

// The list view's order over the page list model, chosen by the Sort preference.
class TPageSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TPageSortProxy(QObject *parent = nullptr);
    void SetSort(TSortOrder sort); // re-sorts
    TSortOrder Sort() const { return m_sort; }
    // Sorts again (the page list's order or the pages' texts changed).
    void Resort();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    TSortOrder m_sort = TSortOrder::Manual;
    QCollator m_collator;
};
