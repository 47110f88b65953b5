/*
 * Runs the import and export wizard. It is a stack of sheets: the start sheet picks one of five
 * tasks, later sheets ask for a folder, bookmarks file, browser profile or list file, and a
 * selection sheet marks which rows go through. TImportRowsModel holds those rows. m_task, set when
 * Next leaves the start sheet, steers every later Next and Previous. Slow steps go through
 * processing, which shows the processing sheet with the buttons off and starts the work one
 * event-loop turn later. Folders are walked on m_walk and bookmarks are read by readAside, and the
 * rows reach the model back on the interface thread.
 */
#include "dialogs/Import_frm.h"

#include "common/Utils.h"
#include "desktop/FileChooser.h"
#include "desktop/FitScreen.h"
#include "dialogs/IntervalGroup.h"
#include "dialogs/Url_frm.h"
#include "import/Bookmarks.h"
#include "import/Favorites.h"
#include "import/ImportPages.h"
#include "import/ListFileRows.h"
#include "login/SignInText.h"
#include "model/PageList.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "platform/RegularFile.h"
#include "prefs/Prefs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

// ---- the rows ----

int TImportRowsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TImportRowsModel::columnCount(const QModelIndex &parent) const
{
    // Column 0 shows the name and carries the mark; column 1 shows the URL.
    return parent.isValid() ? 0 : 2;
}

QVariant TImportRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TImportRow &row = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? row.Name : row.URL;
    // The check box appears in the name column only.
    if (role == Qt::CheckStateRole && index.column() == 0)
        return row.Checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant TImportRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Page") : QStringLiteral("URL");
}

Qt::ItemFlags TImportRowsModel::flags(const QModelIndex &index) const
{
    // Not user-checkable: a click anywhere on the row toggles the mark, once.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// A full reset rather than row inserts: the view rebuilds from the new list in one go, with each
// mark as the rows carry it.
void TImportRowsModel::SetRows(TImportRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TImportRowsModel::Toggle(int row)
{
    // An out-of-range row is ignored.
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].Checked = !m_rows[row].Checked;
    // Both columns of the row are announced, though only column 0 draws the mark.
    Q_EMIT dataChanged(index(row, 0), index(row, 1), {Qt::CheckStateRole});
}

void TImportRowsModel::SetAll(bool checked)
{
    for (TImportRow &row : m_rows)
        row.Checked = checked;
    // With no rows there is no valid range to announce, so no signal is sent.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 1), {Qt::CheckStateRole});
}

// One flag per row, in row order. For an export, row i is page i as FillExportRows built them.
QList<bool> TImportRowsModel::Marks() const
{
    QList<bool> marks;
    marks.reserve(m_rows.size());
    for (const TImportRow &row : m_rows)
        marks.append(row.Checked);
    return marks;
}

// ---- the wizard ----

namespace {
// Qt file-dialog filters: entries separated by ";;", each a caption with its patterns in brackets.
const char *const BookmarksFilter = "Bookmark files (*bookmark*.htm*);;All files (*)";
const char *const OpenListFilter = "Tavrel web pages (*.tvl);;All files (*)";
const char *const SaveListFilter = "Tavrel Web pages (*.tvl);;All files (*)";

QRadioButton *Radio(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// Ticked at first; showEvent ticks all three boxes again on the first show.
QCheckBox *SkipBox(const QString &name, QWidget *parent)
{
    auto *box = new QCheckBox(QStringLiteral("Skip pages that are already in the list"), parent);
    box->setObjectName(name);
    box->setChecked(true);
    return box;
}

QPushButton *Button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false); // the keys are ours
    return button;
}

// Made without a parent; the stacked widget takes it over when the constructor adds it.
QWidget *NewSheet(const QString &name)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(name);
    return sheet;
}

// A group with an edit and a "Browse..." button.
QGroupBox *PathGroup(const QString &name, const QString &caption, QLineEdit *&edit,
                     const QString &editName, QPushButton *&button, const QString &buttonName,
                     QWidget *parent)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    edit = new QLineEdit(group);
    edit->setObjectName(editName);
    button = Button(buttonName, QStringLiteral("Browse..."), group);
    auto *row = new QHBoxLayout(group);
    row->addWidget(edit, 1);
    row->addWidget(button);
    return group;
}

// The object names of a sheet that asks for a folder or a file to import and the check
// interval of the imported pages.
struct TPathSheetNames
{
    QString Sheet, Group, Caption, Edit, Button, Interval, IntervalSpin, IntervalLabel;
};

// The layout holds path, interval and stretch at 0, 1 and 2. The bookmarks sheet relies on this
// when it inserts its skip box at 2.
QWidget *PathAndIntervalSheet(const TPathSheetNames &names, QLineEdit *&edit, QPushButton *&browse,
                              TIntervalGroup *&interval)
{
    QWidget *sheet = NewSheet(names.Sheet);
    QGroupBox *path =
            PathGroup(names.Group, names.Caption, edit, names.Edit, browse, names.Button, sheet);
    interval = new TIntervalGroup(names.Interval, names.IntervalSpin, names.IntervalLabel, sheet);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(path);
    layout->addWidget(interval);
    layout->addStretch(1);
    return sheet;
}
} // namespace

