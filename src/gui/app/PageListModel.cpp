#include "app/PageListModel.h"

#include "model/PageList.h"

TPageListModel::TPageListModel(TPageList *pages, QObject *parent)
    : QAbstractListModel(parent)
    , m_pages(pages)
{
    m_pages->SetObserver(this);
    watch(0, m_pages->Count() - 1);
}

TPageListModel::~TPageListModel()
{
    m_pages->SetObserver(nullptr);
}

int TPageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_pages->Count();
}

QVariant TPageListModel::data(const QModelIndex &index, int role) const
{
    TWebPage *page = PageAt(index);
    if (!page)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return page->Caption();
    case Qt::EditRole:
        return page->Description;
    case Qt::DecorationRole:
        return StatusIcon(page->IconIndex());
    case Qt::ToolTipRole:
        return page->OpenAddress();
    case PageRole:
        return QVariant::fromValue(static_cast<QObject *>(page));
    default:
        return {};
    }
}

TWebPage *TPageListModel::PageAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_pages->Count())
        return nullptr;
    return m_pages->Items(index.row());
}

QModelIndex TPageListModel::IndexOf(const TWebPage *page) const
{
    const int row = m_pages->IndexOf(page);
    return row < 0 ? QModelIndex() : index(row);
}

const QIcon &TPageListModel::StatusIcon(int iconIndex)
{
    static const std::array<QIcon, 10> icons = [] {
        std::array<QIcon, 10> list;
        for (int i = 0; i < 10; ++i)
            list[size_t(i)] = QIcon(QStringLiteral(":/icons/status-%1.svg").arg(i));
        return list;
    }();
    return icons.at(size_t(qBound(0, iconIndex, 9)));
}

void TPageListModel::watch(int first, int last)
{
    for (int i = first; i <= last; ++i)
        connect(m_pages->Items(i), &TWebPage::Changed, this, &TPageListModel::pageChanged,
                Qt::UniqueConnection);
}

void TPageListModel::pageChanged(TWebPage *page)
{
    const QModelIndex i = IndexOf(page);
    if (i.isValid())
        Q_EMIT dataChanged(i, i);
}

void TPageListModel::ListAboutToInsert(int first, int last)
{
    m_insertFirst = first;
    m_insertLast = last;
    beginInsertRows(QModelIndex(), first, last);
}

void TPageListModel::ListInserted()
{
    endInsertRows();
    watch(m_insertFirst, m_insertLast);
}

void TPageListModel::ListAboutToRemove(int first, int last)
{
    beginRemoveRows(QModelIndex(), first, last);
}

void TPageListModel::ListRemoved()
{
    endRemoveRows();
}

void TPageListModel::ListAboutToReset()
{
    beginResetModel();
}

void TPageListModel::ListReset()
{
    endResetModel();
}

void TPageListModel::ListAboutToMove(int from, int to)
{
    // The row is placed before `to` in the old numbering, one further when moving down.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void TPageListModel::ListMoved()
{
    endMoveRows();
}

Qt::ItemFlags TPageListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TPageListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TWebPage *page = PageAt(index);
    if (!page || role != Qt::EditRole)
        return false;
    Q_EMIT DescriptionEdited(page, value.toString());
    return true;
}
