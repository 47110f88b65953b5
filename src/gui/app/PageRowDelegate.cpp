/*
 * Dims the text of a disabled page's row by copying the palette's disabled text colour into the
 * active and inactive text roles.
 */
#include "app/PageRowDelegate.h"

#include "app/PageListModel.h"
#include "model/Webpage.h"

void TPageRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const auto *page =
            qobject_cast<const TWebPage *>(index.data(TPageListModel::PageRole).value<QObject *>());
    // Enabled pages, and rows without a page, keep the style's colours.
    if (!page || !page->Disabled)
        return;
    const QColor disabled = option->palette.color(QPalette::Disabled, QPalette::Text);
    option->palette.setColor(QPalette::Active, QPalette::Text, disabled);
    option->palette.setColor(QPalette::Inactive, QPalette::Text, disabled);
}
