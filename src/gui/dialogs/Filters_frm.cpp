/*
 * Edits one operation's filter rules (region, removed elements, compare mode, ignore lines, alert)
 * and previews their effect on the downloaded page. Every control change goes through
 * RulesChanged, which shows each rule's refusal, bumps the shared generation counter in TJobs and
 * restarts a single-shot delay timer. When the timer fires, StartPreview runs ApplyFilters on the
 * global thread pool with copies of the page, the texts and the rules, and the result is posted
 * back to ShowResult, which shows it only if no newer edit came since. The page comes from the
 * edit session: TakeSessionDocument, run once after each show, takes the session's finished result
 * or starts a download, and DownloadDone takes the page when that download ends. SetRules fills
 * the controls with m_filling set, so they raise a single preview, and Rules reads them back.
 */
#include "dialogs/Filters_frm.h"

#include "check/EditSession.h"
#include "desktop/Help_frm.h"
#include "dialogs/Url_frm.h"
#include "filter/HtmlTree.h"
#include "history/HistoryStore.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextLayout>
#include <QThreadPool>
#include <QVBoxLayout>
#include <atomic>

// Held by a shared_ptr in both the window and every queued preview task, so the block lives until
// the last of them lets go, whichever ends first.
struct TFiltersFrm::TJobs
{
    // Guards Frm: a worker holds it while it reads the pointer and posts its result, and the
    // destructor takes it to clear the pointer, so no post can start from a window that is being
    // destroyed.
    QMutex Mutex;
    TFiltersFrm *Frm = nullptr; // null once the window is gone
    // Raised by RulesChanged. A task skips its work, and ShowResult drops its result, when the
    // generation it captured is no longer this value: edits raising it from 6 to 7 make a result
    // computed for 6 vanish unseen.
    std::atomic<int> Latest{0}; // the preview the window waits for
    THtmlTreeCache Trees; // the downloaded page's tree, parsed once for all the rules tried
};

namespace {

// The colour of the lines the rules drop, which are also struck through in the preview.
const QColor IgnoredColour(160, 160, 160);

QPushButton *MakeButton(const char *name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the dialog's key handling, not to the focused button.
    button->setAutoDefault(false);
    return button;
}

QRadioButton *MakeRadio(const char *name, const QString &caption, QWidget *parent)
{
    auto *rb = new QRadioButton(caption, parent);
    rb->setObjectName(QString::fromLatin1(name));
    return rb;
}

QLineEdit *MakeEdit(const char *name, QWidget *parent)
{
    auto *ed = new QLineEdit(parent);
    ed->setObjectName(QString::fromLatin1(name));
    ed->setMinimumWidth(60); // the window may be narrow; the text scrolls
    return ed;
}

// Why a rule is refused, in red below it; hidden while there is nothing to say.
QLabel *MakeError(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    label->hide();
    return label;
}

// An empty text hides the label, so passing QString() takes back a refusal shown earlier.
void ShowError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QGroupBox *MakeGroup(const char *name, const QString &title, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

// An ignore rule is previewed as it is typed, not only once its editing ends.
class TLiveDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only a QLineEdit editor, the default for the list's text items, is wired; other editors come
    // back unchanged.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setObjectName(QStringLiteral("edIgnoreRule"));
            // textEdited fires on user typing only, not on setText, and each commitData writes the
            // text into the item, whose itemChanged reaches RulesChanged. The const_cast is needed
            // because createEditor is const while commitData is a non-const signal.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, edit] { Q_EMIT const_cast<TLiveDelegate *>(this)->commitData(edit); });
        }
        return editor;
    }
};

// Shows a start or stop text on the one-line label: an empty text gives the `none` wording, and
// line breaks become spaces, so "a\r\nb" shows as "a b" in double quotes.
QString Quoted(const QString &text, const QString &none)
{
    if (text.isEmpty())
        return none;
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String(" "));
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

} // namespace

