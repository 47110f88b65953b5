// The commands of the main window: menus, tool bar, the list's pop-up menu, the tray menu
// and the keys; TMainCommands builds them, the window's handlers below carry them out.
#include "app/MainCommands.h"

#include "app/DetailsView.h"
#include "app/Main_frm.h"

#include "Session.h"
#include "alerts/UpdateAlerts.h"
#include "app/PageFilterBar.h"
#include "app/PageListModel.h"
#include "app/PageSelection.h"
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

// Creates a command owned by the main window and stores it in the caller's member through `slot`
// before returning it, so that member can be used in the same statement or right after (for
// example `miOffline->setCheckable`). The object name lets the command be looked up by name. A
// non-empty key gets the window-wide shortcut context, so it fires while any widget of the main
// window has focus. A null `handler` leaves the action unconnected; the caller then connects its
// own lambda, as the commands that need an argument do.
QAction *TMainCommands::addCommand(QAction *&slot, const QString &name, const QString &caption,
                                   const QKeySequence &key, void (TMainFrm::*handler)())
{
    auto *action = new QAction(caption, &m_main);
    slot = action;
    action->setObjectName(name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (handler)
        connect(action, &QAction::triggered, &m_main, handler);
    return action;
}

// Menus reach the menu bar in call order: File, Page, View, Tools, Help. The order of the later
// calls matters. `buildTrayMenu` copies `logMenu`'s actions, so it must run after
// `buildToolsMenu`. `buildListMenu` and `buildTrayMenu` use `m_lvURLs`, `m_lvDetails` and
// `m_tray`, so the window must create those before it creates this object.
TMainCommands::TMainCommands(TMainFrm &main)
    : QObject(&main)
    , m_main(main)
{
    buildFileMenu();
    QMenu *page = buildPageMenu();
    buildViewMenu();
    buildToolsMenu();
    buildHelpMenu();
    // The Page and Tools menus are set right before they open; the shortcuts follow the
    // same rules through the selection updates.
    connect(page, &QMenu::aboutToShow, &m_main, &TMainFrm::lvURLsChange);
    // Both slots run on every opening, so Modify and the others reflect the selection at that
    // moment, not the one at the last selection update.
    connect(page, &QMenu::aboutToShow, &m_main, &TMainFrm::updateModifyCommands);
    buildToolBar();
    buildListMenu();
    buildTrayMenu();
}

void TMainCommands::buildFileMenu()
{
    using K = QKeySequence;
    QMenu *file = m_main.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(addCommand(miImportExport, QStringLiteral("miImportExport"),
                               QStringLiteral("&Import and export..."), {},
                               &TMainFrm::miImportExportClick));
    file->addSeparator();
    // F12. The command is built apart from `addAction` so it can be made checkable before it joins
    // the menu; its checked state is kept equal to the tray's offline command by `miOfflineClick`.
    addCommand(miOffline, QStringLiteral("miOffline"), QStringLiteral("Work &offline"),
               K(Qt::Key_F12), &TMainFrm::miOfflineClick);
    miOffline->setCheckable(true);
    file->addAction(miOffline);
    // The separator after the offline command is kept in a member and given an object name, so it
    // can be reached after the menu is built.
    offlineSeparator = file->addSeparator();
    offlineSeparator->setObjectName(QStringLiteral("mi5"));
    file->addAction(addCommand(miMinimize, QStringLiteral("miMinimize"),
                               QStringLiteral("&Minimize to tray"), {},
                               &TMainFrm::miMinimizeClick));
    file->addAction(addCommand(miExit, QStringLiteral("miExit"), QStringLiteral("E&xit"), {},
                               &TMainFrm::miExitClick));
}

// Returns the Page menu so the constructor can hook its `aboutToShow`. Ctrl+C and Ctrl+X here are
// copy address and cancel 'new', not clipboard copy and cut.
QMenu *TMainCommands::buildPageMenu()
{
    using K = QKeySequence;
    QMenu *page = m_main.menuBar()->addMenu(QStringLiteral("&Page"));
    page->setObjectName(QStringLiteral("miWebpage"));
    page->addAction(addCommand(miAdd, QStringLiteral("miAdd"), QStringLiteral("&Add new..."),
                               K(Qt::CTRL | Qt::Key_N), &TMainFrm::tbAddClick));
    page->addAction(addCommand(miModify, QStringLiteral("miModify"), QStringLiteral("&Modify..."),
                               K(Qt::CTRL | Qt::Key_M), &TMainFrm::tbModifyClick));
    page->addAction(addCommand(miDelete, QStringLiteral("miDelete"), QStringLiteral("&Delete"),
                               K(Qt::CTRL | Qt::Key_D), &TMainFrm::tbDeleteClick));
    page->addAction(addCommand(miDisable, QStringLiteral("miDisable"),
                               QStringLiteral("&Toggle Disable/Enable"), K(Qt::CTRL | Qt::Key_T),
                               &TMainFrm::tbDisableClick));
    page->addAction(addCommand(miCancelNew, QStringLiteral("miCancelNew"),
                               QStringLiteral("Cancel '&new' status"), K(Qt::CTRL | Qt::Key_X),
                               &TMainFrm::tbCancelNewClick));
    page->addAction(addCommand(miCopyURL, QStringLiteral("miCopyURL"),
                               QStringLiteral("C&opy address"), K(Qt::CTRL | Qt::Key_C),
                               &TMainFrm::miCopyURLClick));
    page->addAction(addCommand(miShowChanges, QStringLiteral("miShowChanges"),
                               QStringLiteral("Show c&hanges..."), K(Qt::CTRL | Qt::Key_H),
                               &TMainFrm::miShowChangesClick));
    page->addSeparator();
    page->addAction(addCommand(miCheck, QStringLiteral("miCheck"),
                               QStringLiteral("&Check for update"), K(Qt::Key_F5),
                               &TMainFrm::tbCheckClick));
    page->addSeparator();
    page->addAction(addCommand(miProperties, QStringLiteral("miProperties"),
                               QStringLiteral("&Properties..."), {}, &TMainFrm::miPropertiesClick));
    return page;
}

void TMainCommands::buildViewMenu()
{
    // Kept in a member, unlike the other menus, so it can be reached later.
    viewMenu = m_main.menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("miView"));
    // Off by default: the list stays one column until the user asks for the table.
    viewMenu->addAction(addCommand(miDetails, QStringLiteral("miDetails"),
                                   QStringLiteral("&Details"), {}, nullptr));
    miDetails->setCheckable(true);
    // The command has no fixed handler because `SetDetails` needs the checked state that
    // `triggered` carries.
    connect(miDetails, &QAction::triggered, &m_main, [this](bool on) { m_main.SetDetails(on); });
    viewMenu->addAction(addCommand(miFilter, QStringLiteral("miFilter"),
                                   QStringLiteral("&Filter pages"),
                                   QKeySequence(Qt::CTRL | Qt::Key_L), nullptr));
    // Ctrl+L only moves the keyboard focus to the filter bar's field; it filters nothing by
    // itself.
    connect(miFilter, &QAction::triggered, &m_main, [this] { m_main.m_filterBar->FocusFilter(); });
    miTags = viewMenu->addMenu(QStringLiteral("&Tags"));
    miTags->setObjectName(QStringLiteral("miTags"));
    // The tags in the list when it opens.
    connect(miTags, &QMenu::aboutToShow, &m_main,
            [this] { m_main.m_filterBar->FillTagsMenu(miTags); });
}

