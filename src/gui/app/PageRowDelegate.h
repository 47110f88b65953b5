#pragma once

#include <QStyledItemDelegate>

// Draws the rows of the page list: a disabled page's row, every cell of it, in the palette's
// disabled text colour, so that it stands apart by more than its picture's small badge. A
// selected row keeps the highlighted text colour, which stays readable on the highlight.
class TPageRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
