// The commands of the main window: menus, tool bar, the list's pop-up menu, the tray menu
// and the keys.
#include "app/Main_frm.h"

#include "Session.h"
#include "alerts/UpdateAlerts.h"
#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "app/Tray.h"
#include "check/Scheduler.h"
#include "check/UpdateLog.h"
#include "desktop/BrowserGui.h"
#include "desktop/Help_frm.h"
#include "dialogs/About_frm.h"
#include "dialogs/Addmod_frm.h"
#include "dialogs/Find_frm.h"
#include "dialogs/Import_frm.h"
#include "dialogs/Interval_frm.h"
#include "dialogs/Prefs_frm.h"
#include "dialogs/Prop_frm.h"
#include "dialogs/Url_frm.h"
#include "history/HistoryStore.h"
#include "model/AlertQueue.h"
#include "model/PageList.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "prefs/Prefs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QToolBar>
#include <QUrl>

QAction *TMainFrm::addCommand(const QString &name, const QString &caption, const QKeySequence &key,
                              void (TMainFrm::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    m_commands.insert(name, action);
    return action;
}

QAction *TMainFrm::Command(const QString &name) const
{
    return m_commands.value(name);
}

void TMainFrm::buildCommands()
{
    buildFileMenu();
    QMenu *page = buildPageMenu();
    buildToolsMenu();
    buildHelpMenu();
    // The Page and Tools menus are set right before they open; the shortcuts follow the
    // same rules through the selection updates.
    connect(page, &QMenu::aboutToShow, this, &TMainFrm::lvURLsChange);
    connect(page, &QMenu::aboutToShow, this, &TMainFrm::updateModifyCommands);
    buildToolBar();
    buildListMenu();
    buildTrayMenu();
}

void TMainFrm::buildFileMenu()
{
    using K = QKeySequence;
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(addCommand(QStringLiteral("miImportExport"),
                               QStringLiteral("&Import and export..."), {},
                               &TMainFrm::miImportExportClick));
    file->addSeparator();
    QAction *offline = addCommand(QStringLiteral("miOffline"), QStringLiteral("Work &offline"),
                                  K(Qt::Key_F12), &TMainFrm::miOfflineClick);
    offline->setCheckable(true);
    file->addAction(offline);
    m_offlineSeparator = file->addSeparator();
    m_offlineSeparator->setObjectName(QStringLiteral("mi5"));
    file->addAction(addCommand(QStringLiteral("miMinimize"), QStringLiteral("&Minimize to tray"),
                               {}, &TMainFrm::miMinimizeClick));
    file->addAction(addCommand(QStringLiteral("miExit"), QStringLiteral("E&xit"), {},
                               &TMainFrm::miExitClick));
}

QMenu *TMainFrm::buildPageMenu()
{
    using K = QKeySequence;
    QMenu *page = menuBar()->addMenu(QStringLiteral("&Page"));
    page->setObjectName(QStringLiteral("miWebpage"));
    page->addAction(addCommand(QStringLiteral("miAdd"), QStringLiteral("&Add new..."),
                               K(Qt::CTRL | Qt::Key_N), &TMainFrm::tbAddClick));
    page->addAction(addCommand(QStringLiteral("miModify"), QStringLiteral("&Modify..."),
                               K(Qt::CTRL | Qt::Key_M), &TMainFrm::tbModifyClick));
    page->addAction(addCommand(QStringLiteral("miDelete"), QStringLiteral("&Delete"),
                               K(Qt::CTRL | Qt::Key_D), &TMainFrm::tbDeleteClick));
    page->addAction(addCommand(QStringLiteral("miDisable"),
                               QStringLiteral("&Toggle Disable/Enable"), K(Qt::CTRL | Qt::Key_T),
                               &TMainFrm::tbDisableClick));
    page->addAction(addCommand(QStringLiteral("miCancelNew"),
                               QStringLiteral("Cancel '&new' status"), K(Qt::CTRL | Qt::Key_X),
                               &TMainFrm::tbCancelNewClick));
    page->addAction(addCommand(QStringLiteral("miCopyURL"), QStringLiteral("C&opy address"),
                               K(Qt::CTRL | Qt::Key_C), &TMainFrm::miCopyURLClick));
    page->addAction(addCommand(QStringLiteral("miShowChanges"), QStringLiteral("Show c&hanges..."),
                               K(Qt::CTRL | Qt::Key_H), &TMainFrm::miShowChangesClick));
    page->addSeparator();
    page->addAction(addCommand(QStringLiteral("miCheck"), QStringLiteral("&Check for update"),
                               K(Qt::Key_F5), &TMainFrm::tbCheckClick));
    page->addSeparator();
    page->addAction(addCommand(QStringLiteral("miProperties"), QStringLiteral("&Properties..."), {},
                               &TMainFrm::miPropertiesClick));
    return page;
}

void TMainFrm::buildToolsMenu()
{
    using K = QKeySequence;
    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(addCommand(QStringLiteral("miFind"), QStringLiteral("&Find..."),
                                K(Qt::CTRL | Qt::Key_F), &TMainFrm::miFindClick));
    m_logMenu = tools->addMenu(QStringLiteral("&Open log file"));
    m_logMenu->addAction(
            addCommand(QStringLiteral("pmText"), QStringLiteral("&Text log file"), {}, nullptr));
    m_logMenu->addAction(
            addCommand(QStringLiteral("pmHTML"), QStringLiteral("&HTML log file"), {}, nullptr));
    m_logMenu->addAction(
            addCommand(QStringLiteral("pmXML"), QStringLiteral("&XML log file"), {}, nullptr));
    connect(Command(QStringLiteral("pmText")), &QAction::triggered, this,
            [this] { OpenLogFile(m_prefs->LogFile); });
    connect(Command(QStringLiteral("pmHTML")), &QAction::triggered, this,
            [this] { OpenLogFile(m_prefs->LogFileHTML); });
    connect(Command(QStringLiteral("pmXML")), &QAction::triggered, this,
            [this] { OpenLogFile(m_prefs->LogFileXML); });
    tools->addSeparator();
    tools->addAction(addCommand(QStringLiteral("miCheckAll"), QStringLiteral("C&heck all pages"),
                                K(Qt::Key_F6), &TMainFrm::tbCheckAllClick));
    tools->addAction(addCommand(QStringLiteral("miOpenUpdated"),
                                QStringLiteral("Open all &updated pages"), K(Qt::CTRL | Qt::Key_U),
                                &TMainFrm::miOpenUpdatedClick));
    tools->addSeparator();
    tools->addAction(addCommand(QStringLiteral("miPreferences"), QStringLiteral("&Preferences..."),
                                K(Qt::CTRL | Qt::Key_P), &TMainFrm::miPreferencesClick));
}

void TMainFrm::buildHelpMenu()
{
    using K = QKeySequence;
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(addCommand(QStringLiteral("miContents"), QStringLiteral("&Contents..."),
                               K(Qt::Key_F1), &TMainFrm::miContentsClick));
    help->addAction(addCommand(QStringLiteral("miGettingStarted"),
                               QStringLiteral("&Getting started..."), {},
                               &TMainFrm::miGettingStartedClick));
    Command(QStringLiteral("miGettingStarted"))->setVisible(false);
    help->addSeparator();
    help->addAction(addCommand(QStringLiteral("miAbout"), QStringLiteral("&About..."), {},
                               &TMainFrm::miAboutClick));
}

void TMainFrm::buildToolBar()
{
    auto icon = [](const char *name) {
        return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
    };
    // The caption under its picture.
    m_toolBar = addToolBar(QStringLiteral("Tool bar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(24, 24));
    auto tool = [&](const char *name, const char *caption, const char *hint, const char *picture,
                    void (TMainFrm::*handler)()) {
        QAction *action =
                addCommand(QString::fromLatin1(name), QString::fromLatin1(caption), {}, handler);
        action->setToolTip(QString::fromLatin1(hint));
        action->setIcon(icon(picture));
        action->setEnabled(false);
        m_toolBar->addAction(action);
        return action;
    };
    tool("tbAdd", "Add", "Add web page", "tb-add", &TMainFrm::tbAddClick)->setEnabled(true);
    tool("tbModify", "Modify", "Modify web page", "tb-modify", &TMainFrm::tbModifyClick);
    tool("tbDelete", "Delete", "Delete web page", "tb-delete", &TMainFrm::tbDeleteClick);
    tool("tbDisable", "Disable", "Toggle Disable/Enable", "tb-disable", &TMainFrm::tbDisableClick);
    tool("tbCancelNew", "Cancel New", "Cancel 'new' status", "tb-cancelnew",
         &TMainFrm::tbCancelNewClick);
    m_toolBar->addSeparator();
    tool("tbCheck", "Check", "Check selected web page(s)", "tb-check", &TMainFrm::tbCheckClick);
    tool("tbCheckAll", "Check All", "Check all web pages", "tb-checkall",
         &TMainFrm::tbCheckAllClick);
    QAction *cancel = tool("tbCancelCheck", "Cancel check", "Cancel current check(s)",
                           "tb-cancelcheck", nullptr);
    // A Shift-click also ends the batches; the modifiers are those of the releasing click.
    connect(cancel, &QAction::triggered, this, [this] {
        tbCancelCheckClick(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
}

void TMainFrm::buildListMenu()
{
    m_pmURLs = new QMenu(this);
    m_pmURLs->setObjectName(QStringLiteral("pmURLs"));
    QAction *open = addCommand(QStringLiteral("pmOpen"), QStringLiteral("Open"), {},
                               &TMainFrm::lvURLsDblClick);
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    m_pmURLs->addAction(open);
    m_pmURLs->addAction(addCommand(QStringLiteral("pmCheck"), QStringLiteral("&Check for update"),
                                   {}, &TMainFrm::tbCheckClick));
    m_pmURLs->addSeparator();
    m_pmURLs->addAction(addCommand(QStringLiteral("pmAdd"), QStringLiteral("&Add new..."), {},
                                   &TMainFrm::tbAddClick));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmModify"), QStringLiteral("&Modify..."), {},
                                   &TMainFrm::tbModifyClick));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmDelete"), QStringLiteral("&Delete"), {},
                                   &TMainFrm::tbDeleteClick));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmDisable"),
                                   QStringLiteral("&Toggle Disable/Enable"), {},
                                   &TMainFrm::tbDisableClick));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmCancelNew"),
                                   QStringLiteral("Cancel '&new' status"), {},
                                   &TMainFrm::tbCancelNewClick));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmCopyURL"), QStringLiteral("C&opy address"), {},
                                   &TMainFrm::miCopyURLClick));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmShowChanges"),
                                   QStringLiteral("Show c&hanges..."), {},
                                   &TMainFrm::miShowChangesClick));
    m_pmURLs->addSeparator()->setObjectName(QStringLiteral("pm2"));
    m_pmURLs->addAction(addCommand(QStringLiteral("pmProperties"), QStringLiteral("&Properties..."),
                                   {}, &TMainFrm::miPropertiesClick));
    connect(m_lvURLs, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QList<TWebPage *> pages = SelectedPages();
        if (pages.isEmpty())
            return; // the menu shows nothing without a selection
        bool anyNew = false;
        for (const TWebPage *p : pages)
            anyNew = anyNew || p->IsNew;
        Command(QStringLiteral("pmCopyURL"))->setEnabled(pages.size() == 1);
        Command(QStringLiteral("pmProperties"))->setEnabled(pages.size() == 1);
        Command(QStringLiteral("pmCancelNew"))->setEnabled(anyNew);
        m_pmURLs->popup(m_lvURLs->viewport()->mapToGlobal(pos));
    });
    connect(m_lvURLs, &QAbstractItemView::doubleClicked, this, &TMainFrm::lvURLsDblClick);
}