TImportFrm::TImportFrm(TImportHost host, QWidget *parent)
    : TKeyDialog(parent)
    , m_host(std::move(host))
    , m_readFolder(ImportFavorites)
{
    setObjectName(QStringLiteral("ImportFrm"));
    setWindowTitle(QStringLiteral("Import and export"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    m_sheets = new QStackedWidget(this);
    m_tsStart = buildStart();
    m_tsIEdir = PathAndIntervalSheet(
            {QStringLiteral("tsIEdir"), QStringLiteral("gbFavDir"),
             QStringLiteral(" Folder containing Internet shortcuts: "), QStringLiteral("edFavDir"),
             QStringLiteral("btnFavBrow"), QStringLiteral("gbFavInterval"),
             QStringLiteral("sbFavInterval"), QStringLiteral("lblFavInterval")},
            m_edFavDir, m_btnFavBrow, m_gbFavInterval);
    connect(m_btnFavBrow, &QPushButton::clicked, this, &TImportFrm::btnFavBrowClick);
    m_tsMozFile = PathAndIntervalSheet(
            {QStringLiteral("tsMozFile"), QStringLiteral("gbBookmarksDir"),
             QStringLiteral(" Bookmarks file: "), QStringLiteral("edMozFile"),
             QStringLiteral("btnMozBrow"), QStringLiteral("gbMozInterval"),
             QStringLiteral("sbMozInterval"), QStringLiteral("lblMozInterval")},
            m_edMozFile, m_btnMozBrow, m_gbMozInterval);
    connect(m_btnMozBrow, &QPushButton::clicked, this, &TImportFrm::btnMozBrowClick);
    m_cbMozSkip = SkipBox(QStringLiteral("cbMozSkip"), m_tsMozFile);
    // Under the interval, above the stretch.
    static_cast<QVBoxLayout *>(m_tsMozFile->layout())->insertWidget(2, m_cbMozSkip);
    m_tsTavrelFile = buildListFile();
    m_tsBrowser = buildBrowser();
    m_tsSelPages = buildSelection();
    m_tsProcessing = buildProcessing();
    // Added in this order, so the start sheet is the stack's first and current widget.
    for (QWidget *sheet : {m_tsStart, m_tsIEdir, m_tsMozFile, m_tsTavrelFile, m_tsBrowser,
                           m_tsSelPages, m_tsProcessing})
        m_sheets->addWidget(sheet);

    m_btnPrevious = Button(QStringLiteral("btnPrevious"), QStringLiteral("< Previous"), this);
    m_btnNext = Button(QStringLiteral("btnNext"), QStringLiteral("Next >"), this);
    m_btnCancel = Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnPrevious);
    buttons->addWidget(m_btnNext);
    buttons->addSpacing(8);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_sheets, 1);
    layout->addLayout(buttons);

    connect(m_btnPrevious, &QPushButton::clicked, this, &TImportFrm::btnPreviousClick);
    connect(m_btnNext, &QPushButton::clicked, this, &TImportFrm::btnNextClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TImportFrm::btnCancelClick);
    RouteChildKeys();
}

TImportFrm::~TImportFrm()
{
    // The walk only reads: it is let finish, then dropped with its rows.
    if (m_walk)
        m_walk->wait();
    // A reading still under way ends soon and goes with what it read.
    if (m_reading)
        *m_reading = true;
    // The rows are dropped before ReleaseFreeMemory runs, so what they held is already free by
    // then.
    m_rows->SetRows({});
    ReleaseFreeMemory();
}

QWidget *TImportFrm::buildStart()
{
    QWidget *sheet = NewSheet(QStringLiteral("tsStart"));
    auto *own = new QGroupBox(QStringLiteral(" Import and export Tavrel web pages list: "), sheet);
    m_rbExp =
            Radio(QStringLiteral("rbExp"), QStringLiteral("Export Tavrel web pages (Backup)"), own);
    m_rbImp = Radio(QStringLiteral("rbImp"), QStringLiteral("Import Tavrel web pages (Restore)"),
                    own);
    auto *ownLayout = new QVBoxLayout(own);
    ownLayout->addWidget(m_rbExp);
    ownLayout->addWidget(m_rbImp);

    auto *browsers = new QGroupBox(QStringLiteral(" Import from web browsers: "), sheet);
    m_rbIE = Radio(QStringLiteral("rbIE"),
                   QStringLiteral("Import a folder of Internet shortcuts (.url, .desktop)"),
                   browsers);
    m_rbMoz = Radio(QStringLiteral("rbMoz"),
                    QStringLiteral("Import bookmarks.html file from a web browser"), browsers);
    m_rbBrowser = Radio(QStringLiteral("rbBrowser"),
                        QStringLiteral("Import bookmarks from an installed web browser"), browsers);
    auto *lblHttpOnly = new QLabel(QStringLiteral("Please note: Only links from web sites "
                                                  "(starting with http:// or https://) will be "
                                                  "imported"),
                                   browsers);
    lblHttpOnly->setObjectName(QStringLiteral("lblHttpOnly"));
    lblHttpOnly->setWordWrap(true);
    lblHttpOnly->setEnabled(false); // the disabled look
    auto *browserLayout = new QVBoxLayout(browsers);
    browserLayout->addWidget(m_rbIE);
    browserLayout->addWidget(m_rbMoz);
    browserLayout->addWidget(m_rbBrowser);
    browserLayout->addWidget(lblHttpOnly);

    // One group spans both boxes, so at most one of the five tasks is ticked across them.
    auto *group = new QButtonGroup(sheet);
    for (QRadioButton *button : {m_rbExp, m_rbImp, m_rbIE, m_rbMoz, m_rbBrowser}) {
        group->addButton(button);
        // toggled fires for the button going off as well as the one going on; rbStartClick only
        // reads the outcome.
        connect(button, &QRadioButton::toggled, this, &TImportFrm::rbStartClick);
    }
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(own);
    layout->addWidget(browsers);
    layout->addStretch(1);
    return sheet;
}

