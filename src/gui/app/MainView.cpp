// The page list view of the main window: selection, info panel, status bar, in-place
// edits, moving pages by hand and the visual preferences.
#include "app/Main_frm.h"

#include "alerts/UpdateAlerts.h"
#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "app/Tray.h"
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

void TMainFrm::buildInfoPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PnlPageInfo"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setVisible(false);
    auto make = [panel](const char *name, const QString &text) {
        auto *label = new QLabel(text, panel);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_lblPageInfoDescription = make("lblPageInfoDescription", {});
    QFont bold = m_lblPageInfoDescription->font();
    bold.setBold(true);
    m_lblPageInfoDescription->setFont(bold);
    m_lblPageInfoURLTxt = make("lblPageInfoURLTxt", QStringLiteral("Address:"));
    m_lblPageInfoURL = make("lblPageInfoURL", {});
    m_lblPageInfoURL->setStyleSheet(QStringLiteral("color: palette(link);"));
    m_lblPageInfoURL->installEventFilter(this);
    m_lblPageInfoStatus = make("lblPageInfoStatus", QStringLiteral("Status:"));
    m_lblPageInfoInterval = make("lblPageInfoInterval", QStringLiteral("Interval: "));
    m_lblPageInfoNextCheck = make("lblPageInfoNextCheck", QStringLiteral("Check due:"));

    auto *address = new QHBoxLayout;
    address->addWidget(m_lblPageInfoURLTxt);
    address->addWidget(m_lblPageInfoURL, 1);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    layout->addWidget(m_lblPageInfoDescription);
    layout->addLayout(address);
    layout->addWidget(m_lblPageInfoStatus);
    layout->addWidget(m_lblPageInfoInterval);
    layout->addWidget(m_lblPageInfoNextCheck);
    m_pnlPageInfo = panel;
}

QList<TWebPage *> TMainFrm::SelectedPages() const
{
    if (!m_selectionKnown || !m_selectionInViewOrder)
        scanSelection();
    return m_selected;
}

const QList<TWebPage *> &TMainFrm::selectedPagesAnyOrder() const
{
    if (!m_selectionKnown)
        scanSelection();
    return m_selected;
}