void TMainFrm::buildTrayMenu()
{
    QAction *trayOffline =
            addCommand(QStringLiteral("pmTrayOffline"), QStringLiteral("&Work offline"), {},
                       &TMainFrm::miOfflineClick);
    trayOffline->setCheckable(true);
    auto *traySeparator = new QAction(this);
    traySeparator->setSeparator(true);
    QAction *restore = addCommand(QStringLiteral("pmRestore"), QStringLiteral("&Restore"), {},
                                  &TMainFrm::pmRestoreClick);
    // The Tools menu's log commands under the tray's own caption.
    auto *trayLogMenu = new QMenu(QStringLiteral("Open &log file"), this);
    trayLogMenu->setObjectName(QStringLiteral("pmLog"));
    trayLogMenu->addActions(m_logMenu->actions());
    QAction *trayLog = trayLogMenu->menuAction();
    m_tray->SetMenu(
            {addCommand(QStringLiteral("pmTrayAdd"), QStringLiteral("&Add page"), {},
                        &TMainFrm::pmTrayAddClick),
             addCommand(QStringLiteral("pmTrayCheckAll"), QStringLiteral("&Check all pages"), {},
                        &TMainFrm::tbCheckAllClick),
             addCommand(QStringLiteral("pmTrayOpenUpdated"), QStringLiteral("&Open updated pages"),
                        {}, &TMainFrm::miOpenUpdatedClick),
             trayLog, trayOffline, traySeparator, restore,
             addCommand(QStringLiteral("pmClose"), QStringLiteral("E&xit"), {},
                        &TMainFrm::miExitClick)},
            restore);
    connect(m_tray->pmTray(), &QMenu::aboutToShow, this, &TMainFrm::pmTrayPopup);
}

