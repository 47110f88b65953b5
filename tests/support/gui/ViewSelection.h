#pragma once

#include <QList>

class QAbstractItemView;

// Selects the view's rows (view order) as a user's clicks would, the first one current; an
// empty list clears the selection.
void SelectRows(QAbstractItemView *view, const QList<int> &rows);
