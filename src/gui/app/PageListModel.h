#pragma once

#include "model/Typedlist.h"

#include <QAbstractListModel>
#include <QIcon>
#include <array>

class TPageList;
class TWebPage;

// The page list as one column of rows: row i is page i of the list, shown with its
// caption and its status picture.
class TPageListModel
    : public QAbstractListModel
    , private TListObserver
{
    Q_OBJECT
public:
    enum Roles { PageRole = Qt::UserRole + 1 };

    explicit TPageListModel(TPageList *pages, QObject *parent = nullptr);
    ~TPageListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An in-place edit of a description is handed to the window, which decides.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    TWebPage *PageAt(const QModelIndex &index) const;
    QModelIndex IndexOf(const TWebPage *page) const;

    // The ten status pictures, by icon index.
    static const QIcon &StatusIcon(int iconIndex);

Q_SIGNALS:
    void DescriptionEdited(TWebPage *page, const QString &text);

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

    TPageList *m_pages;
    int m_insertFirst = 0;
    int m_insertLast = -1;
};