void TMainFrm::pmTrayPopup()
{
    if (!m_pages)
        return;
    bool anyNew = false;
    for (int i = 0; i < m_pages->Count() && !anyNew; ++i)
        anyNew = m_pages->Items(i)->IsNew;
    Command(QStringLiteral("pmTrayCheckAll"))->setEnabled(m_pages->Count() > 0);
    Command(QStringLiteral("miCheckAll"))->setEnabled(m_pages->Count() > 0);
    Command(QStringLiteral("pmTrayOpenUpdated"))->setEnabled(anyNew);
    Command(QStringLiteral("pmTrayOffline"))
            ->setVisible(m_prefs->Connection == TConnectionMode::OfflineSwitch);
    Command(QStringLiteral("pmRestore"))
            ->setText(isVisible() && !isMinimized() ? QStringLiteral("&Minimize")
                                                    : QStringLiteral("&Restore"));
}

void TMainFrm::tbAddClick()
{
    runAddMod(nullptr);
}

void TMainFrm::tbModifyClick()
{
    const QList<TWebPage *> pages = SelectedPages();
    if (pages.size() > 1) {
        runIntervalFrm(pages);
    } else if (pages.size() == 1) {
        TWebPage *page = pages.first();
        if (page->Checking) {
            ShowMessage(QStringLiteral("Can't modify \"") + page->Description
                                + QStringLiteral("\" while it's being checked for updates."),
                        MsgIcon::Error);
            return;
        }
        runAddMod(page);
    }
    ShowPageInfo();
}

