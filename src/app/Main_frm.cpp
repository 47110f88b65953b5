/*
 * Builds the main window and runs the program's start and exit around it. The constructor makes
 * only the widgets and a stopped five-second timer; FormCreate must follow, making the
 * preferences, page list, model and checker, placing the window and loading the stored state.
 * ShutdownOK in the settings store is set to 0 by a start-up that gives no warning, and to 1 by
 * the exit sequence, which runs once and aborts every check before it saves.
 */
#include "app/Main_frm.h"

#include "app/PageListModel.h"
#include "check/SoundGui.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QNetworkInformation>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <cmath>

namespace {
const char *const DesignedFontName = "MS Sans Serif";
constexpr int DesignedFontSize = 8;
} // namespace

// The list view gets no model and the timer is not started here; until FormCreate runs m_prefs is
// null, which makes closeEvent and ExitSequence skip all saving.
TMainFrm::TMainFrm(QWidget *parent)
    : QMainWindow(parent)
{
    buildWindow();
}

TMainFrm::~TMainFrm()
{
    // FormDestroy: the views let go of the list before the list and its pages go.
    m_lvURLs->setModel(nullptr);
    // The checker was built from the page list and preferences, so it goes before them; the model,
    // built on the page list, goes before the list.
    m_checker.reset();
    m_model.reset();
    m_pages.reset();
    m_prefs.reset();
}

double TMainFrm::pixelScale() const
{
    const QScreen *s = screen();
    // Logical dots per inch over 96: at 120 the factor is 1.25, and without a screen 96 is
    // assumed, giving 1.0.
    return float(s ? s->logicalDotsPerInch() : 96.0) * (1.0f / 96.0f);
}

void TMainFrm::buildWindow()
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavrel.svg")));

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction *exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("miExit"));
    connect(exit, &QAction::triggered, this, &TMainFrm::miExitClick);

    m_lvURLs = new QListView(this);
    m_lvURLs->setObjectName(QStringLiteral("lvURLs"));
    m_lvURLs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvURLs->setUniformItemSizes(true); // keeps thousands of rows cheap to lay out
    m_lvURLs->setIconSize(QSize(16, 16));
    m_lvURLs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCentralWidget(m_lvURLs);

    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setMinimumWidth(50);
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->setSizeGripEnabled(false);

    m_autoCheck = new QTimer(this);
    m_autoCheck->setInterval(5000);
    connect(m_autoCheck, &QTimer::timeout, this, &TMainFrm::autoCheckTick);
}

TMainFrm::StartResult TMainFrm::FormCreate(const QStringList &arguments)
{
    // The selection model exists only once the view has a model, so its connection must come after
    // setModel.
    m_prefs = std::make_unique<TPrefs>();
    m_pages = std::make_unique<TPageList>();
    m_model = std::make_unique<TPageListModel>(m_pages.get());
    m_lvURLs->setModel(m_model.get());
    connect(m_lvURLs->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainFrm::ShowStatusText);
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, &TMainFrm::ShowStatusText);
    connect(m_pages.get(), &TPageList::RestoreHelpRequested, this,
            [this] { RestoreHelpWanted = true; });

    // The system's network state stands for a dial-up connection; no stored browser
    // cookies are available here.
    DialUpAvailable =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    CookiesAvailable = false;

    // Designed size, centred on the screen.
    const double f = pixelScale();
    // At 144 dpi the factor is 1.5, giving 301 by 415 and a minimum of 168 by 202, as the
    // fractions are cut off.
    resize(int(DesignedWidth * f), int(DesignedHeight * f));
    setMinimumSize(int(std::trunc(MinimumWidth * f)), int(std::trunc(MinimumHeight * f)));
    if (const QScreen *s = screen()) {
        const QRect screenRect = s->geometry();
        // Centred with integer halves of the space left: a 1920-wide screen and a 301-wide window
        // give a left edge 809 past the screen's.
        setGeometry(QRect(screenRect.x() + (screenRect.width() - width()) / 2,
                          screenRect.y() + (screenRect.height() - height()) / 2, width(),
                          height()));
    }

    m_prefs->ParseCommandLine(arguments);
    if (m_prefs->UsePagesFile)
        SetPagesFileOption(m_prefs->PagesFileName);
    m_prefs->ImportIniFile();
    ShowWelcome();
    m_prefs->Load(DialUpAvailable);
    applyStoredBounds();
    applyListFont();

    if (!m_pages->LoadPages())
        ShowMessage(QStringLiteral("There was an error reading the list of web pages."),
                    MsgIcon::Error);
    // Returns before the checker and the timer exist and before CheckShutdownOK, so ShutdownOK is
    // not written.
    if (m_pages->LaterVersionFound)
        return StartResult::Quit;

    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    m_checker->SetAlertSink(this);
    m_checker->SetOnlineTest([this] { return IsOnline(); });
    // Direct: every check has ended, and its page holds its outcome, before the exit
    // sequence saves.
    connect(this, &TMainFrm::AbortAllChecks, m_checker.get(), &TChecker::AbortAll);
    connect(m_checker.get(), &TChecker::CheckEnded, this, &TMainFrm::ShowStatusText);

    EndingSession = false;
    IsOnline();
    ApplyVisualPrefs();
    keepOnScreen();
    CheckShutdownOK();
    m_autoCheck->start();
    ShowStatusText();
    return StartResult::Run;
}

