#pragma once

#include <QList>
#include <QTreeView>

class QItemSelectionModel;
class QMenu;
class TPageListModel;
class TPageSortProxy;

// The page list as a table with a header (View > Details): the same rows, selection and
// order as the plain list, which it stands in for while shown. A click on a column's header
// sorts by it (again: the other way round); a click on Description returns to the Sort
// preference's order. The header's pop-up menu shows and hides columns; the columns can be
// dragged into another order.
class TDetailsView : public QTreeView
{
    Q_OBJECT
public:
    explicit TDetailsView(QWidget *parent = nullptr);

    // Shows `proxy` over `model`, sharing the plain list's selection.
    void Attach(TPageListModel *model, TPageSortProxy *proxy, QItemSelectionModel *selection);
    // Gives the model its columns and the proxy this table's order, or takes them back (the
    // plain list shows one column in the preference's order).
    void SetColumnsShown(bool shown);

    // The columns in the order shown, "column:width", a negative width when hidden.
    QString LayoutText() const;
    void SetLayoutText(const QString &text);
    // 0: the preference's order; otherwise 2 × column, plus 1 when descending.
    int SortSetting() const;
    void SetSortSetting(int setting);
    // Sorts as a click on the column's header does.
    void SortByColumn(int column);
    QMenu *HeaderMenu() const { return m_headerMenu; }

private:
    struct TColumn
    {
        int Logical = 0;
        int Width = 0;
        bool Hidden = false;
    };
    // The layout as the header shows it, when it has the columns; the kept one otherwise.
    QList<TColumn> currentLayout() const;
    void applyLayout();
    void applySort();
    void showHeaderMenu(const QPoint &pos);
    int defaultWidth(int column) const;

    TPageListModel *m_model = nullptr;
    TPageSortProxy *m_proxy = nullptr;
    QMenu *m_headerMenu = nullptr;
    QList<TColumn> m_layout; // every column once, in the order shown
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_shown = false;
};