QWidget *TImportFrm::buildListFile()
{
    QWidget *sheet = NewSheet(QStringLiteral("tsTavrelFile"));
    QGroupBox *file =
            PathGroup(QStringLiteral("gbWebPagesFile"), QStringLiteral(" Tavrel web pages file: "),
                      m_edTVFile, QStringLiteral("edTVFile"), m_btnTVbrow,
                      QStringLiteral("btnTVbrow"), sheet);
    // This sheet also serves export. Its options and backup boxes are shown for import and hidden
    // for export.
    m_gbImpOpt = new QGroupBox(QStringLiteral(" Import options: "), sheet);
    m_gbImpOpt->setObjectName(QStringLiteral("gbImpOpt"));
    m_rbAppend = Radio(QStringLiteral("rbAppend"),
                       QStringLiteral("Append: Add imported pages to existing pages"), m_gbImpOpt);
    m_rbOverwrite = Radio(
            QStringLiteral("rbOverwrite"),
            QStringLiteral("Overwrite: Delete existing pages and replace them with the imported "
                           "pages"),
            m_gbImpOpt);
    m_rbAppend->setChecked(true);
    m_cbImpSkip = SkipBox(QStringLiteral("cbImpSkip"), m_gbImpOpt);
    auto *options = new QVBoxLayout(m_gbImpOpt);
    options->addWidget(m_rbAppend);
    options->addWidget(m_rbOverwrite);
    options->addWidget(m_cbImpSkip);
    m_gbAutoBackup = new QGroupBox(QStringLiteral(" Automatic backups from previous versions are "
                                                  "stored in the following directory: "),
                                   sheet);
    m_gbAutoBackup->setObjectName(QStringLiteral("gbAutoBackup"));
    m_lblAutoBackup = new QLabel(m_gbAutoBackup);
    m_lblAutoBackup->setObjectName(QStringLiteral("lblAutoBackup"));
    m_lblAutoBackup->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblAutoBackup->setWordWrap(true);
    auto *backup = new QVBoxLayout(m_gbAutoBackup);
    backup->addWidget(m_lblAutoBackup);
    m_lblSecretsNote = new QLabel(sheet);
    m_lblSecretsNote->setObjectName(QStringLiteral("lblSecretsNote"));
    m_lblSecretsNote->setWordWrap(true);
    connect(m_btnTVbrow, &QPushButton::clicked, this, &TImportFrm::btnTVbrowClick);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(file);
    layout->addWidget(m_gbImpOpt);
    layout->addWidget(m_gbAutoBackup);
    layout->addWidget(m_lblSecretsNote);
    layout->addStretch(1);
    return sheet;
}

QWidget *TImportFrm::buildBrowser()
{
    QWidget *sheet = NewSheet(QStringLiteral("tsBrowser"));
    auto *group = new QGroupBox(QStringLiteral(" Web browser profiles: "), sheet);
    group->setObjectName(QStringLiteral("gbProfiles"));
    m_lbProfiles = new QListWidget(group);
    m_lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_lbProfiles);
    m_gbBrowserInterval = new TIntervalGroup(QStringLiteral("gbBrowserInterval"),
                                             QStringLiteral("sbBrowserInterval"),
                                             QStringLiteral("lblBrowserInterval"), sheet);
    m_cbBrowserSkip = SkipBox(QStringLiteral("cbBrowserSkip"), sheet);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(group, 1);
    layout->addWidget(m_gbBrowserInterval);
    layout->addWidget(m_cbBrowserSkip);
    return sheet;
}