void TMainFrm::applyStoredBounds()
{
    const TPrefs &p = *m_prefs;
    QRect r = geometry();
    // A stored size of 0 or less keeps the designed size, and a Left or Top of -1 keeps the
    // centred position.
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
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect screenRect = s->geometry();
    QRect r = geometry();
    // On a 1920-wide screen at 0, a 300-wide window at 1800 reaches 2100 and is moved to 1620; for
    // a window wider than the screen the right-edge step runs last and wins.
    if (r.left() < screenRect.left())
        r.moveLeft(screenRect.left());
    if (r.left() + r.width() > screenRect.left() + screenRect.width())
        r.moveLeft(screenRect.left() + screenRect.width() - r.width());
    if (r.top() < screenRect.top())
        r.moveTop(screenRect.top());
    if (r.top() + r.height() > screenRect.top() + screenRect.height())
        r.moveTop(screenRect.top() + screenRect.height() - r.height());
    if (r != geometry())
        setGeometry(r);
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

void TMainFrm::applyListFont()
{
    const TPrefs &p = *m_prefs;
    // The designed font stands for the desktop's own.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A stored font that differs in name or size replaces the family, and the size only when above
    // 0; bold and italic apply in either case.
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
}

void TMainFrm::ShowWelcome()
{
    // Shown only while no settings store exists, as on a first run.
    if (TSettingsKey::Exists())
        return;
    ShowMessage(QStringLiteral("Welcome to Tavrel!\n\n"
                               "To get started, add web pages by clicking the "
                               "'Add web page' toolbar button or select "
                               "'Add new...' from the 'Page' menu.\n\n"
                               "You can get help at any time by pressing the 'F1' key."),
                MsgIcon::Information, MsgButtons::Ok, QStringLiteral("Tavrel"));
}

void TMainFrm::CheckShutdownOK()
{
    TSettingsKey key;
    if (!key.Open(false))
        return;
    const bool shutdownOK = key.ReadNumber(QStringLiteral("ShutdownOK")).value_or(1) != 0;
    // After the warning nothing is written, so the entry stays 0 until the exit sequence's
    // SetShutdownOK sets it to 1.
    if (!shutdownOK && m_prefs->ShutdownCheck) {
        ShowMessage(QStringLiteral("Tavrel was not shut down properly when it last ran.\n\n"
                                   "This may result in:\n\n"
                                   "  *  Web pages that have been added disappearing and "
                                   "deleted pages reappearing;\n"
                                   "  *  Updates being flagged twice;\n"
                                   "  *  Modifications to preferences being lost.\n\n"
                                   "This warning can be disabled in Tavrel's preferences."),
                    MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("Tavrel"));
        return;
    }
    if (!m_pages->LaterVersionFound) {
        // 0 marks a run in progress; a run that ends without the exit sequence leaves 0 for the
        // next start's warning.
        key.WriteNumber(QStringLiteral("ShutdownOK"), 0);
        key.Commit();
    }
}

void TMainFrm::SetShutdownOK()
{
    TSettingsKey key;
    if (!key.Open(false))
        return;
    key.WriteNumber(QStringLiteral("ShutdownOK"), 1);
    key.Commit();
}

bool TMainFrm::IsFirstRunToday()
{
    // Starts from StartCheck and CheckEachStart both being set; a day different from the stored
    // one also makes it true.
    bool result = m_prefs->StartCheck && m_prefs->CheckEachStart;
    const QDate today = CurrentLocalDateTime().date();
    const quint32 day = quint32(today.day());
    const quint32 month = quint32(today.month() - 1);
    const quint32 year = quint32(today.year() - 1900);
    TSettingsKey key;
    if (key.Open(false)) {
        const auto d = key.ReadNumber(QStringLiteral("LastRunD"));
        const auto m = key.ReadNumber(QStringLiteral("LastRunM"));
        const auto y = key.ReadNumber(QStringLiteral("LastRunY"));
        // All three must be stored; with any missing, as before the first write, only the
        // preferences decide.
        if (d && m && y && (*d != day || *m != month || *y != year))
            result = true;
    }
    if (key.Open(true)) {
        key.WriteNumber(QStringLiteral("LastRunD"), day);
        key.WriteNumber(QStringLiteral("LastRunM"), month);
        key.WriteNumber(QStringLiteral("LastRunY"), year);
        key.Commit();
    }
    return result;
}

bool TMainFrm::IsOnline()
{
    const QString caption = QStringLiteral("Tavrel ") + VersionText() + BuildText();
    setWindowTitle(caption);
    SetMessageTitle(caption);
    return true;
}

void TMainFrm::ApplyVisualPrefs()
{
    statusBar()->setVisible(m_prefs->ShowStatusbar);
    const bool onTop = m_prefs->AlwaysOnTop;
    // Compared first so that the window is hidden and re-shown only when the preference changes.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (wasVisible)
            show(); // changing the flags hides the window
    }
    IsOnline();
}

