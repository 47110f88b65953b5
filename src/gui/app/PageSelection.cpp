/*
 * Caches the pages selected in the list view, mapped through the sort proxy to the page list
 * model. Attach turns the view's selection signals and the proxy's signals into two flags. A
 * change of the selection, a removal or a reset makes the cache unknown, and a layout change or a
 * move puts it out of view order. Each getter rescans only when the flag it depends on is cleared.
 * Before Attach the model is null, so a scan yields an empty list.
 */
#include "app/PageSelection.h"

#include "app/PageListModel.h"
#include "app/PageSort.h"

#include <QItemSelectionModel>
#include <QListView>
#include <algorithm>

TPageSelection::TPageSelection(QListView *view, QObject *parent)
    : QObject(parent)
    , m_lvURLs(view)
{ }

void TPageSelection::Attach(TPageListModel *model, TPageSortProxy *proxy)
{
    m_model = model;
    m_proxy = proxy;
    connect(m_lvURLs->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_selectionKnown = false; });
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this,
            [this] { m_selectionInViewOrder = false; });
    connect(m_proxy, &QAbstractItemModel::rowsMoved, this,
            [this] { m_selectionInViewOrder = false; });
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, [this] { m_selectionKnown = false; });
    // A reset clears the selection without a word.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { m_selectionKnown = false; });
}

QList<TWebPage *> TPageSelection::SelectedPages() const
{
    // A re-sort alone forces a rescan here, because the result must be in view order;
    // SelectedPagesAnyOrder skips that.
    if (!m_selectionKnown || !m_selectionInViewOrder)
        scanSelection();
    return m_selected;
}

const QList<TWebPage *> &TPageSelection::SelectedPagesAnyOrder() const
{
    if (!m_selectionKnown)
        scanSelection();
    return m_selected;
}

void TPageSelection::scanSelection() const
{
    ++m_selectionScans;
    m_selected.clear();
    // The flags are set before the early return, so a missing selection model or model counts as a
    // known, empty selection and is not rescanned on every call.
    m_selectionKnown = true;
    m_selectionInViewOrder = true;
    const QItemSelectionModel *selection = m_lvURLs->selectionModel();
    if (!selection || !m_model)
        return;
    // The rows of the selection's ranges, each once: asking the selection row by row costs a
    // search of all its ranges for every row.
    QList<int> rows;
    for (const QItemSelectionRange &range : selection->selection()) {
        // Ranges of another model and ranges of child rows are skipped.
        if (!range.isValid() || range.model() != m_proxy || range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    // Overlapping ranges repeat rows: 3 to 5 and 4 to 6 give 3,4,5,4,5,6, which sorts and dedupes
    // to 3,4,5,6. Sorted proxy rows are view order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    m_selected.reserve(rows.size());
    // Each proxy row is mapped to its source row and then to its page; rows without a page are
    // dropped.
    for (int row : rows)
        if (TWebPage *page = m_model->PageAt(m_proxy->mapToSource(m_proxy->index(row, 0))))
            m_selected.append(page);
}
