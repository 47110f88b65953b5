#include "app/Main_frm.h"

#include "Session.h"
#include "alerts/Popup_frm.h"
#include "alerts/SoundGui.h"
#include "alerts/UpdateAlerts.h"
#include "app/CloseToTray.h"
#include "app/DetailsView.h"
#include "app/MainCommands.h"
#include "app/PageFilterBar.h"
#include "app/PageInfoPanel.h"
#include "app/PageListModel.h"
#include "app/PageRowDelegate.h"
#include "app/PageSelection.h"
#include "app/PageSort.h"
#include "app/SleepWatcher.h"
#include "app/Tray.h"
#include "check/FailureCount.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "desktop/FitScreen.h"
#include "dialogs/Addmod_frm.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {
const char *const DesignedFontName = "MS Sans Serif";
constexpr int DesignedFontSize = 8;
} // namespace

TMainFrm::TMainFrm(QWidget *parent)
    : QMainWindow(parent)
{
    buildWindow();
}

TMainFrm::~TMainFrm()
{
    // FormDestroy: the views let go of the list before the list and its pages go.
    m_lvDetails->setModel(nullptr);
    m_lvURLs->setModel(nullptr);
    if (m_tray)
        m_tray->TrayRemove();
    m_alerts.reset();
    m_model.reset();
    m_session.reset();
}

TPrefs *TMainFrm::Prefs() const
{
    return m_prefs;
}

TPageList *TMainFrm::Pages() const
{
    return m_pages;
}

TChecker *TMainFrm::Checker() const
{
    return m_session ? m_session->Checker() : nullptr;
}

TScheduler *TMainFrm::Scheduler() const
{
    return m_session ? m_session->Scheduler() : nullptr;
}

QTimer *TMainFrm::AutoCheck() const
{
    return Scheduler() ? Scheduler()->TickTimer() : nullptr;
}

double TMainFrm::pixelScale() const
{
    const QScreen *s = screen();
    return float(s ? s->logicalDotsPerInch() : 96.0) * (1.0f / 96.0f);
}

void TMainFrm::buildWindow()
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavrel.svg")));

    m_lvURLs = new QListView(this);
    m_lvURLs->setObjectName(QStringLiteral("lvURLs"));
    m_lvURLs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvURLs->setUniformItemSizes(true); // keeps thousands of rows cheap to lay out
    m_lvURLs->setIconSize(QSize(16, 16));
    // F2 starts an edit from the key handler, which first checks the selection.
    m_lvURLs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvURLs->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lvURLs->installEventFilter(this);
    m_lvURLs->setItemDelegate(new TPageRowDelegate(m_lvURLs));
    m_selection = new TPageSelection(m_lvURLs, this);
    m_lvDetails = new TDetailsView(this);
    m_lvDetails->installEventFilter(this);
    m_lvDetails->hide();
    m_filterBar = new TPageFilterBar(m_lvURLs, this);

    auto *pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("PnlMain"));
    auto *layout = new QVBoxLayout(pnlMain);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_filterBar->edFilter());
    layout->addWidget(m_lvURLs, 1);
    layout->addWidget(m_lvDetails, 1);
    setCentralWidget(pnlMain);
    m_pnlPageInfo = new TPageInfoPanel(this);
    connect(m_pnlPageInfo, &TPageInfoPanel::AddressClicked, this, &TMainFrm::lblPageInfoURLClick);
    layout->addWidget(m_pnlPageInfo);

    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setMinimumWidth(50);
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->addPermanentWidget(m_filterBar->lblShown());
    statusBar()->setSizeGripEnabled(false);

    m_tray = new TTray(this);
    connect(m_tray, &TTray::RestoreRequested, this, &TMainFrm::AppRestore);
    m_commands = new TMainCommands(*this);
}

TMainFrm::StartResult TMainFrm::FormCreate(const TArguments &arguments)
{
    m_session = std::make_unique<TSession>();
    m_prefs = &m_session->Prefs();
    m_pages = &m_session->Pages();
    makeListView();
    // No stored browser cookies are available here.
    m_session->LoadNetworkState();
    CookiesAvailable = false;
    placeAtDesignedSize();
    // A session end while a start-up message is open has run the exit sequence: the start-up
    // goes no further.
    loadPrefs(arguments);
    if (m_endRequested)
        return StartResult::Quit;

    if (!m_session->LoadPages(AskUser) && !m_endRequested)
        ShowMessage(QStringLiteral("There was an error reading the list of web pages."),
                    MsgIcon::Error);
    if (m_session->LaterVersionFound() || m_endRequested)
        return StartResult::Quit;

    startChecking();
    makeAlerts();
    m_tray->TrayAdd(0);
    m_tray->TrayUpdateNew(*m_pages);
    m_tray->TrayUpdateDown(*m_pages);
    connect(m_pages, &TPageList::PagesLoaded, this, [this] { m_proxy->Resort(); });
    connect(m_model.get(), &TPageListModel::NewStatesChanged, this,
            [this] { m_tray->TrayUpdateNew(*m_pages); });

    EndingSession = false;
    IsOnline();
    ApplyVisualPrefs();
    keepOnScreen();
    updateCheckAll();
    CheckShutdownOK();
    if (m_endRequested)
        return StartResult::Quit;
    Scheduler()->StartTicking();
    lvURLsChange();
    return StartResult::Run;
}