QWidget *TImportFrm::buildSelection()
{
    QWidget *sheet = NewSheet(QStringLiteral("tsSelPages"));
    // The wizard owns the model; every task fills it before the selection sheet shows it.
    m_rows = new TImportRowsModel(this);
    m_lvPages = new QTreeView(sheet);
    m_lvPages->setObjectName(QStringLiteral("lvPages"));
    m_lvPages->setModel(m_rows);
    m_lvPages->setRootIsDecorated(false);
    m_lvPages->setUniformRowHeights(true); // large lists fill quickly
    m_lvPages->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvPages->setSelectionMode(QAbstractItemView::SingleSelection);
    // Marks change only by a click or Space, both handled by the wizard.
    m_lvPages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvPages->header()->setStretchLastSection(true);
    m_lvPages->setColumnWidth(0, 200);
    m_btnSelAll = Button(QStringLiteral("btnSelAll"), QStringLiteral("Select all"), sheet);
    m_btnSelNone = Button(QStringLiteral("btnSelNone"), QStringLiteral("Select none"), sheet);
    connect(m_lvPages, &QTreeView::clicked, this, &TImportFrm::lvPagesClick);
    connect(m_btnSelAll, &QPushButton::clicked, this, &TImportFrm::btnSelAllClick);
    connect(m_btnSelNone, &QPushButton::clicked, this, &TImportFrm::btnSelNoneClick);
    auto *selectButtons = new QHBoxLayout;
    selectButtons->addWidget(m_btnSelAll);
    selectButtons->addWidget(m_btnSelNone);
    selectButtons->addStretch(1);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(m_lvPages, 1);
    layout->addLayout(selectButtons);
    return sheet;
}

QWidget *TImportFrm::buildProcessing()
{
    QWidget *sheet = NewSheet(QStringLiteral("tsProcessing"));
    m_lblProcessing = new QLabel(QStringLiteral("Please wait"), sheet);
    m_lblProcessing->setObjectName(QStringLiteral("lblProcessing"));
    m_lblProcessing->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(m_lblProcessing);
    return sheet;
}

int TImportFrm::exec()
{
    // Read from the preferences on each run, before the modal loop shows the window.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_host.Prefs.AlwaysOnTop);
    return QDialog::exec();
}

void TImportFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once: a restore from the minimised state shows the window again.
    if (m_formShown)
        return;
    m_formShown = true;
    // Sizes are designed for 96 dots per inch. At 144 the scale is 1.5, so each designed dimension
    // grows by half.
    const qreal scale = logicalDpiX() / 96.0;
    const QSize designed(qRound(DesignedWidth * scale), qRound(DesignedHeight * scale));
    setMinimumSize(minimumSizeHint());
    if (const QScreen *s = screen())
        setMaximumSize(s->size());
    // The designed size, no smaller than the layout needs, bounded to the work area with 8 as the
    // margin.
    resize(BoundedToWorkArea(this, designed.expandedTo(minimumSizeHint()), 8));
    setWindowState(Qt::WindowNoState);
    PlaceDialog(this, parentWidget());

    showSheet(m_tsStart);
    setWindowTitle(QStringLiteral("Import and export"));
    // No task is ticked at first.
    auto *group = m_rbExp->group();
    // An exclusive group will not let its checked button go off, so exclusivity is lifted while
    // all five are cleared.
    group->setExclusive(false);
    for (QRadioButton *button : {m_rbExp, m_rbImp, m_rbIE, m_rbMoz, m_rbBrowser})
        button->setChecked(false);
    group->setExclusive(true);
    m_btnPrevious->setEnabled(false);
    // Next waits for a task to be ticked; rbStartClick enables it.
    m_btnNext->setEnabled(false);
    m_btnNext->setText(QStringLiteral("Next >"));
    m_rbAppend->setChecked(true);
    for (QCheckBox *skip : {m_cbImpSkip, m_cbMozSkip, m_cbBrowserSkip})
        skip->setChecked(true);
    // One day each time, whatever the default interval says.
    for (TIntervalGroup *interval : {m_gbFavInterval, m_gbMozInterval, m_gbBrowserInterval})
        interval->SetParts(0, 0, 1);
}

TImportFrm::Task TImportFrm::CurrentTask() const
{
    // The buttons are exclusive, so at most one of these tests holds; with none ticked the result
    // is Task::None.
    if (m_rbExp->isChecked())
        return Task::Export;
    if (m_rbImp->isChecked())
        return Task::Import;
    if (m_rbIE->isChecked())
        return Task::Favorites;
    if (m_rbMoz->isChecked())
        return Task::Bookmarks;
    if (m_rbBrowser->isChecked())
        return Task::Browser;
    return Task::None;
}

QWidget *TImportFrm::CurrentSheet() const
{
    return m_sheets->currentWidget();
}

QWidget *TImportFrm::Sheet(const char *name) const
{
    // Looks the sheet up by object name among all the stack's descendants.
    return m_sheets->findChild<QWidget *>(QString::fromLatin1(name));
}

void TImportFrm::showSheet(QWidget *sheet)
{
    m_sheets->setCurrentWidget(sheet);
    // Only the start sheet resets the title and Previous; other sheets leave Previous as the
    // caller set it.
    if (sheet == m_tsStart) {
        setWindowTitle(QStringLiteral("Import and export"));
        m_btnPrevious->setEnabled(false);
    }
}

void TImportFrm::rbStartClick()
{
    // Next is on exactly when one task is ticked.
    m_btnNext->setEnabled(CurrentTask() != Task::None);
}

