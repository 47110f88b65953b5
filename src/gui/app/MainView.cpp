// The page list view of the main window: selection, info panel, status bar, in-place
// edits, moving pages by hand and the visual preferences.
#include "app/Main_frm.h"

#include "Session.h"
#include "alerts/UpdateAlerts.h"
#include "app/DetailsView.h"
#include "app/MainCommands.h"
#include "app/PageInfoPanel.h"
#include "app/PageListModel.h"
#include "app/PageSelection.h"
#include "app/PageSort.h"
#include "app/Tray.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "model/AlertQueue.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QAction>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

// Both views share the proxy and the selection model. Whichever one is shown is the view that gets
// focus, scrolling and the current index.
QAbstractItemView *TMainFrm::PageView() const
{
    if (m_detailsShown)
        return m_lvDetails;
    return m_lvURLs;
}

void TMainFrm::SetDetails(bool on)
{
    // This is set before the early return, so the checkable item matches the stored setting even
    // when the mode does not change, as when loadPrefs applies it.
    m_commands->miDetails->setChecked(on);
    if (on == m_detailsShown)
        return;
    // Focus is read before m_detailsShown changes, because PageView answers by that flag. After
    // the swap, focus moves to the new view only if the old one had it.
    const bool hadFocus = PageView()->hasFocus();
    m_detailsShown = on;
    m_lvDetails->SetColumnsShown(on);
    if (on) {
        // The plain list selected its one column; the table selects whole rows.
        QItemSelectionModel *selection = m_lvURLs->selectionModel();
        selection->select(selection->selection(),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    m_lvDetails->setVisible(on);
    m_lvURLs->setVisible(!on);
    if (hadFocus)
        PageView()->setFocus();
    const QModelIndex current = PageView()->currentIndex();
    if (current.isValid())
        PageView()->scrollTo(current);
}

void TMainFrm::selectionChanged()
{
    lvURLsChange();
    updateModifyCommands();
}

void TMainFrm::rowsChanged(const QModelIndex &first, const QModelIndex &last)
{
    if (m_exited || !m_pages)
        return;
    // Only a lone selected page is redrawn, and only if its model row lies within the changed
    // range. With rows 3 to 7 changed and the page at row 5, the status and the info are redrawn;
    // at row 9, nothing is.
    const QList<TWebPage *> &pages = m_selection->SelectedPagesAnyOrder();
    if (pages.size() != 1)
        return;
    const int row = m_model->RowOf(pages.first());
    if (row < first.row() || row > last.row())
        return;
    ShowStatusText();
    ShowPageInfo();
}

void TMainFrm::ApplyVisualPrefs()
{
    m_commands->toolBar->setVisible(m_prefs->ShowToolbar);
    statusBar()->setVisible(m_prefs->ShowStatusbar);
    if (m_prefs->ShowInfo)
        ShowPageInfo();
    m_pnlPageInfo->setVisible(m_prefs->ShowInfo);
    // A one-column list selects whole rows either way; RowSelect has nothing to change.
    const bool onTop = m_prefs->AlwaysOnTop;
    // The flag is compared first, so an unchanged preference does not hide and show the window
    // again.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (wasVisible)
            show(); // changing the flags hides the window
    }
    const bool manual = m_prefs->Connection == TConnectionMode::OfflineSwitch;
    m_commands->miOffline->setVisible(manual);
    m_commands->offlineSeparator->setVisible(manual);
    // Redraws the caption and the tray's offline mark for the current connection setting.
    IsOnline();
    m_proxy->SetSort(m_prefs->Sort);
}

void TMainFrm::ShowStatusText()
{
    const QList<TWebPage *> &pages = m_selection->SelectedPagesAnyOrder();
    QString text;
    // A scheduler hold text for the lone selected page wins over its error or its address. With
    // several pages only the count shows, e.g. "3 pages selected". With none, the text is empty.
    const QString held = pages.size() == 1 && m_session && m_session->Scheduler()
            ? m_session->Scheduler()->HoldText(*pages.first())
            : QString();
    if (!held.isEmpty())
        text = held;
    else if (pages.size() == 1)
        text = pages.first()->ErrorText.isEmpty()
                ? pages.first()->URL
                : QStringLiteral("Error: ") + pages.first()->ErrorText;
    else if (pages.size() > 1)
        text = QString::number(pages.size()) + QStringLiteral(" pages selected");
    // The label is set only when its text changes, since this runs on every scheduler tick.
    if (m_statusText->text() != text)
        m_statusText->setText(text);
}

void TMainFrm::ShowPageInfo()
{
    if (!m_prefs || !m_prefs->ShowInfo)
        return;
    m_pnlPageInfo->ShowPages(m_selection->SelectedPagesAnyOrder());
}

void TMainFrm::ShowCheckDue()
{
    // Runs on each scheduler tick, and only a lone selected page gets its due time refreshed.
    if (!m_prefs || !m_prefs->ShowInfo)
        return;
    const QList<TWebPage *> &pages = m_selection->SelectedPagesAnyOrder();
    if (pages.size() != 1)
        return;
    m_pnlPageInfo->ShowCheckDue(*pages.first());
}

void TMainFrm::UpdateNewCommands()
{
    bool anyNew = false;
    // The scan stops at the first new page. If there is none, the selection is not read and the
    // cancel-new button is disabled.
    for (int i = 0; i < m_pages->Count() && !anyNew; ++i)
        anyNew = m_pages->Items(i)->IsNew;
    m_commands->miOpenUpdated->setEnabled(anyNew);
    bool selectedNew = false;
    if (anyNew) {
        for (const TWebPage *page : m_selection->SelectedPagesAnyOrder()) {
            if (page->IsNew) {
                selectedNew = true;
                break;
            }
        }
    }
    m_commands->tbCancelNew->setEnabled(selectedNew);
    pmTrayPopup();
}

void TMainFrm::updateSelectionCommands()
{
    const QList<TWebPage *> &pages = m_selection->SelectedPagesAnyOrder();
    const bool any = !pages.isEmpty();
    for (QAction *action : {m_commands->tbDelete, m_commands->tbDisable, m_commands->tbCheck,
                            m_commands->miProperties})
        action->setEnabled(any);
    m_commands->miCopyURL->setEnabled(pages.size() == 1);
    // The list's pop-up menu shows nothing without a selection.
    for (QAction *action : m_commands->pmURLs->actions())
        action->setVisible(any);
}

void TMainFrm::updateCheckAll()
{
    // m_pages is null until FormCreate, so the tray's new count is refreshed only once the list
    // exists.
    const bool any = m_pages && m_pages->Count() > 0;
    m_commands->tbCheckAll->setEnabled(any);
    pmTrayPopup();
    if (m_pages)
        m_tray->TrayUpdateNew(*m_pages);
}

void TMainFrm::lvURLsChange()
{
    // Runs on every selection change, filter change and proxy reset. It does nothing after the
    // exit sequence or before the list is made.
    if (m_exited || !m_pages)
        return;
    updateSelectionCommands();
    updateChangesCommand();
    UpdateNewCommands();
    ShowStatusText();
    ShowPageInfo();
}

void TMainFrm::lvURLsEdited(TWebPage *page, const QString &text)
{
    if (text.isEmpty()) {
        ShowMessage(QStringLiteral("Description cannot be blank."), MsgIcon::Error);
        return; // the row keeps its caption
    }
    page->SetDescription(text);
}

void TMainFrm::lblPageInfoURLClick()
{
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    if (pages.size() == 1)
        openPage(pages.first());
    UpdateNewCommands();
}

void TMainFrm::openPage(TWebPage *page)
{
    // If the alert queue refuses the opening, neither the alerts nor the browser hear of it.
    if (!AlertQueue::PageOpened(page, *m_prefs))
        return;
    if (m_alerts)
        m_alerts->PageHandled(page);
    OpenInBrowser(page->OpenAddress(), *m_prefs, this);
}

void TMainFrm::MovePage(bool down)
{
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    // Moving by hand needs exactly one selected page, the manual sort and the proxy sorted on its
    // first column, so that the list's order is the order shown.
    if (pages.size() != 1 || m_prefs->Sort != TSortOrder::Manual || m_proxy->SortColumn() != 0)
        return;
    const int index = m_pages->IndexOf(pages.first());
    // In a list of 5, the page at index 4 cannot move down. Otherwise the pair swapped starts at
    // the lower index: index when moving down, index - 1 when moving up.
    if ((!down && index == 0) || (down && index == m_pages->Count() - 1))
        return;
    m_pages->ExchangeNeighbours(down ? index : index - 1);
    // The page's new proxy row is found through the model, so that the view follows the moved
    // page.
    PageView()->scrollTo(m_proxy->mapFromSource(m_model->IndexOf(pages.first())));
}
