/*
 * Presents the page list to Qt views as a list model. It registers as the list's observer, so each
 * insert, removal, reset and move of the list reaches the views through the matching begin and end
 * calls. It also connects to each page's Changed and NewChanged signals to report changed rows. A
 * page-to-row hash is rebuilt lazily after any renumbering, which keeps RowOf a hash look-up.
 * BeginRowUpdates and EndRowUpdates gather the changes made in between into one dataChanged span
 * and at most one NewStatesChanged. Edits to a description are not applied here; they go out as
 * DescriptionEdited.
 */
#include "app/PageListModel.h"

#include "check/FailureCount.h"
#include "common/Utils.h"
#include "filter/FilterRules.h"
#include "model/LastChanged.h"
#include "model/PageList.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QLocale>

#include <utility>

TPageListModel::TPageListModel(TPageList *pages, QObject *parent)
    : QAbstractListModel(parent)
    , m_pages(pages)
{
    // From here on the list calls the List... methods below for every structural change; the
    // destructor clears the observer so the list cannot call a destroyed model.
    m_pages->SetObserver(this);
    // Pages already in the list are watched now; later pages are watched as they are inserted. For
    // an empty list last is -1 and nothing is connected.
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

int TPageListModel::columnCount(const QModelIndex &parent) const
{
    // Child indexes have no columns; otherwise there are seven columns (ColumnCount) with the
    // details table, or only the description.
    return parent.isValid() ? 0 : m_allColumns ? int(ColumnCount) : 1;
}

void TPageListModel::SetAllColumns(bool all)
{
    if (all == m_allColumns)
        return;
    if (all) {
        // Column 0 is always present, so only columns 1 to 6 come and go. The flag changes between
        // begin and end so that columnCount already gives the new count when the views are told.
        beginInsertColumns(QModelIndex(), 1, ColumnCount - 1);
        m_allColumns = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), 1, ColumnCount - 1);
        m_allColumns = false;
        endRemoveColumns();
    }
}

QString TPageListModel::ColumnTitle(int column)
{
    switch (column) {
    case DescriptionColumn:
        return QStringLiteral("Description");
    case LastCheckedColumn:
        return QStringLiteral("Last checked");
    case LastChangedColumn:
        return QStringLiteral("Last changed");
    case NextCheckColumn:
        return QStringLiteral("Next check");
    case IntervalColumn:
        return QStringLiteral("Interval");
    case StatusColumn:
        return QStringLiteral("Status");
    case AddressColumn:
        return QStringLiteral("Address");
    default:
        return {};
    }
}

QVariant TPageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return ColumnTitle(section);
    return QAbstractListModel::headerData(section, orientation, role);
}

namespace {
// A moment in the user's short local form; nothing for "never".
QString timeText(qint64 time)
{
    // Zero or less stands for "never", which shows as an empty cell rather than the epoch.
    if (time <= 0)
        return {};
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(time), QLocale::ShortFormat);
}
} // namespace

QString TPageListModel::ColumnText(const TWebPage &page, int column)
{
    switch (column) {
    case DescriptionColumn:
        return page.Caption();
    case LastCheckedColumn:
        return timeText(page.LastCheck);
    case LastChangedColumn:
        return timeText(LastChangedTime(page));
    case NextCheckColumn:
        // A disabled page is not checked; one past its time is checked at the next chance.
        if (page.Disabled)
            return {};
        // The Next check column shows "Now" once the due time is at or before the current time,
        // rather than a time in the past.
        return page.DueTime() <= CurrentTime() ? QStringLiteral("Now") : timeText(page.DueTime());
    case IntervalColumn:
        return IntervalText(page.Interval);
    case StatusColumn:
        if (!page.ErrorText.isEmpty())
            return page.ErrorText;
        // An error message takes precedence; without one, a page that has no checksum shows
        // "Unknown".
        return page.NoChecksum ? QStringLiteral("Unknown") : QStringLiteral("OK");
    case AddressColumn:
        return page.URL;
    default:
        return {};
    }
}

QVariant TPageListModel::data(const QModelIndex &index, int role) const
{
    TWebPage *page = PageAt(index);
    if (!page)
        return {};
    // Cells other than the description give only their text, the Status tooltip (the error
    // message) and the page itself; icons and editing belong to the first column.
    if (index.column() != DescriptionColumn) {
        if (role == Qt::DisplayRole)
            return ColumnText(*page, index.column());
        if (role == Qt::ToolTipRole && index.column() == StatusColumn)
            return page->ErrorText.isEmpty() ? QVariant() : QVariant(page->ErrorText);
        if (role == PageRole)
            return QVariant::fromValue(static_cast<QObject *>(page));
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return page->Caption();
    case Qt::EditRole:
        return page->Description;
    case Qt::DecorationRole:
        // A page that keeps failing looks apart from one that failed once.
        if (page->Status() == psError && IsDown(*page))
            return DownIcon();
        return StatusIcon(page->IconIndex());
    case Qt::ToolTipRole: {
        // A page with filter rules names them on a line of their own.
        const QString rules = TFilterRules::Of(*page).Summary();
        return rules.isEmpty() ? page->OpenAddress()
                               : page->OpenAddress() + QLatin1Char('\n') + rules;
    }
    case PageRole:
        return QVariant::fromValue(static_cast<QObject *>(page));
    default:
        return {};
    }
}

TWebPage *TPageListModel::PageAt(const QModelIndex &index) const
{
    // Only indexes of this model are accepted, so a proxy index must be mapped to the source
    // first. The row check also turns away an index that outlived its row.
    if (!index.isValid() || index.model() != this || index.row() >= m_pages->Count())
        return nullptr;
    return m_pages->Items(index.row());
}

