/*
 * Shows the page list as a tree view of columns and keeps the header layout and sort itself. The
 * view's own sorting is off, and header clicks go through SortByColumn to the sort proxy. The
 * layout lives in m_layout, one TColumn per visual position, and is read from the header only
 * while the columns are shown. LayoutText and SetLayoutText turn it into text of logical:width
 * pairs, where a negative width marks a hidden column. SetColumnsShown switches the model between
 * all columns and fewer: it stores the layout before they go and applies layout and sort again
 * when they return.
 */
#include "app/DetailsView.h"

#include "app/PageListModel.h"
#include "app/PageRowDelegate.h"
#include "app/PageSort.h"

#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QSet>

namespace {
constexpr int Columns = TPageListModel::ColumnCount;
// Widths read from text are bounded between these two values.
constexpr int MinimumWidth = 16;
constexpr int MaximumWidth = 4000;
} // namespace

TDetailsView::TDetailsView(QWidget *parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("lvDetails"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps thousands of rows cheap to lay out
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(16, 16));
    // F2 starts an edit from the window's key handler, which first checks the selection.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegate(new TPageRowDelegate(this));
    // The window sorts: a click on the header is handled below, not by the view.
    setSortingEnabled(false);
    QHeaderView *top = header();
    top->setSectionsMovable(true);
    top->setSectionsClickable(true);
    top->setStretchLastSection(true);
    top->setSortIndicatorShown(false);
    top->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(top, &QHeaderView::sectionClicked, this, &TDetailsView::SortByColumn);
    connect(top, &QWidget::customContextMenuRequested, this, &TDetailsView::showHeaderMenu);
    m_headerMenu = new QMenu(this);
    m_headerMenu->setObjectName(QStringLiteral("pmColumns"));
    // There is one entry per logical index, in order, with width 0 meaning the default width.
    // LayoutText saves this untouched layout as empty text.
    for (int column = 0; column < Columns; ++column)
        m_layout << TColumn{column, 0, false};
}

void TDetailsView::Attach(TPageListModel *model, TPageSortProxy *proxy,
                          QItemSelectionModel *selection)
{
    m_model = model;
    m_proxy = proxy;
    // The view shows the proxy; the model is kept so that its columns can be switched.
    setModel(proxy);
    // One selection for both views: the commands read it whichever view shows the pages.
    QItemSelectionModel *own = selectionModel();
    setSelectionModel(selection);
    // The view's own selection model is deleted once it is replaced, unless it is the shared one.
    if (own != selection)
        delete own;
}

void TDetailsView::SetColumnsShown(bool shown)
{
    // Nothing happens before Attach, or when the state would not change.
    if (!m_model || shown == m_shown)
        return;
    if (shown) {
        m_shown = true;
        // The columns come back first, so the header counts all of them before applyLayout and
        // applySort read it.
        m_model->SetAllColumns(true);
        applyLayout();
        applySort();
        return;
    }
    // The layout is read while the header still holds every column.
    m_layout = currentLayout();
    m_shown = false;
    // Without the columns the proxy sorts by description, ascending. m_sortColumn is kept for when
    // they return.
    m_proxy->SetColumnSort(TPageListModel::DescriptionColumn, Qt::AscendingOrder);
    m_model->SetAllColumns(false);
}

QList<TDetailsView::TColumn> TDetailsView::currentLayout() const
{
    const QHeaderView *top = header();
    // While the columns are not shown, or the header does not count all of them, the stored layout
    // is the current one.
    if (!m_shown || top->count() != Columns)
        return m_layout;
    QList<TColumn> layout;
    for (int visual = 0; visual < Columns; ++visual) {
        TColumn column;
        column.Logical = top->logicalIndex(visual);
        column.Hidden = top->isSectionHidden(column.Logical);
        // A hidden section tells no width: the one it had when it was hidden is kept.
        if (!column.Hidden)
            column.Width = top->sectionSize(column.Logical);
        else
            for (const TColumn &kept : m_layout)
                if (kept.Logical == column.Logical)
                    column.Width = kept.Width;
        layout << column;
    }
    return layout;
}

QString TDetailsView::LayoutText() const
{
    // Nothing is kept while the columns are as they first came.
    const QList<TColumn> layout = currentLayout();
    // Untouched means each position holds its own column, shown, at default width.
    bool untouched = true;
    for (int visual = 0; visual < layout.size(); ++visual)
        untouched = untouched && layout.at(visual).Logical == visual && layout.at(visual).Width == 0
                && !layout.at(visual).Hidden;
    if (untouched)
        return {};
    QStringList parts;
    for (const TColumn &column : layout) {
        // Default widths are written out in pixels. For example, column 2 hidden at 120 pixels
        // gives 2:-120.
        const int width = column.Width > 0 ? column.Width : defaultWidth(column.Logical);
        parts << QStringLiteral("%1:%2").arg(column.Logical).arg(column.Hidden ? -width : width);
    }
    return parts.join(QLatin1Char(','));
}