void TMainFrm::makeListView()
{
    m_model = std::make_unique<TPageListModel>(m_pages);
    m_proxy = new TPageSortProxy(this);
    m_proxy->setSourceModel(m_model.get());
    m_lvURLs->setModel(m_proxy);
    m_lvDetails->Attach(m_model.get(), m_proxy, m_lvURLs->selectionModel());
    m_selection->Attach(m_model.get(), m_proxy);
    m_filterBar->Attach(m_pages, m_model.get(), m_proxy, m_selection);
    // A filter that hides selected pages leaves them out of the selection.
    connect(m_filterBar, &TPageFilterBar::FilterChanged, this, &TMainFrm::selectionChanged);
    // The commands and the status follow the selection, not each change within a row: with
    // thousands of rows selected, reading the selection costs far more than a progress step.
    connect(m_lvURLs->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainFrm::selectionChanged);
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, &TMainFrm::rowsChanged);
    // A reset clears the selection without a word.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { lvURLsChange(); });
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, &TMainFrm::updateModifyCommands);
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, &TMainFrm::updateCheckAll);
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, &TMainFrm::updateCheckAll);
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, &TMainFrm::updateCheckAll);
    connect(m_model.get(), &TPageListModel::DescriptionEdited, this, &TMainFrm::lvURLsEdited);
    connect(m_pages, &TPageList::RestoreHelpRequested, this, [this] { RestoreHelpWanted = true; });
}

QRect TMainFrm::workArea() const
{
    const QScreen *s = screen();
    return s ? s->availableGeometry() : QRect();
}

void TMainFrm::placeAtDesignedSize()
{
    // Designed size, centred in the work area, which it never exceeds.
    const double f = pixelScale();
    setMinimumSize(int(std::trunc(MinimumWidth * f)), int(std::trunc(MinimumHeight * f)));
    QRect r(0, 0, int(DesignedWidth * f), int(DesignedHeight * f));
    const QRect area = workArea();
    if (!area.isEmpty()) {
        r.moveCenter(area.center());
        r = FitIntoWorkArea(r, area, minimumSize());
    }
    setGeometry(r);
}

void TMainFrm::loadPrefs(const TArguments &arguments)
{
    for (int i = 0; i < arguments.HelpBoxes; ++i)
        AskUser(CommandLineHelpMessage());
    m_session->ApplyArguments(arguments);
    m_welcomePending = !TSettingsKey::Exists();
    m_session->LoadPrefs();
    applyStoredBounds();
    applyListFont();
    m_lvDetails->SetLayoutText(m_prefs->DetailsColumns);
    m_lvDetails->SetSortSetting(m_prefs->DetailsSort);
    SetDetails(m_prefs->DetailsView);
    m_commands->miOffline->setChecked(m_prefs->WorkOffline);
    m_commands->pmTrayOffline->setChecked(m_prefs->WorkOffline);
}

void TMainFrm::startChecking()
{
    // Before the dispatcher: the sound and the pop-up of a change come before its logs.
    m_session->StartChecking([this](TChecker &checker) {
        connect(&checker, &TChecker::CheckEnded, this, &TMainFrm::ShowCheckOutcome);
    });
    TChecker *checker = m_session->Checker();
    // The caption and the tray follow each answer of the on-line rule.
    checker->SetOnlineTest([this] { return IsOnline(); });
    connect(m_session->History(), &THistoryStore::VersionStored, this,
            &TMainFrm::updateChangesCommand);
    connect(checker, &TChecker::BusyChanged, this, [this](bool busy) {
        m_commands->tbCancelCheck->setEnabled(busy);
        m_tray->TraySetBusy(busy || m_dialogBusy);
    });
    // The due time shown follows the 5-second tick; an open modal window holds the tick back.
    TScheduler *scheduler = m_session->Scheduler();
    connect(scheduler, &TScheduler::Ticking, this, &TMainFrm::ShowCheckDue);
    // A server's hold ends without a check: the status bar follows the tick.
    connect(scheduler, &TScheduler::Ticking, this, &TMainFrm::ShowStatusText);
    scheduler->SetDialogOpenTest([] { return QApplication::activeModalWidget() != nullptr; });
    // Goes with the scheduler it drives.
    new TSleepWatcher(*scheduler, QDBusConnection::systemBus(), scheduler);
}