void TMainFrm::scanSelection() const
{
    ++m_selectionScans;
    m_selected.clear();
    m_selectionKnown = true;
    m_selectionInViewOrder = true;
    const QItemSelectionModel *selection = m_lvURLs->selectionModel();
    if (!selection || !m_model)
        return;
    // The rows of the selection's ranges, each once: asking the selection row by row costs a
    // search of all its ranges for every row.
    QList<int> rows;
    for (const QItemSelectionRange &range : selection->selection()) {
        if (!range.isValid() || range.model() != m_proxy || range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    m_selected.reserve(rows.size());
    for (int row : rows)
        if (TWebPage *page = m_model->PageAt(m_proxy->mapToSource(m_proxy->index(row, 0))))
            m_selected.append(page);
}

void TMainFrm::selectionChanged()
{
    m_selectionKnown = false;
    lvURLsChange();
    updateModifyCommands();
}

void TMainFrm::rowsChanged(const QModelIndex &first, const QModelIndex &last)
{
    if (m_exited || !m_pages)
        return;
    const QList<TWebPage *> &pages = selectedPagesAnyOrder();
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
    m_toolBar->setVisible(m_prefs->ShowToolbar);
    statusBar()->setVisible(m_prefs->ShowStatusbar);
    if (m_prefs->ShowInfo)
        ShowPageInfo();
    m_pnlPageInfo->setVisible(m_prefs->ShowInfo);
    // A one-column list selects whole rows either way; RowSelect has nothing to change.
    const bool onTop = m_prefs->AlwaysOnTop;
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (wasVisible)
            show(); // changing the flags hides the window
    }
    const bool manual = m_prefs->Connection == TConnectionMode::OfflineSwitch;
    Command(QStringLiteral("miOffline"))->setVisible(manual);
    m_offlineSeparator->setVisible(manual);
    IsOnline();
    m_proxy->SetSort(m_prefs->Sort);
}

void TMainFrm::ShowStatusText()
{
    const QList<TWebPage *> &pages = selectedPagesAnyOrder();
    QString text;
    if (pages.size() == 1)
        text = pages.first()->ErrorText.isEmpty()
                ? pages.first()->URL
                : QStringLiteral("Error: ") + pages.first()->ErrorText;
    else if (pages.size() > 1)
        text = QString::number(pages.size()) + QStringLiteral(" pages selected");
    if (m_statusText->text() != text)
        m_statusText->setText(text);
}

void TMainFrm::ShowPageInfo()
{
    if (!m_prefs || !m_prefs->ShowInfo)
        return;
    const QList<TWebPage *> &pages = selectedPagesAnyOrder();
    if (pages.size() != 1) {
        m_lblPageInfoDescription->clear();
        m_lblPageInfoURLTxt->clear();
        m_lblPageInfoURL->clear();
        m_lblPageInfoURL->unsetCursor();
        m_lblPageInfoInterval->clear();
        m_lblPageInfoNextCheck->clear();
        m_lblPageInfoStatus->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_lblPageInfoStatus->setEnabled(false);
        m_lblPageInfoStatus->setText(pages.isEmpty()
                                             ? QStringLiteral("[No pages selected]")
                                             : QStringLiteral("[") + QString::number(pages.size())
                                                     + QStringLiteral(" pages selected]"));
        return;
    }
    const TWebPage *page = pages.first();
    m_lblPageInfoStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lblPageInfoStatus->setEnabled(true);
    m_lblPageInfoURLTxt->setText(QStringLiteral("Address:"));
    m_lblPageInfoURL->setCursor(Qt::PointingHandCursor);
    m_lblPageInfoDescription->setText(page->Description);
    m_lblPageInfoURL->setText(page->OpenAddress());
    QString status;
    if (page->NoChecksum)
        status = QStringLiteral("Status: Unknown");
    else if (page->ErrorText.isEmpty())
        status = QStringLiteral("Status: OK");
    else
        status = QStringLiteral("Status: ") + page->ErrorText;
    m_lblPageInfoStatus->setText(status);
    m_lblPageInfoInterval->setText(QStringLiteral("Interval: ") + IntervalText(page->Interval));
    ShowCheckDue();
}

void TMainFrm::ShowCheckDue()
{
    if (!m_prefs || !m_prefs->ShowInfo)
        return;
    const QList<TWebPage *> &pages = selectedPagesAnyOrder();
    if (pages.size() != 1)
        return;
    const qint64 due = pages.first()->DueTime();
    const qint64 now = CurrentTime();
    const QString text = due < now
            ? QStringLiteral("Check due: Now")
            : QStringLiteral("Check due: ") + IntervalText(int((due - now) / 60));
    if (m_lblPageInfoNextCheck->text() != text)
        m_lblPageInfoNextCheck->setText(text);
}

void TMainFrm::UpdateNewCommands()
{
    bool anyNew = false;
    for (int i = 0; i < m_pages->Count() && !anyNew; ++i)
        anyNew = m_pages->Items(i)->IsNew;
    Command(QStringLiteral("miOpenUpdated"))->setEnabled(anyNew);
    bool selectedNew = false;
    if (anyNew) {
        for (const TWebPage *page : selectedPagesAnyOrder()) {
            if (page->IsNew) {
                selectedNew = true;
                break;
            }
        }
    }
    Command(QStringLiteral("tbCancelNew"))->setEnabled(selectedNew);
    pmTrayPopup();
}

void TMainFrm::updateSelectionCommands()
{
    const QList<TWebPage *> &pages = selectedPagesAnyOrder();
    const bool any = !pages.isEmpty();
    for (const char *name : {"tbDelete", "tbDisable", "tbCheck", "miProperties"})
        Command(QString::fromLatin1(name))->setEnabled(any);
    Command(QStringLiteral("miCopyURL"))->setEnabled(pages.size() == 1);
    // The list's pop-up menu shows nothing without a selection.
    for (QAction *action : m_pmURLs->actions())
        action->setVisible(any);
}

void TMainFrm::updateCheckAll()
{
    const bool any = m_pages && m_pages->Count() > 0;
    Command(QStringLiteral("tbCheckAll"))->setEnabled(any);
    pmTrayPopup();
    if (m_pages)
        m_tray->TrayUpdateNew(*m_pages);
}

void TMainFrm::lvURLsChange()
{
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
    const QList<TWebPage *> pages = SelectedPages();
    if (pages.size() == 1)
        openPage(pages.first());
    UpdateNewCommands();
}

void TMainFrm::openPage(TWebPage *page)
{
    if (!AlertQueue::PageOpened(page, *m_prefs))
        return;
    if (m_alerts)
        m_alerts->PageHandled(page);
    OpenInBrowser(page->OpenAddress(), *m_prefs, this);
}

void TMainFrm::MovePage(bool down)
{
    const QList<TWebPage *> pages = SelectedPages();
    if (pages.size() != 1 || m_prefs->Sort != TSortOrder::Manual)
        return;
    const int index = m_pages->IndexOf(pages.first());
    if ((!down && index == 0) || (down && index == m_pages->Count() - 1))
        return;
    m_pages->ExchangeNeighbours(down ? index : index - 1);
    m_lvURLs->scrollTo(m_proxy->mapFromSource(m_model->IndexOf(pages.first())));
}