void TDetailsView::SetLayoutText(const QString &text)
{
    // A hand-edited value keeps what it can: every column once, the others after it.
    QList<TColumn> layout;
    QSet<int> seen;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(QLatin1Char(':'));
        if (fields.size() != 2)
            continue;
        bool logicalOk = false;
        bool widthOk = false;
        const int logical = fields.at(0).trimmed().toInt(&logicalOk);
        const int width = fields.at(1).trimmed().toInt(&widthOk);
        // Parts that are not numbers, indexes outside 0 to Columns - 1, and repeats of a column
        // are all dropped.
        if (!logicalOk || !widthOk || logical < 0 || logical >= Columns || seen.contains(logical))
            continue;
        // Width 0 stays the default. Other widths become their absolute value bounded by
        // MinimumWidth and MaximumWidth, and the sign only tells hidden: -5 gives 16, hidden, and
        // 9000 gives 4000.
        seen.insert(logical);
        // The description is never hidden: it is where a page is edited in place.
        layout << TColumn{logical, width == 0 ? 0 : qBound(MinimumWidth, qAbs(width), MaximumWidth),
                          width < 0 && logical != TPageListModel::DescriptionColumn};
    }
    // Columns the text missed follow, shown at default width, so m_layout always has exactly
    // Columns entries, as applyLayout requires.
    for (int column = 0; column < Columns; ++column)
        if (!seen.contains(column))
            layout << TColumn{column, 0, false};
    m_layout = layout;
    applyLayout();
}

void TDetailsView::applyLayout()
{
    QHeaderView *top = header();
    // While the columns are hidden the layout is only stored; SetColumnsShown applies it when they
    // return.
    if (!m_shown || top->count() != Columns)
        return;
    for (int visual = 0; visual < Columns; ++visual) {
        const TColumn &column = m_layout.at(visual);
        // Placing positions from the left leaves the already placed positions undisturbed, since
        // each move only shifts sections at or after the target.
        top->moveSection(top->visualIndex(column.Logical), visual);
        top->resizeSection(column.Logical,
                           column.Width > 0 ? column.Width : defaultWidth(column.Logical));
        top->setSectionHidden(column.Logical, column.Hidden);
    }
}

int TDetailsView::SortSetting() const
{
    // Sorting by description or earlier columns is saved as 0.
    if (m_sortColumn <= TPageListModel::DescriptionColumn)
        return 0;
    // Each column takes two values, the low bit meaning descending: column 3 descending gives 7.
    return 2 * m_sortColumn + (m_sortOrder == Qt::DescendingOrder ? 1 : 0);
}

void TDetailsView::SetSortSetting(int setting)
{
    // Unpacking 7 gives column 3, descending, when 3 is sortable. A column outside the sortable
    // range falls back to 0, ascending.
    const int column = setting / 2;
    m_sortColumn = column > TPageListModel::DescriptionColumn && column < Columns ? column : 0;
    m_sortOrder = m_sortColumn > 0 && setting % 2 == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    applySort();
}

void TDetailsView::SortByColumn(int column)
{
    // A click on the description, or beyond the columns, returns to the plain order. A second
    // click on the sorted column flips its order, and any other column starts ascending.
    if (column <= TPageListModel::DescriptionColumn || column >= Columns) {
        m_sortColumn = 0;
        m_sortOrder = Qt::AscendingOrder;
    } else if (column == m_sortColumn) {
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    }
    applySort();
}

void TDetailsView::applySort()
{
    // The header has already flipped its own indicator on the click; it shows ours instead.
    QHeaderView *top = header();
    top->setSortIndicatorShown(m_sortColumn > 0);
    top->setSortIndicator(m_sortColumn > 0 ? m_sortColumn : -1, m_sortOrder);
    // The proxy is told only while the columns show; SetColumnsShown calls this again when they
    // return.
    if (m_shown && m_proxy)
        m_proxy->SetColumnSort(m_sortColumn, m_sortOrder);
}

void TDetailsView::showHeaderMenu(const QPoint &pos)
{
    m_headerMenu->clear();
    for (int visual = 0; visual < Columns; ++visual) {
        const int logical = header()->logicalIndex(visual);
        if (logical < 0)
            continue;
        QAction *action = m_headerMenu->addAction(TPageListModel::ColumnTitle(logical));
        action->setCheckable(true);
        action->setChecked(!header()->isSectionHidden(logical));
        // The description cannot be unchecked, because it is never hidden.
        action->setEnabled(logical != TPageListModel::DescriptionColumn);
        connect(action, &QAction::toggled, this, [this, logical](bool checked) {
            m_layout = currentLayout(); // keeps the width of the column about to be hidden
            header()->setSectionHidden(logical, !checked);
            // A column shown again at less than MinimumWidth gets its default width, so it does
            // not come back too narrow to see.
            if (checked && header()->sectionSize(logical) < MinimumWidth)
                header()->resizeSection(logical, defaultWidth(logical));
        });
    }
    // The position arrives in the header viewport's coordinates.
    m_headerMenu->popup(header()->viewport()->mapToGlobal(pos));
}

int TDetailsView::defaultWidth(int column) const
{
    const QFontMetrics metrics = fontMetrics();
    // Every default width has room for two average characters plus 8 pixels.
    const int padding = 2 * metrics.averageCharWidth() + 8;
    switch (column) {
    case TPageListModel::DescriptionColumn:
        return metrics.averageCharWidth() * 28 + iconSize().width() + padding;
    case TPageListModel::LastCheckedColumn:
    case TPageListModel::LastChangedColumn:
    case TPageListModel::NextCheckColumn:
        // The time columns are as wide as a full-length date and time in the locale's short
        // format.
        return metrics.horizontalAdvance(QLocale().toString(
                       QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat))
                + padding;
    case TPageListModel::IntervalColumn:
        return metrics.horizontalAdvance(QStringLiteral("1 day and 12 hours")) + padding;
    case TPageListModel::StatusColumn:
        return metrics.averageCharWidth() * 18 + padding;
    default:
        // Any other column gets 36 average characters.
        return metrics.averageCharWidth() * 36 + padding;
    }
}