void TMainFrm::makeAlerts()
{
    // The pop-up alert window and the desktop notifications, made once.
    m_alerts = std::make_unique<TUpdateAlerts>(*m_pages, *m_prefs,
                                               [] { return QDBusConnection::sessionBus(); });
    m_alerts->SetHasVersions([this](const TWebPage &page) {
        THistoryStore *history = m_session ? m_session->History() : nullptr;
        return history && history->HasVersions(THistoryKey::Of(page));
    });
    connect(m_alerts.get(), &TUpdateAlerts::OpenPageRequested, this,
            [this](TWebPage *, const QString &address) { OpenInBrowser(address, *m_prefs, this); });
    connect(m_alerts.get(), &TUpdateAlerts::UpdateNewCommandsRequested, this,
            &TMainFrm::UpdateNewCommands);
    connect(m_alerts.get(), &TUpdateAlerts::RestoreRequested, this, &TMainFrm::AppRestore);
    connect(m_alerts.get(), &TUpdateAlerts::AlertSoundRequested, this, [this] {
        if (!m_exited)
            ::PlayUpdateSound(*m_prefs);
    });
    connect(m_alerts.get(), &TUpdateAlerts::ShowChangesRequested, this, [this](TWebPage *page) {
        if (!m_exited)
            ShowChanges(page);
    });
}

TPopupFrm *TMainFrm::PopupFrm() const
{
    return m_alerts ? m_alerts->Popup() : nullptr;
}

void TMainFrm::applyStoredBounds()
{
    const TPrefs &p = *m_prefs;
    QRect r = geometry();
    if (p.Width > 0 && p.Height > 0)
        r.setSize(QSize(p.Width, p.Height));
    if (p.Left != -1 && p.Top != -1)
        r.moveTopLeft(QPoint(p.Left, p.Top));
    setGeometry(r); // the stored bounds are those of the window's inside, as saved
    m_startMaximized = p.Maximized;
    if (m_startMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainFrm::keepOnScreen()
{
    // Bounds saved at another scale or on a larger screen are fitted into this work area, and
    // again once the window has its title bar.
    FitToWorkArea(this);
    KeepFittedWhenFramed(this);
}

void TMainFrm::storeBounds()
{
    TPrefs &p = *m_prefs;
    p.Maximized = isMaximized();
    // The bounds of the normal state are kept even while the window is maximised.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    const QRect r = normal.isValid() ? normal : geometry();
    p.Left = r.left();
    p.Top = r.top();
    p.Width = r.width();
    p.Height = r.height();
}

void TMainFrm::storeListLayout()
{
    m_prefs->DetailsView = m_detailsShown;
    m_prefs->DetailsColumns = m_lvDetails->LayoutText();
    m_prefs->DetailsSort = m_lvDetails->SortSetting();
}

void TMainFrm::applyListFont()
{
    const TPrefs &p = *m_prefs;
    // The designed font stands for the desktop's own.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (p.ListFontName != QLatin1String(DesignedFontName) || p.ListFontSize != DesignedFontSize) {
        font.setFamily(p.ListFontName);
        if (p.ListFontSize > 0)
            font.setPointSize(p.ListFontSize);
    }
    if (p.ListFontBold)
        font.setBold(true);
    if (p.ListFontItalic)
        font.setItalic(true);
    m_lvURLs->setFont(font);
    m_lvDetails->setFont(font);
}

void TMainFrm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Queued, so that the window is drawn and active when the box opens over it.
    if (std::exchange(m_welcomePending, false))
        QTimer::singleShot(0, this, [this] {
            if (!m_endRequested)
                ShowWelcome();
        });
}

void TMainFrm::ShowWelcome()
{
    ShowMessage(QStringLiteral("Welcome to Tavrel!\n\n"
                               "To get started, add web pages by clicking the "
                               "'Add' toolbar button or select "
                               "'Add new...' from the 'Page' menu.\n\n"
                               "You can get help at any time by pressing the 'F1' key."),
                MsgIcon::Information, MsgButtons::Ok, QStringLiteral("Tavrel"));
}

void TMainFrm::CheckShutdownOK()
{
    if (m_session->CheckShutdownOK() != TSession::TShutdownCheck::Warn)
        return;
    ShowMessage(QStringLiteral("Tavrel was not shut down properly when it last ran.\n\n"
                               "This may result in:\n\n"
                               "  *  Web pages that have been added disappearing and "
                               "deleted pages reappearing;\n"
                               "  *  Updates being flagged twice;\n"
                               "  *  Modifications to preferences being lost.\n\n"
                               "This warning can be disabled in Tavrel's preferences."),
                MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("Tavrel"));
}