void TImportFrm::processing(const QString &text, std::function<void()> work)
{
    m_lblProcessing->setText(text);
    showSheet(m_tsProcessing);
    // Until endProcessing turns them back on, btnNextClick, btnPreviousClick and btnCancelClick
    // return at once.
    for (QPushButton *button : {m_btnNext, m_btnPrevious, m_btnCancel})
        button->setEnabled(false);
    // The sheet is drawn before the work starts.
    QTimer::singleShot(0, this, std::move(work));
}

void TImportFrm::readAside(QWidget *from, TRead read)
{
    // The flag the reading is given to poll; cancelReading and the destructor set it.
    auto cancel = std::make_shared<TImportCancel>(false);
    // Holds the finishing step that the reading builds on the worker; it is run only on the
    // interface thread.
    auto done = std::make_shared<std::function<void()>>();
    QThread *thread = QThread::create([read = std::move(read), cancel, done] {
        *done = read(*cancel);
        // What the reading took for itself is back with the system before the rows are shown.
        ReleaseFreeMemory();
    });
    m_reading = cancel;
    m_readingFrom = from;
    // Connected with the wizard as context, so the finishing step runs on the interface thread and
    // is dropped if the wizard is gone. It is connected before the cleanup below, so both queued
    // calls arrive in that order and the step is taken out before the cleanup clears done.
    connect(thread, &QThread::finished, this, [this, cancel, done] {
        if (*cancel)
            return; // Escape went back already
        m_reading.reset();
        m_readingFrom = nullptr;
        const std::function<void()> finish = std::move(*done);
        *done = nullptr;
        if (finish)
            finish();
    });
    // The thread is its own owner: neither a cancel nor the wizard's close waits for it.
    connect(thread, &QThread::finished, thread, [thread, done] {
        thread->wait(); // finished comes just before the thread's very end
        *done = nullptr; // what a cancelled reading read
        thread->deleteLater();
    });
    // The reading's own function goes with the thread object: only then is all it took free.
    connect(thread, &QObject::destroyed, [] { ReleaseFreeMemory(); });
    // A reading still under way when the application quits is waited for, so the thread object is
    // never destroyed while it runs.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread,
            [thread] { thread->wait(); });
    thread->start();
}

void TImportFrm::cancelReading()
{
    *m_reading = true;
    m_reading.reset();
    endProcessing();
    m_btnNext->setText(QStringLiteral("Next >"));
    // Back to the sheet the reading started from, with all buttons on again.
    showSheet(m_readingFrom);
    m_readingFrom = nullptr;
}

void TImportFrm::endProcessing()
{
    for (QPushButton *button : {m_btnNext, m_btnPrevious, m_btnCancel})
        button->setEnabled(true);
}

void TImportFrm::refuse(const QString &text)
{
    ShowMessage(text, MsgIcon::Error);
    // btnNextClick showed "Finish" before validating, so a refusal puts "Next >" back.
    m_btnNext->setText(QStringLiteral("Next >"));
}

void TImportFrm::btnNextClick()
{
    if (!m_btnNext->isEnabled())
        return;
    QWidget *sheet = CurrentSheet();
    // The label changes before the step is checked; refusals and failed reads put "Next >" back.
    if (sheet != m_tsStart)
        m_btnNext->setText(QStringLiteral("Finish"));
    if (sheet == m_tsStart) {
        // m_task is set only here; later sheets go by it, not by the radio buttons.
        m_task = CurrentTask();
        nextFromStart(m_task);
    } else if (sheet == m_tsIEdir) {
        nextFromFavorites();
    } else if (sheet == m_tsMozFile) {
        nextFromBookmarks();
    } else if (sheet == m_tsBrowser) {
        nextFromBrowser();
    } else if (sheet == m_tsTavrelFile) {
        nextFromListFile();
    } else if (sheet == m_tsSelPages) {
        finishSelection();
    }
}

