#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class TPageList;
class TPageListModel;
class TPageSelection;
class TPageSortProxy;
class TWebPage;

// The filter box above the page list (Ctrl+L focuses it, Escape clears it), the View > Tags
// menu and the status bar's count of the pages shown while either hides some. A change of the
// filter keeps selected only the selected pages that stay in view, so that no command reaches
// a hidden page.
class TPageFilterBar : public QObject
{
    Q_OBJECT
public:
    // The box and the count are made here; the window places them.
    TPageFilterBar(QListView *view, QWidget *parent);
    void Attach(TPageList *pages, TPageListModel *model, TPageSortProxy *proxy,
                const TPageSelection *selection);

    QLineEdit *edFilter() const { return m_edFilter; }
    QLabel *lblShown() const { return m_lblShown; }

    // Ctrl+L: to the box, its words selected.
    void FocusFilter();
    // Narrows the list to the pages with `tag` (ignoring case); empty: every page.
    void SetTag(const QString &tag);
    // Fills the Tags menu: "All pages" and every tag in the list, the chosen one checked.
    void FillTagsMenu(QMenu *menu);
    // Pages' tags changed: filters again, if a filter is on.
    void Refilter();

Q_SIGNALS:
    // The pages shown, and so maybe the selection, changed.
    void FilterChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs `change` of the filter, keeping the selection on the pages that stay in view.
    void apply(const std::function<void()> &change);
    // The rows shown are about to change: the selection is let go of until they have.
    void letGoOfSelection();
    void rowsChanged();
    void showCount();

    QListView *m_lvURLs;
    QLineEdit *m_edFilter;
    QLabel *m_lblShown;
    TPageList *m_pages = nullptr;
    QPointer<TPageListModel> m_model; // goes before the window
    TPageSortProxy *m_proxy = nullptr;
    const TPageSelection *m_selection = nullptr;
    bool m_rowsChanged = false;
    QSet<const TWebPage *> m_kept; // the selected pages while the rows change
    const TWebPage *m_current = nullptr;
};