bool TMainFrm::IsFirstRunToday()
{
    return m_session->IsFirstRunToday();
}

bool TMainFrm::IsOnline()
{
    const bool online = !m_session || m_session->IsOnline();
    const QString caption = QStringLiteral("Tavrel ") + VersionText()
            + (online ? QString() : QStringLiteral(" [Offline]")) + BuildText();
    if (windowTitle() != caption)
        setWindowTitle(caption);
    SetMessageTitle(caption);
    m_tray->TraySetOffline(!online);
    return online;
}

void TMainFrm::ShowCheckOutcome(TWebPage *page, const TCheckOutcome &outcome)
{
    // Nothing is heard after the exit sequence: the checks it aborts fail too.
    if (outcome.Result == TCheckResult::Changed) {
        // While a note shows, this change's alert waits behind it and sounds once its own note
        // appears, together with every other one that note sums up: a flood of changes is
        // heard once per note, not once per page.
        if (!m_exited && !(m_prefs->Popup && m_alerts && m_alerts->Showing()))
            ::PlayUpdateSound(*m_prefs);
        if (m_alerts)
            m_alerts->ShowAlert(page, AlertLines(outcome));
    } else if (outcome.Failed() && !m_exited && ErrorSoundWanted(outcome, *m_prefs)) {
        ::PlayErrorSound(*m_prefs);
    }
    showStateChange(page, outcome);
    ShowStatusText();
    ShowPageInfo();
    UpdateNewCommands();
}

bool TMainFrm::ErrorSoundWanted(const TCheckOutcome &outcome, const TPrefs &prefs)
{
    // With the alert of unreachable pages on, a failing page is heard once, when it goes down;
    // a server that asked to wait is no failure. A cancelled check sounds as it always did.
    if (!prefs.DownAlert || outcome.Result == TCheckResult::Aborted)
        return true;
    return outcome.StateChange == TPageStateChange::WentDown;
}

void TMainFrm::showStateChange(TWebPage *page, const TCheckOutcome &outcome)
{
    // Only a state change moves the count, or a down page that is quietly let go while the
    // alert is off: a sweep of many pages does not count them all again for each one.
    if (m_tray && (outcome.StateChange != TPageStateChange::None || m_tray->TrayDownCount() > 0))
        m_tray->TrayUpdateDown(*m_pages);
    if (m_exited || !m_alerts || outcome.StateChange == TPageStateChange::None)
        return;
    if (outcome.StateChange == TPageStateChange::WentDown)
        m_alerts->ShowStateAlert(page, QLatin1String(NotReachableText), outcome.ErrorText);
    else
        m_alerts->ShowStateAlert(page, QLatin1String(ReachableAgainText), {});
}

void TMainFrm::closeEvent(QCloseEvent *event)
{
    // Only the user's own close (the title bar) asks; a close from code or a session end never.
    if (event->spontaneous() && !EndingSession && m_prefs && !m_prefs->CloseMin && !m_exited
        && m_tray && m_tray->MinimizesToTray())
        AskKeepRunningInTray(*m_prefs);
    if (!EndingSession && m_prefs && m_prefs->CloseMin && !m_exited) {
        AppMinimize();
        event->ignore();
        return;
    }
    ExitSequence();
    event->accept();
}

void TMainFrm::ExitSequence()
{
    if (m_exited || !m_session)
        return;
    m_exited = true;
    m_session->StopChecking(); // the tick stops too
    if (m_alerts)
        m_alerts->HideAll();
    storeBounds();
    storeListLayout();
    m_prefs->WorkOffline = m_commands->miOffline->isChecked();
    // A page still being added is not saved; its dialogs close as cancelled.
    if (m_addModFrm)
        m_addModFrm->AbandonForExit();
    // The preferences, properties or about window closes as cancelled.
    if (m_dialog)
        m_dialog->done(QDialog::Rejected);
    // The changes window closes as the user would close it, so that its size is kept.
    if (m_changesFrm)
        m_changesFrm->close();
    m_session->SaveAtExit(AskUser);
}

void TMainFrm::miExitClick()
{
    ExitSequence();
    hide();
    QCoreApplication::quit();
}

void TMainFrm::HandleQueryEndSession()
{
    EndingSession = true;
    m_endRequested = true;
    if (isVisible())
        close();
    else
        ExitSequence();
    // An open message box or dialog keeps its event loop, and with it the program, running:
    // each one closes as if cancelled, the innermost first. During the start-up there is no
    // main loop yet; FormCreate sees m_endRequested and goes no further.
    QSet<QWidget *> closed;
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (closed.contains(modal))
            break; // it refused to close
        closed.insert(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
    QCoreApplication::quit();
}

void TMainFrm::RestoreAndRaise()
{
    AppRestore();
}