void TImportFrm::nextFromStart(Task task)
{
    // Keyed by the task's number; the title for each task comes from this table.
    static const QHash<int, QString> captions{
            {int(Task::Export), QStringLiteral("Export Tavrel web pages")},
            {int(Task::Import), QStringLiteral("Import Tavrel web pages")},
            {int(Task::Favorites), QStringLiteral("Import Internet shortcuts")},
            {int(Task::Bookmarks), QStringLiteral("Import Netscape or Mozilla bookmarks")},
            {int(Task::Browser), QStringLiteral("Import bookmarks from a web browser")},
    };
    if (task == Task::None)
        return;
    if (task == Task::Browser) {
        // Looked for before the task starts: without a profile the user stays here.
        m_profiles = FindBrowserProfiles(m_host.Home, m_host.ConfigHome);
        if (m_profiles.isEmpty()) {
            ShowMessage(QStringLiteral("No web browser profiles were found."),
                        MsgIcon::Information);
            return;
        }
    }
    setWindowTitle(captions.value(int(task)));
    // Each new start forgets the file paths from the last run.
    m_edMozFile->clear();
    m_edTVFile->clear();
    m_btnPrevious->setEnabled(true);
    switch (task) {
    case Task::Favorites:
        m_edFavDir->clear(); // this desktop names no favorites folder
        showSheet(m_tsIEdir);
        break;
    case Task::Bookmarks:
        showSheet(m_tsMozFile);
        break;
    case Task::Browser:
        m_lbProfiles->clear();
        for (const TBrowserProfile &profile : std::as_const(m_profiles))
            m_lbProfiles->addItem(profile.Caption());
        // The first profile is preselected; the check above ensures there is one.
        m_lbProfiles->setCurrentRow(0);
        showSheet(m_tsBrowser);
        break;
    case Task::Export:
        // Every page is listed and marked. For export, the selection sheet comes before the file
        // sheet.
        FillExportRows();
        showSheet(m_tsSelPages);
        break;
    case Task::Import:
        m_gbImpOpt->show();
        m_gbAutoBackup->show();
        // Shown for import; finishSelection hides these boxes when export reuses the sheet.
        m_lblAutoBackup->setText(BackupFolder());
        m_lblSecretsNote->setText(QLatin1String(ImportedSecretsNote));
        showSheet(m_tsTavrelFile);
        break;
    case Task::None:
        break;
    }
}

void TImportFrm::nextFromFavorites()
{
    const QString folder = m_edFavDir->text();
    // The interval is checked before the folder, so when both are wrong the zero interval is
    // reported.
    if (m_gbFavInterval->Interval() == 0)
        return refuse(QStringLiteral("Interval between checks cannot be zero."));
    if (folder.isEmpty())
        return refuse(
                QStringLiteral("Please specify the folder containing your Internet shortcuts."));
    if (!QFileInfo(folder).isDir())
        return refuse(QStringLiteral("The folder specified does not exist."));
    processing(QStringLiteral("Please wait - Importing favorites."), [this, folder] {
        // The last rows go before the walk, so the selection sheet never shows them.
        m_rows->SetRows({});
        // A large folder takes a while: it is walked off the interface thread, so that the
        // wizard keeps drawing itself (with its buttons off) until the rows are in.
        auto rows = std::make_shared<TImportRows>();
        // The walk writes only into its own shared list; the model is touched once the walk is
        // done. There is no cancel for it: Escape and Cancel are off until it ends.
        m_walk.reset(QThread::create([read = m_readFolder, folder, rows] { read(folder, *rows); }));
        connect(m_walk.get(), &QThread::finished, this, [this, rows] {
            m_walk->wait(); // finished comes just before the thread's very end
            m_walk.reset();
            // The rows are moved into the model on the interface thread, then the buttons come
            // back and the selection sheet shows.
            m_rows->SetRows(std::move(*rows));
            endProcessing();
            showSheet(m_tsSelPages);
        });
        m_walk->start();
    });
}

void TImportFrm::nextFromBookmarks()
{
    const QString file = m_edMozFile->text();
    if (m_gbMozInterval->Interval() == 0)
        return refuse(QStringLiteral("Interval between checks cannot be zero."));
    if (file.isEmpty())
        return refuse(QStringLiteral("Please specify the file containing your bookmarks."));
    if (!QFileInfo::exists(file))
        return refuse(QStringLiteral("The bookmarks file specified does not exist."));
    if (IsSpecialFile(file))
        return refuse(NotRegularFileText(file));
    processing(QStringLiteral("Please wait - Importing bookmarks."), [this, file] {
        // Runs on the worker. It reads into its own rows and returns the step that shows them, so
        // the wizard is touched only when that step runs.
        readAside(m_tsMozFile, [this, file](const TImportCancel &cancel) {
            TImportRows rows;
            const TBookmarksResult result = ReadBookmarksFile(file, rows, &cancel);
            return std::function<void()>([this, file, result, rows = std::move(rows)]() mutable {
                endProcessing();
                // A failed read returns to the file sheet with its reason, and nothing it read is
                // shown.
                if (result != TBookmarksResult::Ok) {
                    ShowMessage(BookmarksErrorText(result, file), MsgIcon::Error);
                    m_btnNext->setText(QStringLiteral("Next >"));
                    showSheet(m_tsMozFile);
                    return;
                }
                m_rows->SetRows(std::move(rows));
                showSheet(m_tsSelPages);
            });
        });
    });
}

void TImportFrm::nextFromBrowser()
{
    const int index = m_lbProfiles->currentRow();
    if (m_gbBrowserInterval->Interval() == 0)
        return refuse(QStringLiteral("Interval between checks cannot be zero."));
    if (index < 0 || index >= m_profiles.size())
        return refuse(QStringLiteral("Please choose a web browser profile."));
    // Copied, so the worker never reads m_profiles, which the next Next from the start sheet
    // refills.
    const TBrowserProfile profile = m_profiles.at(index);
    processing(QStringLiteral("Please wait - Importing bookmarks."), [this, profile] {
        readAside(m_tsBrowser, [this, profile](const TImportCancel &cancel) {
            TImportRows rows;
            QString error;
            const bool ok = ReadProfileBookmarks(profile, rows, error, &cancel);
            return std::function<void()>([this, ok, error, rows = std::move(rows)]() mutable {
                endProcessing();
                if (!ok) {
                    ShowMessage(error, MsgIcon::Error);
                    m_btnNext->setText(QStringLiteral("Next >"));
                    showSheet(m_tsBrowser);
                    return;
                }
                m_rows->SetRows(std::move(rows));
                showSheet(m_tsSelPages);
            });
        });
    });
}

