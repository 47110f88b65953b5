// The page list view's filter: the filter box's words and the Tags menu's tag.
#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "model/Webpage.h"

void TPageSortProxy::SetFilterText(const QString &text)
{
    if (m_filter.SetText(text) && filterChangesRows())
        Refilter();
}

void TPageSortProxy::SetFilterTag(const QString &tag)
{
    if (m_filter.SetTag(tag) && filterChangesRows())
        Refilter();
}

void TPageSortProxy::Refilter()
{
    if (sourceModel())
        m_filter.Prune(sourceModel()->rowCount());
    Q_EMIT FilterAboutToChange();
    // One new mapping: hiding or showing rows one run at a time costs the view and this
    // model a pass over every row for each run.
    invalidate();
    rowCount(); // the mapping is made while the answers are kept
    m_accepted.clear();
}

void TPageSortProxy::PrepareFilter()
{
    const auto *model = static_cast<const TPageListModel *>(sourceModel());
    if (!model)
        return;
    m_filter.Prune(model->rowCount());
    for (int row = 0, count = model->rowCount(); row < count; ++row)
        if (const TWebPage *page = model->PageAt(model->index(row, 0)))
            m_filter.Prepare(*page);
}

bool TPageSortProxy::filterChangesRows()
{
    // A letter typed often leaves the same rows: far cheaper to see than a new mapping,
    // which sorts every row shown.
    m_accepted.clear();
    const QAbstractItemModel *model = sourceModel();
    if (!model)
        return false;
    const bool onlyNarrowed = m_filter.OnlyNarrowed();
    const int count = model->rowCount();
    QList<bool> accepted(count);
    bool changed = false;
    for (int row = 0; row < count; ++row) {
        const bool shown = mapFromSource(model->index(row, 0)).isValid();
        accepted[row] = (shown || !onlyNarrowed) && filterAcceptsRow(row, QModelIndex());
        changed = changed || accepted[row] != shown;
    }
    if (changed)
        m_accepted = std::move(accepted);
    return changed;
}

bool TPageSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceRow < m_accepted.size())
        return m_accepted[sourceRow];
    if (!m_filter.IsActive())
        return true;
    const auto *model = static_cast<const TPageListModel *>(sourceModel());
    const TWebPage *page = model->PageAt(model->index(sourceRow, 0, sourceParent));
    return !page || m_filter.Accepts(*page);
}
