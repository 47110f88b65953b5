#pragma once

#include <QList>
#include <QObject>

class QListView;
class TPageListModel;
class TPageSortProxy;
class TWebPage;

// The pages selected in the list view. The selection is read from the view once for each
// change of the selection or of the list's rows, never for a change within a row: with
// thousands of rows selected, reading it costs far more than a check's progress step.
class TPageSelection : public QObject
{
    Q_OBJECT
public:
    explicit TPageSelection(QListView *view, QObject *parent = nullptr);
    // The view shows `proxy` over `model` from now on: its rows are read from them. Called
    // before anything else connects to the view's selection, so that it is forgotten first.
    void Attach(TPageListModel *model, TPageSortProxy *proxy);

    // The selected pages, from the first selected row of the view downwards.
    QList<TWebPage *> SelectedPages() const;
    // The selected pages, in view order unless the view was re-sorted since they were read.
    const QList<TWebPage *> &SelectedPagesAnyOrder() const;
    // How often the selection has been read from the view.
    int ScanCount() const { return m_selectionScans; }

private:
    void scanSelection() const;

    QListView *m_lvURLs;
    TPageListModel *m_model = nullptr;
    TPageSortProxy *m_proxy = nullptr;
    // The selection as last read from the view; pages leave it only through a change of the
    // selection or the removal of their rows, which make it unknown.
    mutable QList<TWebPage *> m_selected;
    mutable bool m_selectionKnown = false;
    mutable bool m_selectionInViewOrder = false;
    mutable int m_selectionScans = 0;
};