void TMainFrm::ShowStatusText()
{
    if (!m_lvURLs->selectionModel())
        return;
    const QModelIndexList rows = m_lvURLs->selectionModel()->selectedRows();
    QString text;
    // One selected row shows its URL, or its error when it has one; three rows show "3 pages
    // selected"; none empties the label.
    if (rows.size() == 1) {
        if (const TWebPage *page = m_model->PageAt(rows.first()))
            text = page->ErrorText.isEmpty() ? page->URL
                                             : QStringLiteral("Error: ") + page->ErrorText;
    } else if (rows.size() > 1) {
        text = QString::number(rows.size()) + QStringLiteral(" pages selected");
    }
    if (m_statusText->text() != text)
        m_statusText->setText(text);
}

void TMainFrm::PlayUpdateSound()
{
    ::PlayUpdateSound(*m_prefs);
}

void TMainFrm::PlayErrorSound()
{
    // The checks that the exit sequence aborts fail too; nothing would be heard of them.
    if (m_exited)
        return;
    ::PlayErrorSound(*m_prefs);
}

void TMainFrm::ShowAlert(TWebPage *page)
{
    // The pop-up alert window comes with its own change; the call already stands in the
    // order of the alerts.
    Q_UNUSED(page);
}

void TMainFrm::autoCheckTick()
{
    // A tick while a modal window is open is skipped, so the first-run test waits until it closes.
    if (QApplication::activeModalWidget())
        return;
    if (!m_firstTickDone) {
        m_firstTickDone = true;
        IsFirstRunToday();
    }
}

void TMainFrm::closeEvent(QCloseEvent *event)
{
    // With m_prefs still null the window closes instead of minimising; once exited, or while the
    // session ends, it closes too.
    if (!EndingSession && m_prefs && m_prefs->CloseMin && !m_exited) {
        showMinimized();
        event->ignore();
        return;
    }
    ExitSequence();
    event->accept();
}

void TMainFrm::ExitSequence()
{
    // m_exited makes later calls return at once; without preferences there is nothing to save.
    if (m_exited || !m_prefs)
        return;
    m_exited = true;
    m_autoCheck->stop();
    // The timer stops and the checks are aborted before any save, so no check changes a page after
    // it is written.
    Q_EMIT AbortAllChecks();
    storeBounds();
    m_prefs->Save();
    m_pages->SavePages();
    const QString listFile = PageListFileName();
    // The backup is copied from the list file just saved, and never from a list written by a later
    // release.
    if (!m_pages->LaterVersionFound && QFile::exists(listFile)) {
        QFile source(listFile);
        if (source.open(QIODevice::ReadOnly))
            WriteFileAtomically(BackupFileName(), source.readAll());
    }
    SetShutdownOK();
    m_prefs->ExportIniFile();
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
    // close reaches closeEvent, where EndingSession forces the exit sequence even when closing
    // would minimise; a hidden window runs it directly.
    if (isVisible())
        close();
    else
        ExitSequence();
    QCoreApplication::quit();
}

void TMainFrm::RestoreAndRaise()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
