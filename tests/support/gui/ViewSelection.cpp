#include "ViewSelection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

// Selects column 0 of each listed row. The first row becomes current with NoUpdate, so moving the
// current index leaves the selection unchanged.
void SelectRows(QAbstractItemView *view, const QList<int> &rows)
{
    view->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
    if (!rows.isEmpty())
        view->selectionModel()->setCurrentIndex(view->model()->index(rows.first(), 0),
                                                QItemSelectionModel::NoUpdate);
}