void TImportFrm::nextFromListFile()
{
    // The file sheet ends both list tasks. For export it comes after the selection and saves the
    // marked pages.
    if (m_task == Task::Export) {
        if (m_edTVFile->text().isEmpty())
            return refuse(QStringLiteral("Please specify the file to export your web pages to."));
        TListTransfer transfer{m_edTVFile->text(), false, m_rows->Marks()};
        // When saving does not succeed, the wizard stays on this sheet with the path kept.
        if (m_host.Pages.SavePages(AskUser, &transfer)) {
            ShowMessage(QStringLiteral("Web pages successfully exported."), MsgIcon::Information);
            accept();
        }
        return;
    }
    const QString file = m_edTVFile->text();
    if (file.isEmpty())
        return refuse(QStringLiteral("Please specify the Tavrel web pages file to import."));
    if (!QFileInfo::exists(file))
        return refuse(QStringLiteral("The Tavrel web pages file specified does not exist."));
    // Overwriting asks first; any answer but Yes leaves the user on this sheet.
    if (m_rbOverwrite->isChecked()
        && ShowMessage(QStringLiteral("You have chosen to overwrite your existing web pages - "
                                      "They will be deleted!\n\nAre you sure?"),
                       MsgIcon::Question, MsgButtons::YesNo, windowTitle())
                != MsgResult::Yes) {
        m_btnNext->setText(QStringLiteral("Next >"));
        return;
    }
    processing(QStringLiteral("Please wait - Importing Tavrel web pages."), [this] {
        // Read on the interface thread after the processing sheet is drawn; ReadImportRows shows
        // its own failure message.
        const bool ok = ReadImportRows();
        endProcessing();
        if (!ok) {
            m_btnNext->setText(QStringLiteral("Next >"));
            showSheet(m_tsTavrelFile);
            return;
        }
        showSheet(m_tsSelPages);
    });
}

void TImportFrm::finishSelection()
{
    switch (m_task) {
    case Task::Export:
        // For export, the selection leads on to the file sheet, shown without the import-only
        // boxes.
        m_gbImpOpt->hide();
        m_gbAutoBackup->hide();
        m_lblSecretsNote->setText(QLatin1String(ExportedSecretsNote));
        showSheet(m_tsTavrelFile);
        break;
    case Task::Import: {
        const TListTransfer transfer{m_edTVFile->text(), m_rbOverwrite->isChecked(),
                                     m_rows->Marks()};
        const bool skip = m_cbImpSkip->isChecked();
        TImportCounts counts;
        const bool loaded = ImportListFile(m_host.Pages, transfer, AskUser, m_host.ForgetHistory,
                                           skip, &counts);
        // Called whether or not the load succeeded.
        if (m_host.PagesChanged)
            m_host.PagesChanged();
        if (loaded)
            ShowMessage(ImportedText(counts, skip), MsgIcon::Information);
        // One message for all the pages, also when the load stopped part-way.
        if (!counts.SecretsDropped.isEmpty())
            ShowMessage(ForeignSecretsDroppedText(counts.SecretsDropped), MsgIcon::Warning);
        // The wizard closes after an import, whether the load succeeded or not.
        accept();
        break;
    }
    case Task::Favorites:
        // Shortcut folders have no skip box, so nothing is skipped and no summary is shown.
        createImportedPages(m_gbFavInterval->Interval(), nullptr);
        break;
    case Task::Bookmarks:
        createImportedPages(m_gbMozInterval->Interval(), m_cbMozSkip);
        break;
    case Task::Browser:
        createImportedPages(m_gbBrowserInterval->Interval(), m_cbBrowserSkip);
        break;
    case Task::None:
        break;
    }
}

void TImportFrm::createImportedPages(int interval, const QCheckBox *skip)
{
    // Read now: the box cannot change while the work waits for the sheet to be drawn.
    const bool skipping = skip && skip->isChecked();
    processing(QStringLiteral("Please wait - Importing selected pages."),
               [this, interval, skip, skipping] {
                   TImportCounts counts;
                   const bool saved = CreateImportedPages(m_host.Pages, m_rows->Rows(), interval,
                                                          AskUser, skipping, &counts);
                   if (m_host.PagesChanged)
                       m_host.PagesChanged();
                   endProcessing();
                   // The sheets with the box say what came in.
                   if (saved && skip)
                       ShowMessage(ImportedText(counts, skipping), MsgIcon::Information);
                   accept();
               });
}