void TMainFrm::runIntervalFrm(const QList<TWebPage *> &pages)
{
    if (m_intervalFrm || m_exited)
        return;
    TIntervalFrm frm(pages, m_prefs->AlwaysOnTop, this);
    m_intervalFrm = &frm;
    frm.exec();
    m_intervalFrm = nullptr;
}

TFindFrm *TMainFrm::FindFrm() const
{
    return m_findFrm;
}

void TMainFrm::miFindClick()
{
    if (m_findFrm) {
        m_findFrm->raise();
        m_findFrm->activateWindow();
        return;
    }
    m_findFrm = new TFindFrm(m_lvURLs, m_prefs->AlwaysOnTop, this);
    m_findFrm->show();
}

void TMainFrm::miImportExportClick()
{
    if (m_importFrm || m_exited || !m_pages)
        return;
    TImportHost host{*m_pages, *m_prefs, {}, QDir::homePath(), Paths::ConfigRoot()};
    host.PagesChanged = [this] {
        m_proxy->Resort();
        updateCheckAll();
        m_tray->TrayUpdateNew(*m_pages);
        lvURLsChange();
    };
    host.ForgetHistory = [this](const QList<THistoryKey> &keys) {
        m_session->ForgetHistory(keys);
        updateChangesCommand();
    };
    TImportFrm frm(std::move(host), this);
    m_importFrm = &frm;
    frm.exec();
    m_importFrm = nullptr;
}

