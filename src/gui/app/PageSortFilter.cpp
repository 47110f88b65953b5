// The page list view's filter: the filter box's words and the Tags menu's tag.
#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "model/Webpage.h"

void TPageSortProxy::SetFilterText(const QString &text)
{
    if (m_filter.SetText(text))
        Refilter();
}

void TPageSortProxy::SetFilterTag(const QString &tag)
{
    if (m_filter.SetTag(tag))
        Refilter();
}

void TPageSortProxy::Refilter()
{
    if (sourceModel())
        m_filter.Prune(sourceModel()->rowCount());
    // One new mapping: hiding or showing rows one run at a time costs the view and this
    // model a pass over every row for each run.
    invalidate();
}

bool TPageSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_filter.IsActive())
        return true;
    const auto *model = static_cast<const TPageListModel *>(sourceModel());
    const TWebPage *page = model->PageAt(model->index(sourceRow, 0, sourceParent));
    return !page || m_filter.Accepts(*page);
}