QModelIndex TPageListModel::IndexOf(const TWebPage *page) const
{
    const int row = RowOf(page);
    return row < 0 ? QModelIndex() : index(row);
}

int TPageListModel::RowOf(const TWebPage *page) const
{
    // One pass over the list rebuilds the whole hash after any renumbering; later look-ups cost a
    // hash probe until the order changes again.
    if (!m_rowsKnown) {
        m_rows.clear();
        m_rows.reserve(m_pages->Count());
        for (int i = 0; i < m_pages->Count(); ++i)
            m_rows.insert(m_pages->Items(i), i);
        m_rowsKnown = true;
    }
    // A page that is not in the list, null included, gives -1.
    return m_rows.value(page, -1);
}

void TPageListModel::BeginRowUpdates()
{
    ++m_updateDepth;
}

void TPageListModel::EndRowUpdates()
{
    // An End without a Begin is ignored, and an inner End only unwinds: Begin, Begin, End leaves
    // depth 1 and nothing is sent; the second End sends.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    // Rows may have been removed inside the bracket, so the span is clipped to the rows left. If
    // none are left, last is -1 and nothing is sent.
    const int last = qMin(m_changedLast, rowCount() - 1);
    const int first = m_changedFirst;
    m_changedFirst = m_changedLast = -1;
    if (first >= 0 && first <= last)
        Q_EMIT dataChanged(index(first), index(last, columnCount() - 1));
    // The flag is read and cleared in one step, so a later bracket starts clean.
    if (std::exchange(m_newChanged, false))
        Q_EMIT NewStatesChanged();
}

const QIcon &TPageListModel::StatusIcon(int iconIndex)
{
    // The ten icons are loaded once, on the first call, and shared by every caller after that.
    static const std::array<QIcon, 10> icons = [] {
        std::array<QIcon, 10> list;
        for (int i = 0; i < 10; ++i)
            list[size_t(i)] = QIcon(QStringLiteral(":/icons/status-%1.svg").arg(i));
        return list;
    }();
    // An out-of-range index is clamped, not rejected: -3 draws icon 0 and 12 draws icon 9.
    return icons.at(size_t(qBound(0, iconIndex, 9)));
}

const QIcon &TPageListModel::DownIcon()
{
    static const QIcon icon(QStringLiteral(":/icons/status-down.svg"));
    return icon;
}

void TPageListModel::watch(int first, int last)
{
    for (int i = first; i <= last; ++i) {
        TWebPage *page = m_pages->Items(i);
        // UniqueConnection keeps a page that is watched a second time from reporting each change
        // twice.
        connect(page, &TWebPage::Changed, this, &TPageListModel::pageChanged, Qt::UniqueConnection);
        connect(page, &TWebPage::NewChanged, this, &TPageListModel::newChanged,
                Qt::UniqueConnection);
    }
}

void TPageListModel::pageChanged(TWebPage *page)
{
    const int row = RowOf(page);
    if (row < 0)
        return;
    if (m_updateDepth > 0) {
        // The span only widens: changes at rows 5, 2 and 8 give rows 2 to 8, and unchanged rows in
        // between are repainted too.
        m_changedFirst = m_changedFirst < 0 ? row : qMin(m_changedFirst, row);
        m_changedLast = qMax(m_changedLast, row);
        return;
    }
    Q_EMIT dataChanged(index(row), index(row, columnCount() - 1));
}

void TPageListModel::newChanged()
{
    // Inside a bracket the signal is held back until the outermost EndRowUpdates.
    if (m_updateDepth > 0)
        m_newChanged = true;
    else
        Q_EMIT NewStatesChanged();
}

void TPageListModel::ListAboutToInsert(int first, int last)
{
    // ListInserted gets no arguments, so the range is kept here for it.
    m_insertFirst = first;
    m_insertLast = last;
    beginInsertRows(QModelIndex(), first, last);
}

void TPageListModel::ListInserted()
{
    // Pages added at the end keep every other row; anything else renumbers.
    if (m_rowsKnown && m_insertFirst == m_rows.size() && m_insertLast == m_pages->Count() - 1) {
        for (int i = m_insertFirst; i <= m_insertLast; ++i)
            m_rows.insert(m_pages->Items(i), i);
    } else {
        m_rowsKnown = false;
    }
    endInsertRows();
    // New pages are connected only after the views know their rows, so that a change reported for
    // them already has a row.
    watch(m_insertFirst, m_insertLast);
}

void TPageListModel::ListAboutToRemove(int first, int last)
{
    beginRemoveRows(QModelIndex(), first, last);
}

void TPageListModel::ListRemoved()
{
    // Removal shifts the rows after it, so the hash is always dropped.
    m_rowsKnown = false;
    endRemoveRows();
}

void TPageListModel::ListAboutToReset()
{
    beginResetModel();
}

void TPageListModel::ListReset()
{
    m_rowsKnown = false;
    endResetModel();
}

// Qt wants the destination as the row before which the moved row goes, counted before the move.
// Moving row 2 to 5 passes 6; moving row 5 to 2 passes 2.
void TPageListModel::ListAboutToMove(int from, int to)
{
    // The row is placed before `to` in the old numbering, one further when moving down.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void TPageListModel::ListMoved()
{
    m_rowsKnown = false;
    endMoveRows();
}

Qt::ItemFlags TPageListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Only the description can be edited in place.
    if (index.isValid() && index.column() == DescriptionColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TPageListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TWebPage *page = PageAt(index);
    // Edits to other columns or other roles, and indexes without a page, are refused.
    if (!page || role != Qt::EditRole || index.column() != DescriptionColumn)
        return false;
    // True is returned even though the description is unchanged so far; the receiver of
    // DescriptionEdited decides whether to apply it.
    Q_EMIT DescriptionEdited(page, value.toString());
    return true;
}
