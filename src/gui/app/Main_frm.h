#pragma once

#include "check/Check.h"
#include "cli/Arguments.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAbstractItemView;
class QDialog;
class QLabel;
class QListView;
class QTimer;
class QWidget;
class TPageList;
class TPageListModel;
class TAddModFrm;
class TDetailsView;
class TFindFrm;
class TImportFrm;
class TIntervalFrm;
class TMainCommands;
class TPageFilterBar;
class TPageInfoPanel;
class TPageSelection;
class TPageSortProxy;
class TPopupFrm;
class TUpdateAlerts;
class TPrefs;
class TScheduler;
class TSession;
class TTray;

// The main window: the frame, the page list and its layout, the tray icon, and the program's
// start-up and exit sequences. Its commands (TMainCommands), the information panel
// (TPageInfoPanel) and the selection (TPageSelection) are objects of their own; the window
// carries the commands out and shows the outcome of each check.
class TMainFrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainFrm(QWidget *parent = nullptr);
    ~TMainFrm() override; // FormDestroy

    enum class StartResult { Run, Quit };
    // The start-up sequence. Quit: the list file was written by a later release and the
    // program ends without showing its window or saving anything.
    StartResult FormCreate(const TArguments &arguments);

    // The exit sequence (stop checking, save preferences, list, backup, clean-exit flag,
    // INI export). Runs once; later calls do nothing.
    void ExitSequence();
    // The session ends (log-out, SIGTERM): saves and closes even when closing minimises, also
    // while a message box or dialog is open, at start-up too.
    void HandleQueryEndSession();
    // True once the session end has been asked for; FormCreate then returns Quit.
    bool EndRequested() const { return m_endRequested; }
    // Another start of the program asked for this window.
    void RestoreAndRaise();
    // `tavrel --add` handed a page over: adds and saves it; the answer for the command line.
    QByteArray AddFromCommandLine(const QByteArray &request);
    void AppMinimize();
    void AppRestore();

    bool IsFirstRunToday();
    // The on-line rule; the caption and the tray picture follow its answer.
    bool IsOnline();
    void ApplyVisualPrefs();
    // The selected page's next check in the information panel.
    void ShowCheckDue();
    // The commands that need a new page ("Open all updated pages", "Cancel 'new' status").
    void UpdateNewCommands();

    // The commands that tests and benchmarks also run without their action.
    void tbModifyClick();
    void tbDeleteClick();
    void tbDisableClick();
    void tbCancelNewClick();
    void miCopyURLClick();
    void miOpenUpdatedClick();
    void tbCheckClick();
    void tbCheckAllClick();
    void miPreferencesClick();

    // Made by FormCreate: the preferences, the list, the checker and the scheduler.
    TSession *Session() const { return m_session.get(); }
    TPrefs *Prefs() const;
    TPageList *Pages() const;
    QListView *lvURLs() const { return m_lvURLs; }
    // The page list as a table (View > Details), and whichever of the two shows the pages.
    TDetailsView *lvDetails() const { return m_lvDetails; }
    QAbstractItemView *PageView() const;
    void SetDetails(bool on);
    bool Details() const { return m_detailsShown; }
    // Made once the page list is loaded.
    TChecker *Checker() const;
    TScheduler *Scheduler() const;
    // The scheduler's 5-second tick.
    QTimer *AutoCheck() const;
    TTray *Tray() const { return m_tray; }
    TPopupFrm *PopupFrm() const;
    // The pop-up or the desktop notifications, whichever the preferences choose.
    TUpdateAlerts *Alerts() const { return m_alerts.get(); }
    TPageInfoPanel *PnlPageInfo() const { return m_pnlPageInfo; }
    // The filter box above the list and the Tags menu's choice.
    TPageFilterBar *FilterBar() const { return m_filterBar; }
    TMainCommands &Commands() const { return *m_commands; }
    const TPageSelection &Selection() const { return *m_selection; }
    // The add/modify dialog while its operation runs.
    TAddModFrm *AddModFrm() const { return m_addModFrm; }
    // The find window while it is open; the batch interval dialog while it is shown.
    TFindFrm *FindFrm() const;
    TIntervalFrm *IntervalFrm() const { return m_intervalFrm; }
    TImportFrm *ImportFrm() const { return m_importFrm; }

    // A check has ended: the update sound and the alert of a change, the error sound of a
    // failure, and the status bar, the information panel and the "new" commands.
    void ShowCheckOutcome(TWebPage *page, const TCheckOutcome &outcome);
    // Whether the failure of this outcome plays the error sound.
    static bool ErrorSoundWanted(const TCheckOutcome &outcome, const TPrefs &prefs);

    bool EndingSession = false;
    bool CookiesAvailable = false;
    bool RestoreHelpWanted = false; // the later-version question was answered Yes

    // Designed client size at 96 dots per inch, and the smallest size.
    static constexpr int DesignedWidth = 480;
    static constexpr int DesignedHeight = 600;
    static constexpr int MinimumWidth = 112;
    static constexpr int MinimumHeight = 135;