void TMainCommands::buildToolsMenu()
{
    using K = QKeySequence;
    QMenu *tools = m_main.menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(addCommand(miFind, QStringLiteral("miFind"), QStringLiteral("&Find..."),
                                K(Qt::CTRL | Qt::Key_F), &TMainFrm::miFindClick));
    // The submenu is kept in `logMenu` because the tray menu reuses its three actions.
    logMenu = tools->addMenu(QStringLiteral("&Open log file"));
    logMenu->addAction(addCommand(pmText, QStringLiteral("pmText"),
                                  QStringLiteral("&Text log file"), {}, nullptr));
    logMenu->addAction(addCommand(pmHTML, QStringLiteral("pmHTML"),
                                  QStringLiteral("&HTML log file"), {}, nullptr));
    logMenu->addAction(addCommand(pmXML, QStringLiteral("pmXML"), QStringLiteral("&XML log file"),
                                  {}, nullptr));
    // Each log command reads its file name from the preferences when clicked, so a changed
    // preference takes effect without rebuilding the menu.
    connect(pmText, &QAction::triggered, &m_main,
            [this] { m_main.OpenLogFile(m_main.m_prefs->LogFile); });
    connect(pmHTML, &QAction::triggered, &m_main,
            [this] { m_main.OpenLogFile(m_main.m_prefs->LogFileHTML); });
    connect(pmXML, &QAction::triggered, &m_main,
            [this] { m_main.OpenLogFile(m_main.m_prefs->LogFileXML); });
    tools->addSeparator();
    tools->addAction(addCommand(miCheckAll, QStringLiteral("miCheckAll"),
                                QStringLiteral("C&heck all pages"), K(Qt::Key_F6),
                                &TMainFrm::tbCheckAllClick));
    tools->addAction(addCommand(miOpenUpdated, QStringLiteral("miOpenUpdated"),
                                QStringLiteral("Open all &updated pages"), K(Qt::CTRL | Qt::Key_U),
                                &TMainFrm::miOpenUpdatedClick));
    tools->addSeparator();
    tools->addAction(addCommand(miPreferences, QStringLiteral("miPreferences"),
                                QStringLiteral("&Preferences..."), K(Qt::CTRL | Qt::Key_P),
                                &TMainFrm::miPreferencesClick));
}