void TImportFrm::FillExportRows()
{
    TImportRows rows;
    // Row i is page i, so the marks the export hands on line up with the page list.
    rows.reserve(m_host.Pages.Count());
    for (int i = 0; i < m_host.Pages.Count(); ++i) {
        const TWebPage *page = m_host.Pages.Items(i);
        rows.append({page->Description, page->URL, true});
    }
    m_rows->SetRows(std::move(rows));
}

bool TImportFrm::ReadImportRows()
{
    TImportRows rows;
    TListFileRead read;
    if (!ReadListFileRows(m_edTVFile->text(), rows, read)) {
        // A file in a later format gets its own message; any other failure shows the reading's
        // error.
        ShowMessage(read.LaterFormat ? LaterListFormatText(read) : read.Error, MsgIcon::Error);
        return false;
    }
    m_rows->SetRows(std::move(rows));
    return true;
}

void TImportFrm::btnPreviousClick()
{
    if (!m_btnPrevious->isEnabled())
        return;
    m_btnNext->setText(QStringLiteral("Next >"));
    QWidget *sheet = CurrentSheet();
    if (sheet == m_tsIEdir || sheet == m_tsMozFile || sheet == m_tsBrowser) {
        showSheet(m_tsStart);
    } else if (sheet == m_tsTavrelFile) {
        // Export reaches the file sheet from the selection, import from the start sheet.
        showSheet(m_task == Task::Export ? m_tsSelPages : m_tsStart);
    } else if (sheet == m_tsSelPages) {
        switch (m_task) {
        case Task::Favorites:
            showSheet(m_tsIEdir);
            break;
        case Task::Bookmarks:
            showSheet(m_tsMozFile);
            break;
        case Task::Browser:
            showSheet(m_tsBrowser);
            break;
        case Task::Import:
            showSheet(m_tsTavrelFile);
            break;
        // Export's selection sheet came straight from the start sheet.
        default:
            showSheet(m_tsStart);
            break;
        }
    }
}

void TImportFrm::btnCancelClick()
{
    // Nothing stops half-way through the work of the processing sheet.
    if (m_btnCancel->isEnabled())
        QDialog::reject();
}

void TImportFrm::reject()
{
    // The close box also goes through reject, so it cannot close the wizard while the processing
    // sheet has Cancel off.
    btnCancelClick();
}

QString TImportFrm::choose(int kind, const QString &title, const QString &filter,
                           const QString &suffix)
{
    // The chooser is owned by the wizard, so the desktop keeps it above the wizard even when
    // the wizard stays on top. Leaving the topmost layer for it would mean changing the
    // window's flags, which hides it and would end its modal run.
    return ChooseFile(this, {TFileChoice::Kind(kind), title, filter, suffix});
}

void TImportFrm::btnFavBrowClick()
{
    const QString folder = choose(
            TFileChoice::Folder,
            QStringLiteral("Select the folder where your Internet shortcuts are located."), {});
    if (!folder.isEmpty())
        m_edFavDir->setText(folder);
}

void TImportFrm::btnMozBrowClick()
{
    const QString file =
            choose(TFileChoice::Open, QStringLiteral("Open Netscape or Mozilla bookmarks"),
                   QString::fromLatin1(BookmarksFilter));
    if (!file.isEmpty())
        m_edMozFile->setText(file);
}

void TImportFrm::btnTVbrowClick()
{
    // Export saves, adding "tvl" as the suffix; import opens an existing file.
    const QString file = m_task == Task::Export
            ? choose(TFileChoice::Save, QStringLiteral("Save Tavrel web pages file as"),
                     QString::fromLatin1(SaveListFilter), QStringLiteral("tvl"))
            : choose(TFileChoice::Open, QStringLiteral("Open Tavrel web pages file"),
                     QString::fromLatin1(OpenListFilter));
    if (!file.isEmpty())
        m_edTVFile->setText(file);
}

void TImportFrm::lvPagesClick(const QModelIndex &index)
{
    // A click anywhere in the row toggles the mark; the flags make the rows not user-checkable, so
    // the view adds no toggle of its own.
    if (index.isValid())
        m_rows->Toggle(index.row());
}

void TImportFrm::btnSelAllClick()
{
    m_rows->SetAll(true);
}

void TImportFrm::btnSelNoneClick()
{
    m_rows->SetAll(false);
}

void TImportFrm::CancelKey()
{
    // While a bookmarks file or a profile is read, Escape gives the reading up.
    if (m_reading && CurrentSheet() == m_tsProcessing)
        return cancelReading();
    btnCancelClick();
}

QString TImportFrm::KeyHelpTopic() const
{
    return QStringLiteral("Import.htm");
}

bool TImportFrm::HandleKey(QKeyEvent *event, const QObject *target)
{
    // The dialog's own keys are handled first; only keys it leaves reach the Space handling below.
    if (TKeyDialog::HandleKey(event, target))
        return true;
    // Space ticks or unticks the current row of the list.
    if (target == m_lvPages && event->key() == Qt::Key_Space
        && m_lvPages->currentIndex().isValid()) {
        m_rows->Toggle(m_lvPages->currentIndex().row());
        return true;
    }
    return false;
}