void TMainFrm::pmTrayAddClick()
{
    if (!isVisible() || isMinimized())
        AppRestore();
    tbAddClick();
}

void TMainFrm::runAddMod(TWebPage *page)
{
    // One operation at a time: the dialogs are modal, but a tray command can still come in.
    if (m_addModFrm || m_exited || !m_pages)
        return;
    TAddModHost host{*m_pages, *m_prefs};
    host.Checker = Checker();
    host.IsOnline = [this] {
        return IsOnline();
    };
    host.TraySetBusy = [this](bool busy) {
        setDialogBusy(busy);
    };
    host.ShowAddedPage = [this](TWebPage *added) {
        m_proxy->Resort();
        const QModelIndex index = m_proxy->mapFromSource(m_model->IndexOf(added));
        m_lvURLs->clearSelection();
        m_lvURLs->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_lvURLs->scrollTo(index);
        updateCheckAll();
    };
    host.ResortPages = [this] {
        m_proxy->Resort();
    };
    host.TrayUpdateNew = [this] {
        m_tray->TrayUpdateNew(*m_pages);
    };
    auto frm = std::make_unique<TAddModFrm>(std::move(host), this);
    m_addModFrm = frm.get();
    if (page)
        frm->ModifyWebPage(page);
    else
        frm->AddWebPage();
    m_addModFrm = nullptr;
    lvURLsChange();
    updateModifyCommands();
}

void TMainFrm::updateModifyCommands()
{
    const bool any = m_lvURLs->selectionModel() && m_lvURLs->selectionModel()->hasSelection();
    for (const char *name : {"tbModify", "miModify"})
        Command(QString::fromLatin1(name))->setEnabled(any);
}

void TMainFrm::setDialogBusy(bool busy)
{
    m_dialogBusy = busy;
    m_tray->TraySetBusy(busy || (Checker() && Checker()->RunningChecks() > 0));
}

namespace {

// The changes a command makes to many pages reach the views as one change when it is done.
class TRowUpdates
{
public:
    explicit TRowUpdates(TPageListModel &model)
        : m_model(model)
    {
        m_model.BeginRowUpdates();
    }
    ~TRowUpdates() { m_model.EndRowUpdates(); }
    TRowUpdates(const TRowUpdates &) = delete;
    TRowUpdates &operator=(const TRowUpdates &) = delete;

private:
    TPageListModel &m_model;
};

// Runs of neighbouring numbers in a sorted list.
int countRuns(const QList<int> &sorted)
{
    int runs = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted.at(i) != sorted.at(i - 1) + 1)
            ++runs;
    return runs;
}