void TMainCommands::buildHelpMenu()
{
    using K = QKeySequence;
    QMenu *help = m_main.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(addCommand(miContents, QStringLiteral("miContents"),
                               QStringLiteral("&Contents..."), K(Qt::Key_F1),
                               &TMainFrm::miContentsClick));
    help->addAction(addCommand(miGettingStarted, QStringLiteral("miGettingStarted"),
                               QStringLiteral("&Getting started..."), {},
                               &TMainFrm::miGettingStartedClick));
    // The command exists and keeps its handler, but starts hidden.
    miGettingStarted->setVisible(false);
    help->addSeparator();
    help->addAction(addCommand(miAbout, QStringLiteral("miAbout"), QStringLiteral("&About..."), {},
                               &TMainFrm::miAboutClick));
}

void TMainCommands::buildToolBar()
{
    // Builds the resource path ":/icons/<name>.svg" for a tool button's picture.
    auto icon = [](const char *name) {
        return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
    };
    // The caption under its picture.
    toolBar = m_main.addToolBar(QStringLiteral("Tool bar"));
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(24, 24));
    // The tool-bar buttons get no keys (the menus carry them), a tooltip, a picture, and start
    // disabled. Only Add is enabled here (310); the others wait for the window's selection
    // updates, such as `updateModifyCommands` for Modify.
    auto tool = [&](QAction *&slot, const char *name, const char *caption, const char *hint,
                    const char *picture, void (TMainFrm::*handler)()) {
        QAction *action = addCommand(slot, QString::fromLatin1(name), QString::fromLatin1(caption),
                                     {}, handler);
        action->setToolTip(QString::fromLatin1(hint));
        action->setIcon(icon(picture));
        action->setEnabled(false);
        toolBar->addAction(action);
        return action;
    };
    tool(tbAdd, "tbAdd", "Add", "Add web page", "tb-add", &TMainFrm::tbAddClick)->setEnabled(true);
    tool(tbModify, "tbModify", "Modify", "Modify web page", "tb-modify", &TMainFrm::tbModifyClick);
    tool(tbDelete, "tbDelete", "Delete", "Delete web page", "tb-delete", &TMainFrm::tbDeleteClick);
    tool(tbDisable, "tbDisable", "Disable", "Toggle Disable/Enable", "tb-disable",
         &TMainFrm::tbDisableClick);
    tool(tbCancelNew, "tbCancelNew", "Cancel New", "Cancel 'new' status", "tb-cancelnew",
         &TMainFrm::tbCancelNewClick);
    toolBar->addSeparator();
    tool(tbCheck, "tbCheck", "Check", "Check selected web page(s)", "tb-check",
         &TMainFrm::tbCheckClick);
    tool(tbCheckAll, "tbCheckAll", "Check All", "Check all web pages", "tb-checkall",
         &TMainFrm::tbCheckAllClick);
    // No fixed handler: the cancel needs to know whether Shift is down, which the lambda below
    // reads.
    tool(tbCancelCheck, "tbCancelCheck", "Cancel check", "Cancel current check(s)",
         "tb-cancelcheck", nullptr);
    // A Shift-click also ends the batches; the modifiers are those of the releasing click.
    connect(tbCancelCheck, &QAction::triggered, &m_main, [this] {
        // The modifiers are read when `triggered` is handled, not when the button was pressed.
        m_main.tbCancelCheckClick(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
}

void TMainCommands::buildListMenu()
{
    // Parented to the window, so it lives as long as the window; it is opened with `popup` from
    // the handler below.
    pmURLs = new QMenu(&m_main);
    pmURLs->setObjectName(QStringLiteral("pmURLs"));
    addCommand(pmOpen, QStringLiteral("pmOpen"), QStringLiteral("Open"), {},
               &TMainFrm::lvURLsDblClick);
    // Open is bolded as the menu's default: it runs the same handler as a double-click or Enter.
    QFont bold = pmOpen->font();
    bold.setBold(true);
    pmOpen->setFont(bold);
    pmURLs->addAction(pmOpen);
    pmURLs->addAction(addCommand(pmCheck, QStringLiteral("pmCheck"),
                                 QStringLiteral("&Check for update"), {}, &TMainFrm::tbCheckClick));
    pmURLs->addSeparator();
    pmURLs->addAction(addCommand(pmAdd, QStringLiteral("pmAdd"), QStringLiteral("&Add new..."), {},
                                 &TMainFrm::tbAddClick));
    pmURLs->addAction(addCommand(pmModify, QStringLiteral("pmModify"), QStringLiteral("&Modify..."),
                                 {}, &TMainFrm::tbModifyClick));
    pmURLs->addAction(addCommand(pmDelete, QStringLiteral("pmDelete"), QStringLiteral("&Delete"),
                                 {}, &TMainFrm::tbDeleteClick));
    pmURLs->addAction(addCommand(pmDisable, QStringLiteral("pmDisable"),
                                 QStringLiteral("&Toggle Disable/Enable"), {},
                                 &TMainFrm::tbDisableClick));
    pmURLs->addAction(addCommand(pmCancelNew, QStringLiteral("pmCancelNew"),
                                 QStringLiteral("Cancel '&new' status"), {},
                                 &TMainFrm::tbCancelNewClick));
    pmURLs->addAction(addCommand(pmCopyURL, QStringLiteral("pmCopyURL"),
                                 QStringLiteral("C&opy address"), {}, &TMainFrm::miCopyURLClick));
    pmURLs->addAction(addCommand(pmShowChanges, QStringLiteral("pmShowChanges"),
                                 QStringLiteral("Show c&hanges..."), {},
                                 &TMainFrm::miShowChangesClick));
    pmURLs->addSeparator()->setObjectName(QStringLiteral("pm2"));
    pmURLs->addAction(addCommand(pmProperties, QStringLiteral("pmProperties"),
                                 QStringLiteral("&Properties..."), {},
                                 &TMainFrm::miPropertiesClick));
    // Before each opening, Copy address and Properties are enabled only for exactly one selected
    // page, and Cancel 'new' only when at least one selected page is new. The other entries are
    // left as they are. The click position is mapped through `PageView()`'s viewport, because the
    // request may come from either view.
    connect(m_main.m_lvURLs, &QWidget::customContextMenuRequested, &m_main,
            [this](const QPoint &pos) {
                const QList<TWebPage *> pages = m_main.m_selection->SelectedPages();
                if (pages.isEmpty())
                    return; // the menu shows nothing without a selection
                bool anyNew = false;
                for (const TWebPage *p : pages)
                    anyNew = anyNew || p->IsNew;
                pmCopyURL->setEnabled(pages.size() == 1);
                pmProperties->setEnabled(pages.size() == 1);
                pmCancelNew->setEnabled(anyNew);
                pmURLs->popup(m_main.PageView()->viewport()->mapToGlobal(pos));
            });
    connect(m_main.m_lvURLs, &QAbstractItemView::doubleClicked, &m_main, &TMainFrm::lvURLsDblClick);
    // The details table has the same menu and double-click.
    connect(m_main.m_lvDetails, &QWidget::customContextMenuRequested, m_main.m_lvURLs,
            &QWidget::customContextMenuRequested);
    connect(m_main.m_lvDetails, &QAbstractItemView::doubleClicked, &m_main,
            &TMainFrm::lvURLsDblClick);
}

void TMainCommands::buildTrayMenu()
{
    // Checkable like `miOffline`; `miOfflineClick` sets both to the same state.
    addCommand(pmTrayOffline, QStringLiteral("pmTrayOffline"), QStringLiteral("&Work offline"), {},
               &TMainFrm::miOfflineClick);
    pmTrayOffline->setCheckable(true);
    // A separator has to be a plain action here, because the tray menu is given as a list of
    // actions.
    auto *traySeparator = new QAction(&m_main);
    traySeparator->setSeparator(true);
    addCommand(pmRestore, QStringLiteral("pmRestore"), QStringLiteral("&Restore"), {},
               &TMainFrm::pmRestoreClick);
    // The Tools menu's log commands under the tray's own caption.
    auto *trayLogMenu = new QMenu(QStringLiteral("Open &log file"), &m_main);
    trayLogMenu->setObjectName(QStringLiteral("pmLog"));
    // `addActions` adds the same action objects, not copies, so the tray's log entries run the
    // Tools menu's lambdas.
    trayLogMenu->addActions(logMenu->actions());
    QAction *trayLog = trayLogMenu->menuAction();
    // The list gives the tray menu's order: Add, Check all, Open updated, the log submenu, Work
    // offline, a separator, Restore/Minimize and Exit. `pmRestore` is also passed on its own as
    // the second argument.
    m_main.m_tray->SetMenu(
            {addCommand(pmTrayAdd, QStringLiteral("pmTrayAdd"), QStringLiteral("&Add page"), {},
                        &TMainFrm::pmTrayAddClick),
             addCommand(pmTrayCheckAll, QStringLiteral("pmTrayCheckAll"),
                        QStringLiteral("&Check all pages"), {}, &TMainFrm::tbCheckAllClick),
             addCommand(pmTrayOpenUpdated, QStringLiteral("pmTrayOpenUpdated"),
                        QStringLiteral("&Open updated pages"), {}, &TMainFrm::miOpenUpdatedClick),
             trayLog, pmTrayOffline, traySeparator, pmRestore,
             addCommand(pmClose, QStringLiteral("pmClose"), QStringLiteral("E&xit"), {},
                        &TMainFrm::miExitClick)},
            pmRestore);
    // The tray commands are set each time the tray menu is about to open.
    connect(m_main.m_tray->pmTray(), &QMenu::aboutToShow, &m_main, &TMainFrm::pmTrayPopup);
}

// Sets the tray commands from the current list and window state. It also runs after each minimise
// and restore, so the Restore/Minimize caption follows the window. Before the list exists it
// changes nothing. The loop stops at the first new page. The menu bar's Check all is enabled with
// the tray's, on the same test. The tray's Work offline is shown only when the connection mode is
// the offline switch.
void TMainFrm::pmTrayPopup()
{
    if (!m_pages)
        return;
    bool anyNew = false;
    for (int i = 0; i < m_pages->Count() && !anyNew; ++i)
        anyNew = m_pages->Items(i)->IsNew;
    m_commands->pmTrayCheckAll->setEnabled(m_pages->Count() > 0);
    m_commands->miCheckAll->setEnabled(m_pages->Count() > 0);
    m_commands->pmTrayOpenUpdated->setEnabled(anyNew);
    m_commands->pmTrayOffline->setVisible(m_prefs->Connection == TConnectionMode::OfflineSwitch);
    // Uses the same test as `pmRestoreClick`: a window that is shown and not minimised offers
    // Minimize, anything else offers Restore.
    m_commands->pmRestore->setText(isVisible() && !isMinimized() ? QStringLiteral("&Minimize")
                                                                 : QStringLiteral("&Restore"));
}

void TMainFrm::tbAddClick()
{
    runAddMod(nullptr);
}

// With several pages selected, one dialog edits them together. With one page, the page dialog
// opens unless the page is under check; in that case it returns early and skips `ShowPageInfo`.
// With none, only `ShowPageInfo` runs.
void TMainFrm::tbModifyClick()
{
    const QList<TWebPage *> pages = m_selection->SelectedPages();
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

// `m_intervalFrm` points at the stack dialog only while `exec` runs and is cleared right after, so
// a second request during that time is refused. `m_exited` is tested again after `exec`, because
// the exit can begin inside the dialog's event loop.
void TMainFrm::runIntervalFrm(const QList<TWebPage *> &pages)
{
    if (m_intervalFrm || m_exited)
        return;
    TIntervalFrm frm(pages, m_prefs->AlwaysOnTop, this);
    m_intervalFrm = &frm;
    const int result = frm.exec();
    m_intervalFrm = nullptr;
    // New tags are kept at once, and may take pages out of the filtered view or into it.
    if (result == QDialog::Accepted && frm.TagsEdited() && !m_exited) {
        m_pages->SavePages(AskUser);
        m_filterBar->Refilter();
    }
}

TFindFrm *TMainFrm::FindFrm() const
{
    return m_findFrm;
}

// Only one Find window at a time: while it exists, a second request brings it to the front instead
// of making another. It is shown without `exec`, so the main window stays usable.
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
    // After an import the list is re-sorted, the counters and tray are updated, and `lvURLsChange`
    // refreshes the commands for the selection.
    host.PagesChanged = [this] {
        m_proxy->Resort();
        updateCheckAll();
        m_tray->TrayUpdateNew(*m_pages);
        lvURLsChange();
    };
    // Histories dropped by the import are removed from the session, and the Show changes command
    // is updated to match.
    host.ForgetHistory = [this](const QList<THistoryKey> &keys) {
        m_session->ForgetHistory(keys);
        updateChangesCommand();
    };
    TImportFrm frm(std::move(host), this);
    // Set only for the duration of `exec`, which is what the guard at 484 tests.
    m_importFrm = &frm;
    frm.exec();
    m_importFrm = nullptr;
}

void TMainFrm::pmTrayAddClick()
{
    // A tray click while the window is hidden or minimised first brings it back, so the dialog
    // opens over a visible window.
    if (!isVisible() || isMinimized())
        AppRestore();
    tbAddClick();
}

void TMainFrm::runAddMod(TWebPage *page)
{
    // One operation at a time: the dialogs are modal, but a tray command can still come in.
    if (m_addModFrm || m_exited || !m_pages)
        return;
    // The host hands the dialog the pages, the preferences, the checker and callbacks into this
    // window; the dialog reaches the window only through them.
    TAddModHost host{*m_pages, *m_prefs};
    host.Checker = Checker();
    host.IsOnline = [this] {
        return IsOnline();
    };
    host.TraySetBusy = [this](bool busy) {
        setDialogBusy(busy);
    };
    // Re-sorts first, so `mapFromSource` gives the new page's row in the new order. Setting the
    // current index with ClearAndSelect on the plain list's selection model also selects the row
    // in the details table, which shares that model. Then it scrolls the page into whichever view
    // is shown.
    host.ShowAddedPage = [this](TWebPage *added) {
        m_proxy->Resort();
        const QModelIndex index = m_proxy->mapFromSource(m_model->IndexOf(added));
        m_lvURLs->clearSelection();
        m_lvURLs->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        PageView()->scrollTo(index);
        updateCheckAll();
    };
    host.ResortPages = [this] {
        m_proxy->Resort();
    };
    host.TrayUpdateNew = [this] {
        m_tray->TrayUpdateNew(*m_pages);
    };
    // The dialog lives on the heap and is destroyed when this function returns. `m_addModFrm` is
    // set only while `ModifyWebPage` or `AddWebPage` runs.
    auto frm = std::make_unique<TAddModFrm>(std::move(host), this);
    m_addModFrm = frm.get();
    if (page)
        frm->ModifyWebPage(page);
    else
        frm->AddWebPage();
    m_addModFrm = nullptr;
    // Runs after the dialog is gone, so the commands see any page that was added, changed or
    // removed.
    lvURLsChange();
    updateModifyCommands();
}

// Enables only the two Modify commands (the tool button and the menu entry), and only when the
// plain list has a selection model with at least one selected row.
void TMainFrm::updateModifyCommands()
{
    const bool any = m_lvURLs->selectionModel() && m_lvURLs->selectionModel()->hasSelection();
    for (QAction *action : {m_commands->tbModify, m_commands->miModify})
        action->setEnabled(any);
}

void TMainFrm::setDialogBusy(bool busy)
{
    m_dialogBusy = busy;
    // The tray shows busy while a dialog is busy or any check is running. A missing checker counts
    // as no running checks.
    m_tray->TraySetBusy(busy || (Checker() && Checker()->RunningChecks() > 0));
}

namespace {

// The changes a command makes to many pages reach the views as one change when it is done.
class TRowUpdates
{
public:
    // `BeginRowUpdates` runs in the constructor and `EndRowUpdates` in the destructor, so every
    // way out of the enclosing scope closes the batch. Copying is deleted so `EndRowUpdates` runs
    // once per `BeginRowUpdates`.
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

// The pages of a delete: those that go, in the list's and the view's rows, and those that
// stay because they are under check.
struct TMainFrm::TDeletion
{
    // Pages that were selected but stay because they are under check, in reverse selection order.
    QList<TWebPage *> Busy;
    // The pages that go, as a set, so `deleteKeepingView` can test a row's page quickly.
    QSet<const TWebPage *> Doomed;
    // Rows in the source model and, below, in the sorted view. Both are taken before anything is
    // removed and sorted ascending for `countRuns`.
    QList<int> Rows;
    QList<int> ViewRows;
    // The history keys of the pages that go, passed to the session after removal.
    QList<THistoryKey> Forgotten;
};

// Scattered deletions go through one reset. For example, deleting rows 1, 2, 3 and 10 is 2 runs
// and is done run by run; deleting every second row of 40 is 20 runs and takes the reset. The test
// covers both the model's rows and the view's, because a sorted view can scatter rows that are
// neighbours in the list. Then histories are dropped, each busy page is named in its own message,
// and the counters, tray and commands are refreshed.
void TMainFrm::tbDeleteClick()
{
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    if (pages.isEmpty() || !confirmDelete(pages))
        return;
    const TDeletion deletion = sortDeletion(pages);
    if (countRuns(deletion.Rows) <= MaxRemovalRuns
        && countRuns(deletion.ViewRows) <= MaxRemovalRuns)
        m_pages->DestroyMany(deletion.Rows, false);
    else
        deleteKeepingView(deletion);
    m_session->ForgetHistory(deletion.Forgotten);
    for (TWebPage *page : std::as_const(deletion.Busy))
        ShowMessage(QStringLiteral("Can't delete \"") + page->Description
                            + QStringLiteral("\" as it's currently being checked for updates."),
                    MsgIcon::Error);
    updateCheckAll();
    m_tray->TrayUpdateNew(*m_pages);
    m_tray->TrayUpdateDown(*m_pages);
    lvURLsChange();
}

bool TMainFrm::confirmDelete(const QList<TWebPage *> &pages)
{
    // One page is asked about by its description, several by their count.
    const QString question = pages.size() == 1 ? QStringLiteral("Delete '")
                    + pages.first()->Description + QStringLiteral("' - Are you sure?")
                                               : QStringLiteral("Delete these ")
                    + QString::number(pages.size()) + QStringLiteral(" web pages - Are you sure?");
    // With the confirmation preference off, no question is asked and the delete goes ahead.
    return !m_prefs->ConfDelete
            || ShowMessage(question, MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

TMainFrm::TDeletion TMainFrm::sortDeletion(const QList<TWebPage *> &pages)
{
    // From the last selected row upwards; a page under check stays and is named afterwards.
    TDeletion deletion;
    // Walks the selection backwards. Each page's alert is handled and its view row is mapped here,
    // before removal changes the rows.
    for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
        TWebPage *page = *it;
        // A negative row means the page is no longer in the model and is skipped.
        const int row = m_model->RowOf(page);
        if (row < 0)
            continue; // gone while the question was open
        if (page->Checking) {
            deletion.Busy << page;
            continue;
        }
        if (m_alerts)
            m_alerts->PageHandled(page);
        deletion.Doomed.insert(page);
        deletion.Rows << row;
        deletion.ViewRows << m_proxy->mapFromSource(m_model->index(row)).row();
        deletion.Forgotten << THistoryKey::Of(*page);
    }
    std::sort(deletion.Rows.begin(), deletion.Rows.end());
    std::sort(deletion.ViewRows.begin(), deletion.ViewRows.end());
    return deletion;
}

// Runs only on the reset path. The current and top pages are found from the old view rows before
// `DestroyMany`, and are mapped back to rows in the new list afterwards. Their `QPointer` holders
// clear themselves if a page object is destroyed in the meantime.
void TMainFrm::deleteKeepingView(const TDeletion &deletion)
{
    // What the view shows is kept across the reset: the selected pages that stay, the
    // current row (or the nearest row that stays, above it first) and the top row.
    auto staying = [&](int viewRow) -> TWebPage * {
        // Returns the page shown at a view row, or null when that row is being deleted or has no
        // page.
        TWebPage *page = m_model->PageAt(m_proxy->mapToSource(m_proxy->index(viewRow, 0)));
        return page && !deletion.Doomed.contains(page) ? page : nullptr;
    };
    // Looks from `viewRow` itself in the first direction, then from `viewRow` in the other. For
    // example, with the current row 5 and rows 4–6 deleted, looking up first tries 5 and 4 and
    // returns the page at 3. If rows 0–5 are all deleted, the second pass tries 5, 6 and returns
    // the page at 7.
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
    const QModelIndex current = PageView()->currentIndex();
    const QPointer<TWebPage> currentPage =
            current.isValid() ? nearest(current.row(), true) : nullptr;
    // The row at the viewport's top-left corner is the first visible row. It is searched downwards
    // first, so the view stays at or below its old position.
    const QModelIndex top = PageView()->indexAt(QPoint(0, 0));
    const QPointer<TWebPage> topPage = top.isValid() ? nearest(top.row(), false) : nullptr;
    m_pages->DestroyMany(deletion.Rows, true);
    QItemSelection keep;
    // The selected pages that stay are exactly the busy ones, so they make up the new selection.
    for (TWebPage *page : std::as_const(deletion.Busy)) {
        const QModelIndex index = m_proxy->mapFromSource(m_model->IndexOf(page));
        if (index.isValid())
            keep.select(index, index);
    }
    // NoUpdate moves the current row without touching the selection, which is set on the next
    // step.
    if (currentPage)
        m_lvURLs->selectionModel()->setCurrentIndex(
                m_proxy->mapFromSource(m_model->IndexOf(currentPage)),
                QItemSelectionModel::NoUpdate);
    if (!keep.isEmpty())
        m_lvURLs->selectionModel()->select(
                keep, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // PositionAtTop puts the old top page back on the first visible line.
    if (topPage)
        PageView()->scrollTo(m_proxy->mapFromSource(m_model->IndexOf(topPage)),
                             QAbstractItemView::PositionAtTop);
}

void TMainFrm::tbDisableClick()
{
    // All the toggles reach the views as one update when `updates` goes out of scope.
    const TRowUpdates updates(*m_model);
    for (TWebPage *page : m_selection->SelectedPages())
        page->SetDisabled(!page->Disabled);
}

void TMainFrm::tbCancelNewClick()
{
    {
        const TRowUpdates updates(*m_model);
        for (TWebPage *page : m_selection->SelectedPages()) {
            if (!page->IsNew)
                continue;
            // For each new page, the queued alert is cleared and the alert handler is told, before
            // the page loses its 'new' state.
            AlertQueue::Clear(*page);
            if (m_alerts)
                m_alerts->PageHandled(page);
            page->SetNew(false);
        }
    }
    UpdateNewCommands();
    // None of the selected pages is new any more, so the command is switched off without another
    // pass over them.
    m_commands->tbCancelNew->setEnabled(false);
}

void TMainFrm::miCopyURLClick()
{
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    // Nothing is copied unless exactly one page is selected.
    if (pages.size() == 1)
        QGuiApplication::clipboard()->setText(pages.first()->URL);
}

void TMainFrm::lvURLsDblClick()
{
    // Opens every selected page, not only the one that was double-clicked.
    for (TWebPage *page : m_selection->SelectedPages())
        openPage(page);
    UpdateNewCommands();
}

void TMainFrm::miOpenUpdatedClick()
{
    // The updated pages are gathered first, so opening them does not disturb the walk over the
    // list.
    QList<TWebPage *> updated;
    for (int i = 0; i < m_pages->Count(); ++i)
        if (m_pages->Items(i)->IsNew)
            updated << m_pages->Items(i);
    for (TWebPage *page : updated)
        openPage(page);
    UpdateNewCommands();
    // Every page that was new has just been opened, so the command is switched off directly.
    m_commands->miOpenUpdated->setEnabled(false);
}

void TMainFrm::tbCheckClick()
{
    // Selected pages are only marked here; `CheckMarked` starts the checks for every marked page.
    for (TWebPage *page : m_selection->SelectedPages())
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
    const bool offline = qobject_cast<QAction *>(sender()) == m_commands->pmTrayOffline
            ? m_commands->pmTrayOffline->isChecked()
            : m_commands->miOffline->isChecked();
    m_commands->miOffline->setChecked(offline);
    m_commands->pmTrayOffline->setChecked(offline);
    if (m_prefs)
        m_prefs->WorkOffline = offline;
    // The result of `IsOnline` is not used here.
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
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    // Properties needs exactly one selected page. After the exit has begun, nothing opens.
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
    // Gives the dialog the list's current font as the starting choice.
    host.ListFont = [this] {
        return m_lvURLs->font();
    };
    host.DeleteHistory = [this] {
        // The history store may be missing; then only the Show changes command is updated.
        if (THistoryStore *history = m_session->History())
            history->DeleteAll();
        updateChangesCommand();
    };
    // The chosen font becomes the list's at once and is saved at exit, even on Cancel.
    host.SetListFont = [this](const QFont &font) {
        m_prefs->ListFontName = font.family();
        // `QFontInfo` gives the size the font actually resolved to. `font.pointSize()` can be -1
        // for a font sized in pixels.
        m_prefs->ListFontSize = QFontInfo(font).pointSize();
        m_prefs->ListFontBold = font.bold();
        m_prefs->ListFontItalic = font.italic();
        applyListFont();
    };
    {
        // The inner block destroys the dialog before the preferences are applied.
        TPrefsFrm frm(std::move(host), this);
        m_dialog = &frm;
        frm.exec();
    }
    // Whichever button closed it; after the exit sequence there is nothing left to show.
    if (!m_exited) {
        m_session->ApplyHistoryPrefs();
        m_session->ApplyRenderPrefs();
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
    // A missing file is given code 2 and gets the same error message as a failed open. An empty
    // result from `OpenWithDesktop` counts as 0, which shows no message.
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
    // Uses the same test as the tray entry's caption in `pmTrayPopup`, so the entry always does
    // what it says.
    if (isVisible() && !isMinimized())
        AppMinimize();
    else
        AppRestore();
}

void TMainFrm::AppMinimize()
{
    // The tray menu is refreshed so its entry reads Restore after this.
    m_tray->AppMinimize(this);
    pmTrayPopup();
}

void TMainFrm::AppRestore()
{
    m_tray->AppRestore(this);
    // After the tray restores the window, it is raised and activated, so it comes to the front
    // with the keyboard focus.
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

// Returns true when the key was handled, so the view never sees it. Keypad is dropped from the
// modifiers, so the keypad's Enter counts as a plain Enter. Copy and Paste are taken even when
// they do nothing: copy only works while Copy address is enabled, and paste opens Add only when
// the clipboard text starts with a web address scheme. Delete is handled only without modifiers.
// F2 edits only when exactly one row is selected, using the shared selection's row in the shown
// view.
bool TMainFrm::handleListKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The view would copy its caption; here Ctrl+C copies the address.
    if (event->matches(QKeySequence::Copy)) {
        if (m_commands->miCopyURL->isEnabled())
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
        return handleEnterKey(mods);
    case Qt::Key_Comma:
    case Qt::Key_Less:
    case Qt::Key_Period:
    case Qt::Key_Greater:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return handleMoveKey(event->key(), mods);
    case Qt::Key_Delete:
        if (mods != Qt::NoModifier)
            return false;
        tbDeleteClick();
        return true;
    case Qt::Key_F2: {
        const QModelIndexList rows = m_lvURLs->selectionModel()->selectedRows();
        if (rows.size() == 1)
            PageView()->edit(rows.first());
        return true;
    }
    default:
        return false;
    }
}

// Ctrl+Enter opens Modify, Alt+Enter opens Properties and a plain Enter opens the selected pages.
// Any other combination, such as Shift+Enter, is passed on to the view.
bool TMainFrm::handleEnterKey(Qt::KeyboardModifiers mods)
{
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
}

bool TMainFrm::handleMoveKey(int key, Qt::KeyboardModifiers mods)
{
    // Pages can be moved only when the Sort preference is manual and no column sorts the view
    // (column 0 stands for the preference's order).
    const bool manualOrder =
            m_prefs && m_prefs->Sort == TSortOrder::Manual && m_proxy->SortColumn() == 0;
    switch (key) {
    case Qt::Key_Comma:
    case Qt::Key_Less:
    case Qt::Key_Period:
    case Qt::Key_Greater:
        if (!manualOrder)
            return false;
        // `true` moves the page towards the end: '.' and '>' do, ',' and '<' move it towards the
        // start. These keys are taken whatever the modifiers.
        MovePage(key == Qt::Key_Period || key == Qt::Key_Greater);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Plain arrows are passed on for the view's own navigation. Ctrl+arrows are always taken,
        // but they move a page only in the manual order.
        if (mods != Qt::ControlModifier)
            return false;
        if (manualOrder)
            MovePage(key == Qt::Key_Down);
        return true;
    default:
        return false;
    }
}

bool TMainFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses to the two page views are looked at. A key `handleListKey` does not take
    // goes on to the base filter.
    if ((watched == m_lvURLs || watched == m_lvDetails) && event->type() == QEvent::KeyPress)
        return handleListKey(static_cast<QKeyEvent *>(event))
                || QMainWindow::eventFilter(watched, event);
    return QMainWindow::eventFilter(watched, event);
}
