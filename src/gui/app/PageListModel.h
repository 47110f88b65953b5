#pragma once

#include "model/Typedlist.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <array>

class TPageList;
class TWebPage;

// The page list as rows: row i is page i of the list, shown with its caption and its status
// picture. The details table adds the columns after the first; without it the model has one
// column, as the plain list shows it.
class TPageListModel
    : public QAbstractListModel
    , private TListObserver
{
    Q_OBJECT
public:
    enum Roles { PageRole = Qt::UserRole + 1 };
    enum Columns {
        DescriptionColumn,
        LastCheckedColumn,
        LastChangedColumn,
        NextCheckColumn,
        IntervalColumn,
        StatusColumn,
        AddressColumn,
        ColumnCount
    };

    explicit TPageListModel(TPageList *pages, QObject *parent = nullptr);
    ~TPageListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // All the columns (the details table) or only the first.
    void SetAllColumns(bool all);
    bool AllColumns() const { return m_allColumns; }
    // The text of a column for a page; the first column is its caption.
    static QString ColumnText(const TWebPage &page, int column);
    static QString ColumnTitle(int column);
    QVariant data(const QModelIndex &index, int role) const override;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An in-place edit of a description is handed to the window, which decides.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    TWebPage *PageAt(const QModelIndex &index) const;
    QModelIndex IndexOf(const TWebPage *page) const;
    // The page's row, -1 when it is not in the list; constant time.
    int RowOf(const TWebPage *page) const;

    // A command that changes many pages at once brackets the changes: their rows are told
    // to the views as one change when the outermost bracket ends (calls may nest).
    void BeginRowUpdates();
    void EndRowUpdates();

    // The ten status pictures, by icon index.
    static const QIcon &StatusIcon(int iconIndex);
    // The picture of a page that is not reachable (FailureCount.h), enabled or not.
    static const QIcon &DownIcon();

Q_SIGNALS:
    void DescriptionEdited(TWebPage *page, const QString &text);
    // A page's "new" state changed (once for a bracket of row updates).
    void NewStatesChanged();

private:
    void ListAboutToInsert(int first, int last) override;
    void ListInserted() override;
    void ListAboutToRemove(int first, int last) override;
    void ListRemoved() override;
    void ListAboutToReset() override;
    void ListReset() override;
    void ListAboutToMove(int from, int to) override;
    void ListMoved() override;
    void watch(int first, int last);
    void pageChanged(TWebPage *page);
    void newChanged();

    TPageList *m_pages;
    int m_insertFirst = 0;
    int m_insertLast = -1;
    // Rows by page, rebuilt on the first look-up after the list's order changed: a progress
    // step of a check must not search the list for its row.
    mutable QHash<const TWebPage *, int> m_rows;
    mutable bool m_rowsKnown = false;
    int m_updateDepth = 0;
    int m_changedFirst = -1; // the rows changed inside the brackets
    int m_changedLast = -1;
    bool m_newChanged = false;
    bool m_allColumns = false;
};
