#pragma once

#include <QKeySequence>
#include <QObject>

class QAction;
class QMenu;
class QToolBar;
class TMainFrm;

// The commands of the main window: its menus, tool bar, the list's pop-up menu and the tray
// menu, each command a QAction connected to the window's handler. The actions keep their
// object names ("miDelete", "tbCheck", "pmTrayOffline", ...).
class TMainCommands : public QObject
{
    Q_OBJECT
public:
    // Builds the menus and the tool bar into `main`, and the tray menu into its tray.
    explicit TMainCommands(TMainFrm &main);

    // File
    QAction *miImportExport = nullptr;
    QAction *miOffline = nullptr;
    QAction *offlineSeparator = nullptr; // shown with miOffline
    QAction *miMinimize = nullptr;
    QAction *miExit = nullptr;
    // Page
    QAction *miAdd = nullptr;
    QAction *miModify = nullptr;
    QAction *miDelete = nullptr;
    QAction *miDisable = nullptr;
    QAction *miCancelNew = nullptr;
    QAction *miCopyURL = nullptr;
    QAction *miShowChanges = nullptr;
    QAction *miCheck = nullptr;
    QAction *miProperties = nullptr;
    // View
    QMenu *viewMenu = nullptr;
    QAction *miDetails = nullptr;
    QAction *miFilter = nullptr; // to the filter box
    QMenu *miTags = nullptr;
    // Tools
    QAction *miFind = nullptr;
    QMenu *logMenu = nullptr; // "Open log file"
    QAction *pmText = nullptr;
    QAction *pmHTML = nullptr;
    QAction *pmXML = nullptr;
    QAction *miCheckAll = nullptr;
    QAction *miOpenUpdated = nullptr;
    QAction *miPreferences = nullptr;
    // Help
    QAction *miContents = nullptr;
    QAction *miGettingStarted = nullptr;
    QAction *miAbout = nullptr;
    // Tool bar
    QToolBar *toolBar = nullptr;
    QAction *tbAdd = nullptr;
    QAction *tbModify = nullptr;
    QAction *tbDelete = nullptr;
    QAction *tbDisable = nullptr;
    QAction *tbCancelNew = nullptr;
    QAction *tbCheck = nullptr;
    QAction *tbCheckAll = nullptr;
    QAction *tbCancelCheck = nullptr;
    // The list's pop-up menu
    QMenu *pmURLs = nullptr;
    QAction *pmOpen = nullptr;
    QAction *pmCheck = nullptr;
    QAction *pmAdd = nullptr;
    QAction *pmModify = nullptr;
    QAction *pmDelete = nullptr;
    QAction *pmDisable = nullptr;
    QAction *pmCancelNew = nullptr;
    QAction *pmCopyURL = nullptr;
    QAction *pmShowChanges = nullptr;
    QAction *pmProperties = nullptr;
    // The tray menu
    QAction *pmTrayAdd = nullptr;
    QAction *pmTrayCheckAll = nullptr;
    QAction *pmTrayOpenUpdated = nullptr;
    QAction *pmTrayOffline = nullptr;
    QAction *pmRestore = nullptr;
    QAction *pmClose = nullptr;

private:
    void buildFileMenu();
    QMenu *buildPageMenu();
    void buildViewMenu();
    void buildToolsMenu();
    void buildHelpMenu();
    void buildToolBar();
    void buildListMenu(); // the list's pop-up menu
    void buildTrayMenu();
    // A command of the window, kept in `slot`; its handler, if any, runs when it is triggered.
    QAction *addCommand(QAction *&slot, const QString &name, const QString &caption,
                        const QKeySequence &key, void (TMainFrm::*handler)());

    TMainFrm &m_main;
};