// Up to this many runs of rows, deleted pages leave the list run by run, which keeps the
// view's own handling of its selection and current row; beyond it one reset is far cheaper
// (each run costs the sorted view a pass over all its rows).
constexpr int MaxRemovalRuns = 16;

} // namespace

void TMainFrm::tbDeleteClick()
{
    const QList<TWebPage *> pages = SelectedPages();
    if (pages.isEmpty())
        return;
    const QString question = pages.size() == 1 ? QStringLiteral("Delete '")
                    + pages.first()->Description + QStringLiteral("' - Are you sure?")
                                               : QStringLiteral("Delete these ")
                    + QString::number(pages.size()) + QStringLiteral(" web pages - Are you sure?");
    if (m_prefs->ConfDelete
        && ShowMessage(question, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // From the last selected row upwards; a page under check stays and is named afterwards.
    QList<TWebPage *> busy;
    QSet<const TWebPage *> doomed;
    QList<int> rows;
    QList<int> viewRows;
    QList<THistoryKey> forgotten;
    for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
        TWebPage *page = *it;
        const int row = m_model->RowOf(page);
        if (row < 0)
            continue; // gone while the question was open
        if (page->Checking) {
            busy << page;
            continue;
        }
        if (m_alerts)
            m_alerts->PageHandled(page);
        doomed.insert(page);
        rows << row;
        viewRows << m_proxy->mapFromSource(m_model->index(row)).row();
        forgotten << THistoryKey::Of(*page);
    }
    std::sort(rows.begin(), rows.end());
    std::sort(viewRows.begin(), viewRows.end());
    if (countRuns(rows) <= MaxRemovalRuns && countRuns(viewRows) <= MaxRemovalRuns) {
        m_pages->DestroyMany(rows, false);
    } else {
        // What the view shows is kept across the reset: the selected pages that stay, the
        // current row (or the nearest row that stays, above it first) and the top row.
        auto staying = [&](int viewRow) -> TWebPage * {
            TWebPage *page = m_model->PageAt(m_proxy->mapToSource(m_proxy->index(viewRow, 0)));
            return page && !doomed.contains(page) ? page : nullptr;
        };
        auto nearest = [&](int viewRow, bool upFirst) -> TWebPage * {
            const int count = m_proxy->rowCount();
            for (int pass = 0; pass < 2; ++pass) {
                const bool up = (pass == 0) == upFirst;
                for (int r = viewRow; r >= 0 && r < count; r += up ? -1 : 1)
                    if (TWebPage *page = staying(r))
                        return page;
            }
            return nullptr;
        };
        const QModelIndex current = m_lvURLs->currentIndex();
        const QPointer<TWebPage> currentPage =
                current.isValid() ? nearest(current.row(), true) : nullptr;
        const QModelIndex top = m_lvURLs->indexAt(QPoint(0, 0));
        const QPointer<TWebPage> topPage = top.isValid() ? nearest(top.row(), false) : nullptr;
        m_pages->DestroyMany(rows, true);
        QItemSelection keep;
        for (TWebPage *page : std::as_const(busy)) {
            const QModelIndex index = m_proxy->mapFromSource(m_model->IndexOf(page));
            if (index.isValid())
                keep.select(index, index);
        }
        if (currentPage)
            m_lvURLs->selectionModel()->setCurrentIndex(
                    m_proxy->mapFromSource(m_model->IndexOf(currentPage)),
                    QItemSelectionModel::NoUpdate);
        if (!keep.isEmpty())
            m_lvURLs->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
        if (topPage)
            m_lvURLs->scrollTo(m_proxy->mapFromSource(m_model->IndexOf(topPage)),
                               QAbstractItemView::PositionAtTop);
    }
    m_session->ForgetHistory(forgotten);
    for (TWebPage *page : std::as_const(busy))
        ShowMessage(QStringLiteral("Can't delete \"") + page->Description
                            + QStringLiteral("\" as it's currently being checked for updates."),
                    MsgIcon::Error);
    updateCheckAll();
    m_tray->TrayUpdateNew(*m_pages);
    lvURLsChange();
}

void TMainFrm::tbDisableClick()
{
    const TRowUpdates updates(*m_model);
    for (TWebPage *page : SelectedPages())
        page->SetDisabled(!page->Disabled);
}

void TMainFrm::tbCancelNewClick()
{
    {
        const TRowUpdates updates(*m_model);
        for (TWebPage *page : SelectedPages()) {
            if (!page->IsNew)
                continue;
            AlertQueue::Clear(*page);
            if (m_alerts)
                m_alerts->PageHandled(page);
            page->SetNew(false);
        }
    }
    UpdateNewCommands();
    Command(QStringLiteral("tbCancelNew"))->setEnabled(false);
}

void TMainFrm::miCopyURLClick()
{
    const QList<TWebPage *> pages = SelectedPages();
    if (pages.size() == 1)
        QGuiApplication::clipboard()->setText(pages.first()->URL);
}

void TMainFrm::lvURLsDblClick()
{
    for (TWebPage *page : SelectedPages())
        openPage(page);
    UpdateNewCommands();
}

void TMainFrm::miOpenUpdatedClick()
{
    QList<TWebPage *> updated;
    for (int i = 0; i < m_pages->Count(); ++i)
        if (m_pages->Items(i)->IsNew)
            updated << m_pages->Items(i);
    for (TWebPage *page : updated)
        openPage(page);
    UpdateNewCommands();
    Command(QStringLiteral("miOpenUpdated"))->setEnabled(false);
}

void TMainFrm::tbCheckClick()
{
    for (TWebPage *page : SelectedPages())
        page->MarkedForCheck = true;
    Scheduler()->CheckMarked();
}

void TMainFrm::tbCheckAllClick()
{
    Scheduler()->CheckAll();
}

void TMainFrm::tbCancelCheckClick(bool shift)
{
    Scheduler()->CancelChecks(shift);
}

void TMainFrm::miOfflineClick()
{
    // Both commands were toggled together before; the one clicked has toggled itself.
    const bool offline =
            qobject_cast<QAction *>(sender()) == Command(QStringLiteral("pmTrayOffline"))
            ? Command(QStringLiteral("pmTrayOffline"))->isChecked()
            : Command(QStringLiteral("miOffline"))->isChecked();
    Command(QStringLiteral("miOffline"))->setChecked(offline);
    Command(QStringLiteral("pmTrayOffline"))->setChecked(offline);
    if (m_prefs)
        m_prefs->WorkOffline = offline;
    IsOnline();
}

void TMainFrm::miMinimizeClick()
{
    AppMinimize();
}

void TMainFrm::miContentsClick()
{
    ShowHelp(QStringLiteral("Introduction.htm"), this);
}

void TMainFrm::miPropertiesClick()
{
    const QList<TWebPage *> pages = SelectedPages();
    if (pages.size() != 1 || m_exited)
        return;
    ShowProperties(pages.first(), *m_prefs, this, &m_dialog);
}

void TMainFrm::miPreferencesClick()
{
    if (m_exited || !m_prefs)
        return;
    TPrefsHost host{*m_prefs};
    host.DialUpAvailable = m_session->DialUpAvailable();
    host.CookiesAvailable = CookiesAvailable;
    host.ListFont = [this] {
        return m_lvURLs->font();
    };
    host.DeleteHistory = [this] {
        if (THistoryStore *history = m_session->History())
            history->DeleteAll();
        updateChangesCommand();
    };
    // The chosen font becomes the list's at once and is saved at exit, even on Cancel.
    host.SetListFont = [this](const QFont &font) {
        m_prefs->ListFontName = font.family();
        m_prefs->ListFontSize = QFontInfo(font).pointSize();
        m_prefs->ListFontBold = font.bold();
        m_prefs->ListFontItalic = font.italic();
        applyListFont();
    };
    {
        TPrefsFrm frm(std::move(host), this);
        m_dialog = &frm;
        frm.exec();
    }
    // Whichever button closed it; after the exit sequence there is nothing left to show.
    if (!m_exited) {
        m_session->ApplyHistoryPrefs();
        ApplyVisualPrefs();
    }
}

void TMainFrm::miGettingStartedClick()
{
    ShowHelp(QStringLiteral("GettingStarted.htm"), this);
}

void TMainFrm::miAboutClick()
{
    if (m_exited || !m_prefs)
        return;
    TAboutFrm frm(*m_prefs, this);
    m_dialog = &frm;
    frm.exec();
}

void TMainFrm::OpenLogFile(const QString &fileName)
{
    // The file the logs are written to: a relative name is in the data folder.
    const QFileInfo file(LogFilePath(fileName));
    int code = 0;
    if (!file.exists())
        code = 2;
    else
        code = OpenWithDesktop(QUrl::fromLocalFile(file.absoluteFilePath()).toString()).value_or(0);
    if (code != 0)
        ShowMessage(QStringLiteral("There was an error opening the log file:\n")
                            + file.absoluteFilePath() + QStringLiteral("\n\n")
                            + ShellExecuteErrorText(code),
                    MsgIcon::Error);
}

void TMainFrm::pmRestoreClick()
{
    if (isVisible() && !isMinimized())
        AppMinimize();
    else
        AppRestore();
}

void TMainFrm::AppMinimize()
{
    m_tray->AppMinimize(this);
    pmTrayPopup();
}

void TMainFrm::AppRestore()
{
    m_tray->AppRestore(this);
    raise();
    activateWindow();
    pmTrayPopup();
}

void TMainFrm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The window's own minimise button hides the program to the tray, when there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray
        && m_tray->MinimizesToTray() && isVisible())
        QMetaObject::invokeMethod(this, &TMainFrm::AppMinimize, Qt::QueuedConnection);
}

