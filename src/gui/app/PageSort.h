#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

class TWebPage;
class TPageListModel;

// The sort class of a page in the status order: new, error, unknown, normal, each followed
// by its disabled variant. Unknown is tested before error, so a page whose first check
// failed sorts among the unknown ones.
int StatusSortClass(const TWebPage &page);

// Compares two pages for the list view: < 0 when `a` comes first. `sort` is the Sort
// preference: 0 the page list's order, 1 alphabetical (the locale's order, case
// distinguished), 2 by status, then alphabetical. `indexA` and `indexB` are the pages'
// positions in the page list.
int ComparePages(const TWebPage &a, int indexA, const TWebPage &b, int indexB, int sort,
                 const QCollator &collator);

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
    // A collator of the user's locale that distinguishes case.
    static QCollator PageCollator();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    int m_sort = 0;
    QCollator m_collator;
};
