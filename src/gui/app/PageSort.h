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
    void SetSort(int sort); // re-sorts
    int Sort() const { return m_sort; }
    // Sorts again (the page list's order or the pages' texts changed).
    void Resort();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    int m_sort = 0;
    QCollator m_collator;
};