bool TMainFrm::handleListKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool manualOrder = m_prefs && m_prefs->Sort == TSortOrder::Manual;
    // The view would copy its caption; here Ctrl+C copies the address.
    if (event->matches(QKeySequence::Copy)) {
        if (Command(QStringLiteral("miCopyURL"))->isEnabled())
            miCopyURLClick();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (StartsWithWebScheme(QGuiApplication::clipboard()->text()))
            tbAddClick();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        AppMinimize();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::ControlModifier) {
            tbModifyClick();
            return true;
        }
        if (mods == Qt::AltModifier) {
            miPropertiesClick();
            return true;
        }
        if (mods == Qt::NoModifier) {
            lvURLsDblClick();
            return true;
        }
        return false;
    case Qt::Key_Comma:
    case Qt::Key_Less:
    case Qt::Key_Period:
    case Qt::Key_Greater:
        if (!manualOrder)
            return false;
        MovePage(event->key() == Qt::Key_Period || event->key() == Qt::Key_Greater);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (mods != Qt::ControlModifier)
            return false;
        if (manualOrder)
            MovePage(event->key() == Qt::Key_Down);
        return true;
    case Qt::Key_Delete:
        if (mods != Qt::NoModifier)
            return false;
        tbDeleteClick();
        return true;
    case Qt::Key_F2: {
        const QModelIndexList rows = m_lvURLs->selectionModel()->selectedRows();
        if (rows.size() == 1)
            m_lvURLs->edit(rows.first());
        return true;
    }
    default:
        return false;
    }
}

bool TMainFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lvURLs && event->type() == QEvent::KeyPress)
        return handleListKey(static_cast<QKeyEvent *>(event))
                || QMainWindow::eventFilter(watched, event);
    if (watched == m_lblPageInfoURL && event->type() == QEvent::MouseButtonRelease) {
        lblPageInfoURLClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