protected:
    void closeEvent(QCloseEvent *event) override; // FormClose
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The commands' actions are connected to the handlers below.
    friend class TMainCommands;

    void buildWindow();
    // A page that went down or came back: its alert, and the tray's count.
    void showStateChange(TWebPage *page, const TCheckOutcome &outcome);
    // The start-up steps (FormCreate).
    void makeListView();
    void placeAtDesignedSize();
    void loadPrefs(const TArguments &arguments);
    void startChecking();
    void makeAlerts();
    void applyStoredBounds();
    void keepOnScreen();
    void storeBounds();
    void storeListLayout();
    void applyListFont();
    // The first start's welcome; FormCreate has it come once the window is shown, over it.
    void ShowWelcome();
    void CheckShutdownOK();

    // The page list view (MainView.cpp).
    void ShowStatusText();
    void ShowPageInfo();
    void lvURLsChange();
    void lvURLsEdited(TWebPage *page, const QString &text);
    void lblPageInfoURLClick();
    void MovePage(bool down);
    void updateSelectionCommands();
    void selectionChanged();
    // A row of the list changed (a check's progress, a page's state): only a page shown
    // alone in the status bar and the information panel is shown again.
    void rowsChanged(const QModelIndex &first, const QModelIndex &last);
    void updateCheckAll();
    // "Show changes...": exactly one page selected, with a stored version.
    void updateChangesCommand();
    void openPage(TWebPage *page);

    // The commands' handlers (MainCommands.cpp).
    void tbAddClick();
    void pmTrayAddClick();
    void lvURLsDblClick(); // Open
    void tbCancelCheckClick(bool shift);
    void miOfflineClick();
    void miMinimizeClick();
    void miExitClick(); // File > Exit: the exit sequence, then the program ends.
    void miContentsClick();
    void miGettingStartedClick();
    void miPropertiesClick();
    void miAboutClick();
    void miFindClick();
    void miImportExportClick();
    void OpenLogFile(const QString &fileName);
    void pmRestoreClick();
    void miShowChangesClick(); // MainHistory.cpp
    // The change history window for the page; it replaces one already open.
    void ShowChanges(TWebPage *page);
    void pmTrayPopup();
    // The steps of tbDeleteClick.
    struct TDeletion;
    bool confirmDelete(const QList<TWebPage *> &pages);
    TDeletion sortDeletion(const QList<TWebPage *> &pages);
    // Deletes through one reset of the view, keeping what it shows of the pages that stay.
    void deleteKeepingView(const TDeletion &deletion);
    bool handleListKey(QKeyEvent *event);
    // Enter opens, Ctrl+Enter modifies, Alt+Enter shows the properties.
    bool handleEnterKey(Qt::KeyboardModifiers mods);
    // "<", ">" and Ctrl+Up, Ctrl+Down move a page in the list's own order.
    bool handleMoveKey(int key, Qt::KeyboardModifiers mods);
    // Runs one add (page null) or modify operation with the dialog in its slot.
    void runAddMod(TWebPage *page);
    void runIntervalFrm(const QList<TWebPage *> &pages);
    void setDialogBusy(bool busy);
    void updateModifyCommands();
    double pixelScale() const;
    // The screen's work area, or an empty rectangle without a screen.
    QRect workArea() const;

    bool m_welcomePending = false; // first start: the welcome follows the first show
    std::unique_ptr<TSession> m_session;
    std::unique_ptr<TPageListModel> m_model; // after m_session: goes first
    std::unique_ptr<TUpdateAlerts> m_alerts;
    // Shortcuts into the session, set by FormCreate.
    TPrefs *m_prefs = nullptr;
    TPageList *m_pages = nullptr;
    TPageSortProxy *m_proxy = nullptr;
    TTray *m_tray = nullptr;
    QListView *m_lvURLs = nullptr;
    TDetailsView *m_lvDetails = nullptr;
    bool m_detailsShown = false;
    TPageSelection *m_selection = nullptr;
    TMainCommands *m_commands = nullptr;
    QLabel *m_statusText = nullptr;
    TPageInfoPanel *m_pnlPageInfo = nullptr;
    TPageFilterBar *m_filterBar = nullptr;
    TAddModFrm *m_addModFrm = nullptr; // the dialog slot, set while its operation runs
    TIntervalFrm *m_intervalFrm = nullptr;
    TImportFrm *m_importFrm = nullptr;
    QPointer<TFindFrm> m_findFrm; // cleared when the window deletes itself on close
    QPointer<QDialog> m_changesFrm; // the change history window while open
    QPointer<QDialog> m_dialog; // the preferences, properties or about window while shown
    bool m_dialogBusy = false; // a dialog's test download runs
    bool m_exited = false;
    bool m_endRequested = false;
    bool m_startMaximized = false;
};