// Builds the rules beside the preview, then the delay and init timers, and only then SetRules, so
// the first fill already finds every control connected.
TFiltersFrm::TFiltersFrm(TEditSession &session, TFiltersHost host, QWidget *parent)
    : TKeyDialog(parent)
    , m_session(session)
    , m_host(std::move(host))
    , m_jobs(std::make_shared<TJobs>())
{
    // Lets finished preview tasks reach this window until the destructor clears it again.
    m_jobs->Frm = this;
    setObjectName(QStringLiteral("FiltersFrm"));
    setWindowTitle(QStringLiteral("Filters"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setSizeGripEnabled(true);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(buildRules());
    m_splitter->addWidget(buildPreview());
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    m_btnHelp = MakeButton("btnHelp", QStringLiteral("&Help"), this);
    m_btnOK = MakeButton("btnOK", QStringLiteral("&OK"), this);
    m_btnCancel = MakeButton("btnCancel", QStringLiteral("&Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(buttons);

    // Debounces the preview: each RulesChanged restarts it, so one preview runs PreviewDelay after
    // the last of a burst of edits.
    m_delay.setParent(this);
    m_delay.setSingleShot(true);
    m_delay.setInterval(PreviewDelay);
    connect(&m_delay, &QTimer::timeout, this, &TFiltersFrm::StartPreview);
    // A zero interval defers TakeSessionDocument until showEvent has returned to the event loop,
    // and the single shot makes it run once per show.
    m_init.setParent(this);
    m_init.setSingleShot(true);
    m_init.setInterval(0);
    connect(&m_init, &QTimer::timeout, this, &TFiltersFrm::TakeSessionDocument);

    connectControls();
    RouteChildKeys();
    // Starts from default rules, so each radio group has a checked button and m_original is set
    // before any host call.
    SetRules({});

    // Sizes are given at 96 dots per inch; a small screen gets what it has.
    const QScreen *screen = this->screen();
    // At 144 dots per inch the scale is 1.5, giving 1170 by 810, which is then cut to the screen's
    // available area less 16 by 48.
    const double scale = screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
    QSize size(int(780 * scale), int(540 * scale));
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
    resize(size);
}

TFiltersFrm::~TFiltersFrm()
{
    // A worker that finishes later finds no window to post to.
    {
        // Cleared before anything else is torn down, so a task that finishes during the rest of
        // destruction finds Frm null and posts nothing.
        QMutexLocker lock(&m_jobs->Mutex);
        m_jobs->Frm = nullptr;
    }
    // A download this window started is not left running for a window that no longer exists.
    if (m_downloading)
        m_session.Abort();
    // An ignore rule still being edited is committed as the window goes: nobody listens then.
    m_lbIgnore->blockSignals(true);
    m_lbIgnore->model()->blockSignals(true);
}

QWidget *TFiltersFrm::buildRules()
{
    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("saRules"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *panel = new QWidget(area);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addWidget(buildRegion(panel));

    auto *gbRemove = MakeGroup("gbRemove", QStringLiteral(" Remove elements (CSS): "), panel);
    m_edRemove = MakeEdit("edRemove", gbRemove);
    m_edRemove->setPlaceholderText(QStringLiteral("for example .cookie-banner, time"));
    m_lblRemoveError = MakeError("lblRemoveError", gbRemove);
    auto *removeLayout = new QVBoxLayout(gbRemove);
    removeLayout->addWidget(m_edRemove);
    removeLayout->addWidget(m_lblRemoveError);
    layout->addWidget(gbRemove);

    auto *gbCompare = MakeGroup("gbCompare", QStringLiteral(" Compare as: "), panel);
    m_rbSource = MakeRadio("rbSource", QStringLiteral("Page so&urce"), gbCompare);
    m_rbText = MakeRadio("rbText", QStringLiteral("Page te&xt"), gbCompare);
    auto *compareLayout = new QHBoxLayout(gbCompare);
    compareLayout->addWidget(m_rbSource);
    compareLayout->addWidget(m_rbText);
    compareLayout->addStretch(1);
    layout->addWidget(gbCompare);

    layout->addWidget(buildIgnore(panel));
    layout->addWidget(buildAlert(panel));
    layout->addStretch(1);
    area->setWidget(panel);
    // As wide as the rules need: only their height scrolls.
    area->setMinimumWidth(panel->minimumSizeHint().width()
                          + area->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    return area;
}

QWidget *TFiltersFrm::buildRegion(QWidget *parent)
{
    auto *gbRegion = MakeGroup("gbRegion", QStringLiteral(" Region: "), parent);
    m_rbStartStop = MakeRadio("rbStartStop", QStringLiteral("&Whole page or start and stop texts"),
                              gbRegion);
    m_lblRegionTexts = new QLabel(gbRegion);
    m_lblRegionTexts->setObjectName(QStringLiteral("lblRegionTexts"));
    m_lblRegionTexts->setTextFormat(Qt::PlainText);
    m_lblRegionTexts->setWordWrap(true);
    m_lblRegionTexts->setMinimumWidth(1);
    m_btnRegionTexts =
            MakeButton("btnRegionTexts", QStringLiteral("Start and stop &texts..."), gbRegion);
    m_rbCss = MakeRadio("rbCss", QStringLiteral("C&SS selector"), gbRegion);
    m_rbXPath = MakeRadio("rbXPath", QStringLiteral("X&Path expression"), gbRegion);
    m_rbJq = MakeRadio("rbJq", QStringLiteral("&jq filter (a JSON page)"), gbRegion);
    // The ids are the TRegionKind values, so SetRules finds a kind's button by its value and Rules
    // turns checkedId straight back into a kind.
    m_region = new QButtonGroup(gbRegion);
    m_region->addButton(m_rbStartStop, int(TRegionKind::StartStop));
    m_region->addButton(m_rbCss, int(TRegionKind::Css));
    m_region->addButton(m_rbXPath, int(TRegionKind::XPath));
    m_region->addButton(m_rbJq, int(TRegionKind::Jq));
    m_edExpression = MakeEdit("edExpression", gbRegion);
    m_lblExpressionError = MakeError("lblExpressionError", gbRegion);

    // One column, so that the rules fit beside the preview on a small screen.
    auto *layout = new QVBoxLayout(gbRegion);
    layout->addWidget(m_rbStartStop);
    auto *texts = new QVBoxLayout;
    // The 20-pixel left margin sets the texts and their button under the start-and-stop radio
    // button they belong to.
    texts->setContentsMargins(20, 0, 0, 0);
    texts->addWidget(m_lblRegionTexts);
    texts->addWidget(m_btnRegionTexts, 0, Qt::AlignLeft);
    layout->addLayout(texts);
    layout->addWidget(m_rbCss);
    layout->addWidget(m_rbXPath);
    layout->addWidget(m_rbJq);
    layout->addWidget(m_edExpression);
    layout->addWidget(m_lblExpressionError);
    return gbRegion;
}

QWidget *TFiltersFrm::buildIgnore(QWidget *parent)
{
    auto *gbIgnore = MakeGroup("gbIgnore", QStringLiteral(" Ignore lines: "), parent);
    m_lbIgnore = new QListWidget(gbIgnore);
    m_lbIgnore->setObjectName(QStringLiteral("lbIgnore"));
    m_lbIgnore->setToolTip(
            QStringLiteral("A text drops every line that contains it (case ignored); a "
                           "/regular expression/ removes what it matches from each line."));
    m_lbIgnore->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lbIgnore->setItemDelegate(new TLiveDelegate(m_lbIgnore));
    m_lbIgnore->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                | QAbstractItemView::SelectedClicked);
    // The list stays between three and eight text lines tall, however many rules it holds.
    m_lbIgnore->setMinimumHeight(m_lbIgnore->fontMetrics().height() * 3);
    m_lbIgnore->setMaximumHeight(m_lbIgnore->fontMetrics().height() * 8);
    m_btnAddIgnore = MakeButton("btnAddIgnore", QStringLiteral("&Add"), gbIgnore);
    m_btnRemoveIgnore = MakeButton("btnRemoveIgnore", QStringLiteral("Re&move"), gbIgnore);
    m_lblIgnoreError = MakeError("lblIgnoreError", gbIgnore);
    m_cbIgnoreNumbers = new QCheckBox(QStringLiteral("Ignore &numbers"), gbIgnore);
    m_cbIgnoreNumbers->setObjectName(QStringLiteral("cbIgnoreNumbers"));
    m_cbSortLines = new QCheckBox(QStringLiteral("Sort &lines"), gbIgnore);
    m_cbSortLines->setObjectName(QStringLiteral("cbSortLines"));

    auto *layout = new QGridLayout(gbIgnore);
    // The list spans rows 0 to 2 beside the two buttons; the stretch on row 2 keeps the buttons at
    // the top, and the error and check boxes span both columns beneath.
    layout->addWidget(m_lbIgnore, 0, 0, 3, 1);
    layout->addWidget(m_btnAddIgnore, 0, 1);
    layout->addWidget(m_btnRemoveIgnore, 1, 1);
    layout->setRowStretch(2, 1);
    layout->addWidget(m_lblIgnoreError, 3, 0, 1, 2);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(m_cbIgnoreNumbers);
    boxes->addWidget(m_cbSortLines);
    boxes->addStretch(1);
    layout->addLayout(boxes, 4, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    return gbIgnore;
}

QWidget *TFiltersFrm::buildAlert(QWidget *parent)
{
    auto *gbAlert = MakeGroup("gbAlert", QStringLiteral(" Alert when: "), parent);
    m_rbAlertAny = MakeRadio("rbAlertAny", QStringLiteral("An&y change"), gbAlert);
    m_rbAlertAdded = MakeRadio("rbAlertAdded", QStringLiteral("Lines were a&dded"), gbAlert);
    m_rbAlertContains =
            MakeRadio("rbAlertContains", QStringLiteral("An added line conta&ins:"), gbAlert);
    m_edAlertText = MakeEdit("edAlertText", gbAlert);
    m_edAlertText->setPlaceholderText(QStringLiteral("a text or /regular expression/"));
    m_lblAlertError = MakeError("lblAlertError", gbAlert);
    auto *layout = new QVBoxLayout(gbAlert);
    layout->addWidget(m_rbAlertAny);
    layout->addWidget(m_rbAlertAdded);
    layout->addWidget(m_rbAlertContains);
    layout->addWidget(m_edAlertText);
    layout->addWidget(m_lblAlertError);
    return gbAlert;
}

QWidget *TFiltersFrm::buildPreview()
{
    auto *gbPreview = MakeGroup("gbPreview", QStringLiteral(" Preview: "), this);
    m_lblPreviewStatus = new QLabel(gbPreview);
    m_lblPreviewStatus->setObjectName(QStringLiteral("lblPreviewStatus"));
    m_lblPreviewStatus->setTextFormat(Qt::PlainText);
    m_lblPreviewStatus->setWordWrap(true);
    m_lblPreviewStatus->setMinimumWidth(1);
    m_lblChecksum = new QLabel(gbPreview);
    m_lblChecksum->setObjectName(QStringLiteral("lblChecksum"));
    m_lblChecksum->setTextFormat(Qt::PlainText);
    m_lblChecksum->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rePreview = new QPlainTextEdit(gbPreview);
    m_rePreview->setObjectName(QStringLiteral("rePreview"));
    m_rePreview->setReadOnly(true);
    m_rePreview->setUndoRedoEnabled(false);
    m_rePreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_rePreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_rePreview->setMinimumWidth(120);
    m_btnDownload = MakeButton("btnDownload", QStringLiteral("Download pa&ge"), gbPreview);

    auto *layout = new QVBoxLayout(gbPreview);
    layout->addWidget(m_lblPreviewStatus);
    layout->addWidget(m_rePreview, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_lblChecksum, 1);
    bottom->addWidget(m_btnDownload);
    layout->addLayout(bottom);
    return gbPreview;
}

void TFiltersFrm::connectControls()
{
    const auto changed = [this] {
        RulesChanged();
    };
    // idToggled fires for the button turned off as well as the one turned on; reacting only to
    // `on` makes one switch of region cause one RulesChanged, not two.
    connect(m_region, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            RulesChanged();
    });
    connect(m_edExpression, &QLineEdit::textChanged, this, changed);
    connect(m_edRemove, &QLineEdit::textChanged, this, changed);
    connect(m_rbText, &QRadioButton::toggled, this, changed);
    // itemChanged covers text typed into a rule, and rowsRemoved covers the Remove button and the
    // clear() in SetRules.
    connect(m_lbIgnore, &QListWidget::itemChanged, this, changed);
    connect(m_lbIgnore->model(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_lbIgnore, &QListWidget::itemSelectionChanged, this, &TFiltersFrm::UpdateEnabled);
    connect(m_cbIgnoreNumbers, &QCheckBox::toggled, this, changed);
    connect(m_cbSortLines, &QCheckBox::toggled, this, changed);
    // As with the region group, only the newly checked alert button triggers RulesChanged.
    for (QRadioButton *rb : {m_rbAlertAny, m_rbAlertAdded, m_rbAlertContains})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                RulesChanged();
        });
    connect(m_edAlertText, &QLineEdit::textChanged, this, [this] {
        // Typing an alert text selects "An added line contains", but not while SetRules fills the
        // controls, so loaded rules keep their own alert choice.
        if (!m_filling && !m_edAlertText->text().isEmpty())
            m_rbAlertContains->setChecked(true);
        RulesChanged();
    });
    connect(m_btnAddIgnore, &QPushButton::clicked, this, &TFiltersFrm::btnAddIgnoreClick);
    connect(m_btnRemoveIgnore, &QPushButton::clicked, this, &TFiltersFrm::btnRemoveIgnoreClick);
    connect(m_btnRegionTexts, &QPushButton::clicked, this, &TFiltersFrm::btnRegionTextsClick);
    connect(m_btnDownload, &QPushButton::clicked, this, &TFiltersFrm::btnDownloadClick);
    connect(m_btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(KeyHelpTopic(), this); });
    connect(m_btnOK, &QPushButton::clicked, this, &TFiltersFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(&m_session, &TEditSession::Done, this, &TFiltersFrm::DownloadDone);
    connect(&m_session, &TEditSession::ContentCleared, this, [this] {
        // Another address: its document is not at hand any more.
        if (!m_downloading && m_session.ResultAddress() != m_session.Address()) {
            // The page is dropped only when no download of this window is running and the
            // session's result is of another address; a cleared result of the same address leaves
            // the preview's page in place.
            m_hasDocument = false;
            m_document.clear();
            RulesChanged();
        }
    });
    // The session's state, rendering and progress are shown only for a download this window
    // started, as the preview's status line.
    connect(&m_session, &TEditSession::StateChanged, this, [this](THttpCli::TState state) {
        if (m_downloading)
            ShowPreviewStatus(TEditSession::StateText(state), false);
    });
    connect(&m_session, &TEditSession::RenderingStarted, this, [this] {
        if (m_downloading)
            ShowPreviewStatus(QLatin1String(RenderingName), false);
    });
    connect(&m_session, &TEditSession::Progress, this, [this](qint64 received, qint64 announced) {
        if (m_downloading)
            ShowPreviewStatus(TEditSession::ProgressText(received, announced), false);
    });
}

void TFiltersFrm::SetRules(const TFilterRules &rules)
{
    m_original = rules;
    // Kept so that Rules can hand back the untouched rules; m_filling silences each setter's
    // signal, and one RulesChanged follows at the end. A Region with no button of its id falls
    // back to the start-and-stop button.
    m_filling = true;
    (m_region->button(int(rules.Region)) ? m_region->button(int(rules.Region)) : m_rbStartStop)
            ->setChecked(true);
    m_edExpression->setText(rules.Expression);
    m_edRemove->setText(rules.Remove);
    (rules.CompareText ? m_rbText : m_rbSource)->setChecked(true);
    // Each loaded rule is made editable, since a QListWidgetItem is not editable by default.
    m_lbIgnore->clear();
    for (const QString &rule : rules.Ignore) {
        auto *item = new QListWidgetItem(rule, m_lbIgnore);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_cbIgnoreNumbers->setChecked(rules.IgnoreNumbers);
    m_cbSortLines->setChecked(rules.SortLines);
    switch (rules.AlertWhen) {
    case TAlertWhen::AnyChange:
        m_rbAlertAny->setChecked(true);
        break;
    case TAlertWhen::LinesAdded:
        m_rbAlertAdded->setChecked(true);
        break;
    case TAlertWhen::AddedLineContains:
        m_rbAlertContains->setChecked(true);
        break;
    }
    m_edAlertText->setText(rules.AlertText);
    m_filling = false;
    RulesChanged();
}

TFilterRules TFiltersFrm::Rules() const
{
    TFilterRules rules;
    // A checkedId of -1, when no region button is checked, becomes kind 0.
    rules.Region = TRegionKind(m_region->checkedId() < 0 ? 0 : m_region->checkedId());
    // The expression of another kind of region is kept only while its kind is chosen.
    if (rules.Region != TRegionKind::StartStop)
        rules.Expression = m_edExpression->text().trimmed();
    rules.Remove = m_edRemove->text().trimmed();
    rules.CompareText = m_rbText->isChecked();
    // Empty rows, such as one added but never typed into, are left out of the rules.
    for (int row = 0; row < m_lbIgnore->count(); ++row) {
        const QString rule = m_lbIgnore->item(row)->text();
        if (!rule.isEmpty())
            rules.Ignore << rule;
    }
    rules.IgnoreNumbers = m_cbIgnoreNumbers->isChecked();
    rules.SortLines = m_cbSortLines->isChecked();
    // With "Any change" checked, AlertWhen keeps the value a default-built TFilterRules has.
    if (m_rbAlertAdded->isChecked())
        rules.AlertWhen = TAlertWhen::LinesAdded;
    else if (m_rbAlertContains->isChecked())
        rules.AlertWhen = TAlertWhen::AddedLineContains;
    // The alert text counts only in "contains" mode; in the other modes it is left empty.
    if (rules.AlertWhen == TAlertWhen::AddedLineContains)
        rules.AlertText = m_edAlertText->text();
    // The wait of a rendered page is the add/modify dialog's, kept with the rules.
    rules.WaitFor = m_original.WaitFor;
    // Rules of a later release that were not touched go back as they came.
    TFilterRules original = m_original;
    original.LaterVersion.clear();
    // The comparison leaves LaterVersion out, because the rules read from the controls never carry
    // it: unchanged rules return m_original with it intact, while any change returns the rules
    // without it.
    if (rules == original)
        return m_original;
    return rules;
}

void TFiltersFrm::RulesChanged()
{
    // Skipped while SetRules fills the controls; SetRules calls this once itself at the end.
    if (m_filling)
        return;
    ShowRegionTexts();
    ShowRefusals();
    UpdateEnabled();
    // The rules as they stand are not previewed yet.
    ++m_jobs->Latest;
    m_pending = true;
    m_delay.start();
}

// Each rule's reason beside it, as soon as it is typed.
void TFiltersFrm::ShowRefusals()
{
    // Each rule is checked alone in an otherwise default TFilterRules, so a message belongs to the
    // one control that holds the rule at fault.
    const TFilterRules rules = Rules();
    TFilterRules region;
    region.Region = rules.Region;
    region.Expression = rules.Expression;
    // Start-and-stop regions have no expression to check, so their error label is hidden.
    ShowError(m_lblExpressionError,
              rules.Region == TRegionKind::StartStop ? QString() : RefusedRule(region));

    TFilterRules remove;
    remove.Remove = rules.Remove;
    ShowError(m_lblRemoveError, rules.Remove.isEmpty() ? QString() : RefusedRule(remove));

    QString ignoreError;
    for (int row = 0; row < m_lbIgnore->count(); ++row) {
        QListWidgetItem *item = m_lbIgnore->item(row);
        TFilterRules ignore;
        if (!item->text().isEmpty())
            ignore.Ignore = QStringList{item->text()};
        const QString reason = ignore.Ignore.isEmpty() ? QString() : RefusedRule(ignore);
        // Blocked because setForeground and setToolTip raise itemChanged, which would call
        // RulesChanged and so this method again, without end.
        const QSignalBlocker block(m_lbIgnore);
        item->setForeground(reason.isEmpty() ? QBrush() : QBrush(Qt::red));
        item->setToolTip(reason);
        // Every refused ignore rule turns red with its reason as a tooltip, but only the first
        // reason is shown under the list.
        if (ignoreError.isEmpty())
            ignoreError = reason;
    }
    ShowError(m_lblIgnoreError, ignoreError);

    TFilterRules alert;
    alert.AlertWhen = rules.AlertWhen;
    alert.AlertText = rules.AlertText;
    // The alert text is checked only in "contains" mode.
    ShowError(m_lblAlertError,
              rules.AlertWhen == TAlertWhen::AddedLineContains ? RefusedRule(alert) : QString());
}

void TFiltersFrm::ShowRegionTexts()
{
    // The host's callbacks may be left unset; an unset one reads as an empty text, shown as the
    // beginning or end of the page.
    const QString start = m_host.StartText ? m_host.StartText() : QString();
    const QString stop = m_host.StopText ? m_host.StopText() : QString();
    m_lblRegionTexts->setText(
            QStringLiteral("From %1 to %2")
                    .arg(Quoted(start, QStringLiteral("the beginning of the page")),
                         Quoted(stop, QStringLiteral("the end of the page"))));
}

void TFiltersFrm::UpdateEnabled()
{
    const bool startStop = m_rbStartStop->isChecked();
    m_lblRegionTexts->setEnabled(startStop);
    // Also disabled while downloading, as btnDownloadClick does, so the content window is not
    // opened on a running download.
    m_btnRegionTexts->setEnabled(startStop && bool(m_host.EditRegionTexts) && !m_downloading);
    m_edExpression->setEnabled(!startStop);
    m_btnRemoveIgnore->setEnabled(!m_lbIgnore->selectedItems().isEmpty());
    // OK is enabled only while the whole rule set, checked together, has no refusal.
    m_btnOK->setEnabled(RefusedRule(Rules()).isEmpty());
}

void TFiltersFrm::StartPreview()
{
    // Read before the rules are taken, so a change made after this point raises Latest and makes
    // this preview stale.
    const int generation = m_jobs->Latest.load();
    const TFilterRules rules = Rules();
    const QString refused = RefusedRule(rules);
    // Without a page, or with a refused rule, no task is started: an error result is shown at
    // once, its text being the refusal first, then the download status while downloading, else a
    // prompt to download.
    if (!m_hasDocument || !refused.isEmpty()) {
        TFiltered none;
        none.ErrorText = !refused.isEmpty() ? refused
                : m_downloading             ? m_lblPreviewStatus->text()
                                : QStringLiteral("Download the page to see what is compared.");
        ShowResult(generation, none);
        return;
    }
    // The task gets copies of the page, charset, texts and rules, so it touches nothing of the
    // window while it runs.
    QThreadPool::globalInstance()->start(
            [jobs = m_jobs, generation, document = m_document, charset = m_charset,
             start = m_host.StartText ? m_host.StartText() : QString(),
             stop = m_host.StopText ? m_host.StopText() : QString(), rules] {
                // Saves the filtering when more edits came while the task waited in the pool.
                if (jobs->Latest.load() != generation)
                    return; // the rules changed again meanwhile
                // Kept in a shared_ptr so the posted call shares the one result rather than
                // holding its own copy.
                auto result = std::make_shared<TFiltered>(
                        ApplyFilters(document, charset, start, stop, rules, &jobs->Trees));
                const QMutexLocker lock(&jobs->Mutex);
                // The queued call runs ShowResult on the window's own thread, the only one that
                // may touch its widgets.
                if (TFiltersFrm *frm = jobs->Frm)
                    QMetaObject::invokeMethod(
                            frm,
                            [frm, generation, result] { frm->ShowResult(generation, *result); },
                            Qt::QueuedConnection);
            });
}

void TFiltersFrm::ShowResult(int generation, const TFiltered &result)
{
    // Results of older rules are dropped; the newer preview they lost to will show instead.
    if (generation != m_jobs->Latest.load())
        return;
    m_pending = false;
    m_shown = result;
    if (!result.Ok) {
        // Red whenever there is a page or no download is running; during a download the text is
        // the download's own status and keeps the normal colour.
        ShowPreviewStatus(result.ErrorText, m_hasDocument || !m_downloading);
        m_lblChecksum->clear();
        m_rePreview->clear();
        Q_EMIT PreviewShown();
        return;
    }
    // The singular wording is for exactly one compared line; zero or several take the plural.
    ShowPreviewStatus((result.ComparedLines == 1 ? QStringLiteral("%1 line compared, %2 ignored")
                                                 : QStringLiteral("%1 lines compared, %2 ignored"))
                              .arg(result.ComparedLines)
                              .arg(result.IgnoredLines),
                      false);
    // Eight upper-case hexadecimal digits, zero-padded: a checksum of 0x1a2b shows as 00001A2B.
    m_lblChecksum->setText(
            QStringLiteral("Checksum: ")
            + QStringLiteral("%1").arg(result.Checksum, 8, 16, QLatin1Char('0')).toUpper());

    QStringList lines;
    lines.reserve(result.Lines.size());
    for (const TFilterLine &line : result.Lines)
        lines << line.Text;
    // Joined with '\n' so each TFilterLine becomes one block, which the loop below walks in step
    // with the lines.
    const QString text = lines.join(QLatin1Char('\n'));
    m_rePreview->setPlainText(text);
    // The ignored lines greyed and struck through, formatted straight on their blocks: a
    // highlighter would visit every line of a large page.
    QTextCharFormat ignored;
    ignored.setForeground(IgnoredColour);
    ignored.setFontStrikeOut(true);
    QTextDocument *document = m_rePreview->document();
    QTextBlock block = document->firstBlock();
    for (const TFilterLine &line : result.Lines) {
        // Stops when the blocks run out before the lines do.
        if (!block.isValid())
            break;
        // A block's length counts its closing separator, so an empty line has length 1 and nothing
        // to format, and the range below leaves the separator out.
        if (line.Ignored && block.length() > 1) {
            block.layout()->setFormats({{0, block.length() - 1, ignored}});
            // Setting formats on a block's layout alone does not tell the document; marking the
            // block dirty makes the edit lay it out and paint it again.
            document->markContentsDirty(block.position(), block.length());
        }
        block = block.next();
    }
    Q_EMIT PreviewShown();
}

void TFiltersFrm::ShowPreviewStatus(const QString &text, bool error)
{
    // The non-error colour is the window's own text colour, so a status shown after a red one
    // loses the red.
    QPalette palette = m_lblPreviewStatus->palette();
    palette.setColor(QPalette::WindowText,
                     error ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    m_lblPreviewStatus->setPalette(palette);
    m_lblPreviewStatus->setText(text);
}

void TFiltersFrm::ShowDocument(const QByteArray &document, const QString &charset)
{
    m_document = document;
    m_charset = charset;
    // Any rule change, or a later preview, now runs against this page.
    m_hasDocument = true;
    RulesChanged();
}

// The operation's download, when it is of the address the add/modify dialog shows; otherwise
// one is started as the content window would.
void TFiltersFrm::TakeSessionDocument()
{
    // Runs at most one path: a page in hand or a download under way leaves everything as it is.
    if (m_hasDocument || m_downloading)
        return;
    if (m_session.HasResultOfAddress()) {
        const TDownloaded downloaded = m_session.Downloaded();
        // A finished result of the address is shown only when it is Ok and the session reports it
        // rendered or has an HttpCli; otherwise its error text shows in red.
        if (m_session.Result().Ok() && (m_session.ResultRendered() || m_session.HttpCli()))
            ShowDocument(downloaded.Document, DeclaredCharset(downloaded.HeaderLines));
        else
            ShowPreviewStatus(QStringLiteral("Download error: ") + m_session.Result().ErrorText,
                              true);
        return;
    }
    // With no result of the address, a download starts by itself only when the ContentDL
    // preference is set, the session is online and not already running.
    if (m_session.Prefs().ContentDL && m_session.IsOnline() && !m_session.Running())
        btnDownloadClick();
}

void TFiltersFrm::btnDownloadClick()
{
    // While downloading, the same button cancels.
    if (m_downloading) {
        m_session.Abort();
        return;
    }
    // Clears the session's content before the new download; when Start refuses, nothing else
    // changes and any page already shown stays.
    m_session.ClearContent();
    if (!m_session.Start(m_session.Address()))
        return;
    m_downloading = true;
    // The old page goes at once, so the preview no longer shows its result while the new one
    // loads.
    m_hasDocument = false;
    m_document.clear();
    m_btnDownload->setText(QStringLiteral("Cancel downloa&d"));
    // The content window would find the download still running.
    m_btnRegionTexts->setEnabled(false);
    ShowPreviewStatus(TEditSession::StateText(THttpCli::TState::Connecting), false);
}

void TFiltersFrm::DownloadDone()
{
    // Done signals of downloads this window did not start are ignored.
    if (!m_downloading)
        return;
    m_downloading = false;
    m_btnDownload->setText(QStringLiteral("Download pa&ge"));
    UpdateEnabled();
    // Shows the new page or the download's error, as at the start.
    TakeSessionDocument();
    if (!m_hasDocument)
        return; // the download's error shows
}

void TFiltersFrm::done(int result)
{
    // The rules do not wait for the page: a download still running ends with the window.
    if (m_downloading)
        m_session.Abort();
    // done covers OK, Cancel, Escape and the close box alike, so each of them stops the download.
    TKeyDialog::done(result);
}

void TFiltersFrm::btnAddIgnoreClick()
{
    // Added empty and opened for editing at once; if nothing is typed, Rules leaves the empty row
    // out.
    auto *item = new QListWidgetItem(m_lbIgnore);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_lbIgnore->setCurrentItem(item);
    m_lbIgnore->editItem(item);
}

void TFiltersFrm::btnRemoveIgnoreClick()
{
    const QList<QListWidgetItem *> selected = m_lbIgnore->selectedItems();
    // Each row is looked up again as earlier removals shift the rows; each removal raises
    // rowsRemoved and so RulesChanged.
    for (QListWidgetItem *item : selected)
        delete m_lbIgnore->takeItem(m_lbIgnore->row(item));
}

void TFiltersFrm::btnRegionTextsClick()
{
    // An unset host callback leaves the texts as they were.
    if (m_host.EditRegionTexts)
        m_host.EditRegionTexts();
    // The content window may have downloaded the page, or changed the texts.
    TakeSessionDocument();
    // Refreshes the region texts and the preview even when no new page was taken.
    RulesChanged();
}

void TFiltersFrm::btnOKClick()
{
    // Enter reaches here through OkKey even while the button is disabled by a refused rule, so
    // refused rules never close the window.
    if (!m_btnOK->isEnabled())
        return;
    accept();
}

bool TFiltersFrm::OkKey()
{
    // Enter in the editor of an ignore rule ends its editing, not the window.
    const QWidget *focus = QApplication::focusWidget();
    // The list itself having focus does not count; only its editor, a descendant of the list,
    // keeps Enter.
    if (focus && focus != m_lbIgnore && m_lbIgnore->isAncestorOf(focus))
        return false;
    btnOKClick();
    return true;
}

QString TFiltersFrm::KeyHelpTopic() const
{
    return QStringLiteral("Filters.htm");
}

void TFiltersFrm::setVisible(bool visible)
{
    // Changing a window flag hides the window, so the flag is changed only when it differs from
    // the preference, and before the window is shown.
    if (visible && bool(windowFlags() & Qt::WindowStaysOnTopHint) != m_session.Prefs().AlwaysOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, m_session.Prefs().AlwaysOnTop);
    QDialog::setVisible(visible);
}

void TFiltersFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show from the window system, such as restoring the window, does not move it again or take
    // the session's page anew.
    if (event->spontaneous())
        return;
    PlaceDialog(this, parentWidget() ? parentWidget()->window() : nullptr);
    ShowRegionTexts();
    // Each show started by the program takes the session's page again, after this event has
    // finished.
    m_init.start();
}
