#include "dialogs/Changes_frm.h"

#include "common/Utils.h"
#include "desktop/FitScreen.h"
#include "desktop/Help_frm.h"
#include "filter/Pipeline.h"
#include "history/PageText.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>

namespace {

// Versions this large together are read and compared on a worker thread.
constexpr qint64 BackgroundBytes = 256 * 1024;

// One selection to show.
struct TRequest
{
    THistoryReader Reader;
    bool Source = false;
    THistoryVersion Newer;
    std::optional<THistoryVersion> Older; // none: the newer one shows alone
    QString AloneMessage; // the message when it does
    std::optional<QString> NewerText; // already at hand
    std::optional<QString> OlderText;
    // A page with filter rules: its versions hold the content before the ignore rules.
    std::optional<TFilterRules> Rules;
    bool ShowIgnored = false;
};

// Whether the texts are equal once every run of white space counts as one blank and white
// space at the ends not at all (as simplified() would make them), without copying them.
bool SameButWhiteSpace(QStringView a, QStringView b)
{
    const auto skip = [](QStringView text, qsizetype i) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        return i;
    };
    qsizetype i = skip(a, 0);
    qsizetype j = skip(b, 0);
    while (i < a.size() && j < b.size()) {
        const bool blankA = a.at(i).isSpace();
        if (blankA != b.at(j).isSpace())
            return false;
        if (blankA) {
            i = skip(a, i);
            j = skip(b, j);
        } else if (a.at(i++) != b.at(j++)) {
            return false;
        }
    }
    return skip(a, i) == a.size() && skip(b, j) == b.size();
}

struct TMark
{
    int Start;
    int Length;
    TDiffKind Kind;
    bool Ignored = false; // the whole line is one the ignore rules took out
};

// Decoded text (or source) of a version; nothing when it cannot be read. Any thread.
std::optional<QString> ReadText(const THistoryReader &reader, const THistoryVersion &version,
                                bool source)
{
    const std::optional<QByteArray> body = reader.Body(version.Id);
    if (!body)
        return std::nullopt;
    const QString decoded = DecodePage(*body, version.Charset);
    return source ? decoded : PageText(decoded);
}

} // namespace

// What the view shows for one selection, worked out on any thread.
struct TShownChanges
{
    bool Source = false;
    qint64 NewerId = 0;
    qint64 OlderId = 0;
    std::optional<QString> NewerText;
    std::optional<QString> OlderText;
    QString Message; // empty: none
    TTextDiff Diff;
    QString Text;
    QList<std::pair<int, QList<TMark>>> Marks; // the marked words of each block that has any
    QList<int> ChangeBlocks; // the block each change starts at
};

struct TChangesFrm::TJobs
{
    QMutex Mutex;
    TChangesFrm *Frm = nullptr; // null once the window is gone
    std::atomic<int> Latest{0}; // the selection the window waits for
};

namespace {

// The compared content of a page with filter rules: without the lines the ignore rules take
// out, or with them when they are to be shown (their texts then go into `ignored`).
QString Compared(const TFilterRules &rules, const QString &text, bool showIgnored,
                 QSet<QString> &ignored)
{
    QStringList kept;
    for (const TFilterLine &line : MarkIgnored(rules, text)) {
        if (line.Ignored) {
            if (!showIgnored)
                continue;
            ignored.insert(line.Text);
        }
        kept << line.Text;
    }
    return kept.join(QLatin1Char('\n'));
}

void Lay(TShownChanges &shown, const QString &before, const QString &after,
         const QSet<QString> &ignored = {})
{
    shown.Diff = DiffTexts(before, after);
    QString &text = shown.Text;
    text.reserve(before.size() + after.size());
    for (int i = 0; i < shown.Diff.Lines.size(); ++i) {
        const TDiffLine &line = shown.Diff.Lines.at(i);
        if (line.ChangeStart)
            shown.ChangeBlocks << i;
        QList<TMark> marks;
        int column = 0;
        QString newer; // the line as each version has it
        QString older;
        for (const TDiffSpan &span : line.Spans) {
            if (span.Kind != TDiffKind::Same)
                marks.append({column, int(span.Text.size()), span.Kind});
            column += int(span.Text.size());
            text += span.Text;
            if (!ignored.isEmpty()) {
                if (span.Kind != TDiffKind::Removed)
                    newer += span.Text;
                if (span.Kind != TDiffKind::Inserted)
                    older += span.Text;
            }
        }
        if (!ignored.isEmpty() && column > 0
            && (ignored.contains(newer) || ignored.contains(older)))
            marks.append({0, column, TDiffKind::Same, true});
        if (!marks.isEmpty())
            shown.Marks.append({i, marks});
        if (i + 1 < shown.Diff.Lines.size())
            text += QLatin1Char('\n');
    }
}

TShownChanges Compute(const TRequest &request)
{
    TShownChanges shown;
    shown.Source = request.Source;
    shown.NewerId = request.Newer.Id;
    shown.OlderId = request.Older ? request.Older->Id : 0;
    const auto read = [&request](const THistoryVersion &version) {
        return ReadText(request.Reader, version, request.Source);
    };
    shown.NewerText = request.NewerText ? request.NewerText : read(request.Newer);
    if (request.Older)
        shown.OlderText = request.OlderText ? request.OlderText : read(*request.Older);
    QSet<QString> ignored;
    const auto compared = [&request, &ignored](const QString &text) {
        return request.Rules ? Compared(*request.Rules, text, request.ShowIgnored, ignored) : text;
    };
    const QString after = compared(shown.NewerText.value_or(QString()));
    if (!request.Older) {
        // Nothing before it: its whole text, unmarked.
        shown.Message = request.AloneMessage;
        Lay(shown, after, after, ignored);
        return shown;
    }
    const QString before = compared(shown.OlderText.value_or(QString()));
    if (!request.Source && SameButWhiteSpace(before, after)) {
        // Only white space differs: nothing a reader would see.
        shown.Message = QLatin1String(NoVisibleChangeText);
        Lay(shown, after, after);
        return shown;
    }
    Lay(shown, before, after, ignored);
    return shown;
}

} // namespace

QColor TChangesFrm::InsertedColor()
{
    return QColor(0xb4, 0xf0, 0xb4);
}

QColor TChangesFrm::RemovedColor()
{
    return QColor(0xf8, 0xb8, 0xb8);
}

QColor TChangesFrm::IgnoredColor()
{
    return QColor(0xa0, 0xa0, 0xa0);
}

TChangesFrm::TChangesFrm(TWebPage *page, const THistoryReader &reader, TPrefs &prefs,
                         TOpenPage openPage, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
    , m_key(THistoryKey::Of(*page))
    , m_reader(reader)
    , m_prefs(prefs)
    , m_openPage(std::move(openPage))
    , m_rules(TFilterRules::Of(*page))
    , m_jobs(std::make_shared<TJobs>())
{
    m_jobs->Frm = this;
    setObjectName(QStringLiteral("ChangesFrm"));
    setWindowTitle(QStringLiteral("Changes - ") + page->Description);
    setSizeGripEnabled(true);

    buildPanes();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(buildButtonBar());
    connectCommands(page);
    QTreeWidgetItem *newest = fillVersions();

    // The designed size at 96 dots per inch, or the one the user left.
    const int dpi = screen() ? int(screen()->logicalDotsPerInch()) : 96;
    const int width = m_prefs.ChangesWidth > 0 ? m_prefs.ChangesWidth : 840 * dpi / 96;
    const int height = m_prefs.ChangesHeight > 0 ? m_prefs.ChangesHeight : 480 * dpi / 96;
    resize(BoundedToWorkArea(this, QSize(width, height)));

    if (newest)
        m_lvVersions->setCurrentItem(newest);
    else
        ShowSelected();
}

// The list of versions beside the text of the changes.
void TChangesFrm::buildPanes()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_lvVersions = new QTreeWidget(m_splitter);
    m_lvVersions->setObjectName(QStringLiteral("lvVersions"));
    m_lvVersions->setHeaderLabels({QStringLiteral("Checked"), QStringLiteral("Size")});
    m_lvVersions->setRootIsDecorated(false);
    m_lvVersions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvVersions->setUniformRowHeights(true);
    m_lvVersions->header()->setStretchLastSection(false);
    m_lvVersions->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Sized to its contents once shown: letting the header do it measures every row.
    m_lvVersions->header()->setSectionResizeMode(1, QHeaderView::Fixed);

    auto *right = new QWidget(m_splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_lblMessage = new QLabel(right);
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    m_lblMessage->setWordWrap(true);
    m_lblMessage->hide();
    m_reChanges = new QPlainTextEdit(right);
    m_reChanges->setObjectName(QStringLiteral("reChanges"));
    m_reChanges->setReadOnly(true);
    m_reChanges->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    rightLayout->addWidget(m_lblMessage);
    rightLayout->addWidget(m_reChanges, 1);
    m_splitter->setStretchFactor(1, 1);
}

// Previous, next, the text or source choice, open, copy and close.
QHBoxLayout *TChangesFrm::buildButtonBar()
{
    m_rbText = new QRadioButton(QStringLiteral("Page &text"), this);
    m_rbText->setObjectName(QStringLiteral("rbText"));
    m_rbSource = new QRadioButton(QStringLiteral("Page &source"), this);
    m_rbSource->setObjectName(QStringLiteral("rbSource"));
    (m_prefs.HistoryView == THistoryView::PageSource ? m_rbSource : m_rbText)->setChecked(true);
    m_cbShowIgnored = new QCheckBox(QStringLiteral("Show &ignored lines"), this);
    m_cbShowIgnored->setObjectName(QStringLiteral("cbShowIgnored"));
    // A page with filter rules keeps what it compares: that shows, not its text or source.
    const bool rules = !m_rules.IsEmpty();
    m_rbText->setVisible(!rules);
    m_rbSource->setVisible(!rules);
    m_cbShowIgnored->setVisible(rules);
    m_btnPrevious = new QPushButton(QStringLiteral("&Previous change"), this);
    m_btnPrevious->setObjectName(QStringLiteral("btnPrevious"));
    m_btnNext = new QPushButton(QStringLiteral("&Next change"), this);
    m_btnNext->setObjectName(QStringLiteral("btnNext"));
    m_btnOpen = new QPushButton(QStringLiteral("&Open page"), this);
    m_btnOpen->setObjectName(QStringLiteral("btnOpen"));
    m_btnCopy = new QPushButton(QStringLiteral("&Copy"), this);
    m_btnCopy->setObjectName(QStringLiteral("btnCopy"));
    m_btnCopy->setEnabled(false);
    auto *btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *button : {m_btnPrevious, m_btnNext, m_btnOpen, m_btnCopy, btnClose})
        button->setAutoDefault(false);

    // What to show heads the changes, so that the buttons below fit a narrow screen.
    auto *choice = new QHBoxLayout;
    auto *show = new QLabel(QStringLiteral("Show:"), this);
    show->setVisible(!rules);
    choice->addWidget(show);
    choice->addWidget(m_rbText);
    choice->addWidget(m_rbSource);
    choice->addWidget(m_cbShowIgnored);
    choice->addStretch(1);
    if (auto *pane = qobject_cast<QVBoxLayout *>(m_reChanges->parentWidget()->layout()))
        pane->insertLayout(0, choice);

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_btnPrevious);
    bar->addWidget(m_btnNext);
    bar->addStretch(1);
    bar->addWidget(m_btnOpen);
    bar->addWidget(m_btnCopy);
    bar->addWidget(btnClose);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    return bar;
}

void TChangesFrm::connectCommands(TWebPage *page)
{
    auto *next = new QShortcut(QKeySequence(Qt::Key_F8), this);
    auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), this);
    connect(next, &QShortcut::activated, this, &TChangesFrm::NextChange);
    connect(previous, &QShortcut::activated, this, &TChangesFrm::PreviousChange);
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this,
            [this] { ShowHelp(QStringLiteral("Changes.htm"), this); });
    connect(m_btnNext, &QPushButton::clicked, this, &TChangesFrm::NextChange);
    connect(m_btnPrevious, &QPushButton::clicked, this, &TChangesFrm::PreviousChange);
    connect(m_btnCopy, &QPushButton::clicked, m_reChanges, &QPlainTextEdit::copy);
    connect(m_reChanges, &QPlainTextEdit::copyAvailable, m_btnCopy, &QPushButton::setEnabled);
    connect(m_btnOpen, &QPushButton::clicked, this, [this] {
        if (m_page && m_openPage)
            m_openPage(m_page);
    });
    connect(m_rbText, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowSelected();
    });
    connect(m_rbSource, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowSelected();
    });
    connect(m_cbShowIgnored, &QCheckBox::toggled, this, &TChangesFrm::ShowSelected);
    // A page deleted while its changes show: what was read stays, the page cannot be opened.
    connect(page, &QObject::destroyed, this, [this] { m_btnOpen->setEnabled(false); });
}

// Fills the list, newest first; returns the newest version's row, if any.
QTreeWidgetItem *TChangesFrm::fillVersions()
{
    m_versions = m_reader.Versions(m_key);
    const QLocale locale;
    QList<QTreeWidgetItem *> items;
    items.reserve(m_versions.size());
    for (const THistoryVersion &version : std::as_const(m_versions)) {
        auto *item =
                new QTreeWidgetItem({DateTimeText(version.CheckTime),
                                     locale.toString(version.Size) + QStringLiteral(" bytes")});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    m_lvVersions->addTopLevelItems(items);
    connect(m_lvVersions, &QTreeWidget::itemSelectionChanged, this, &TChangesFrm::ShowSelected);
    return items.isEmpty() ? nullptr : items.first();
}

TChangesFrm::~TChangesFrm()
{
    // A worker that finishes later finds no window to post to.
    QMutexLocker lock(&m_jobs->Mutex);
    m_jobs->Frm = nullptr;
}

void TChangesFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    FitToWorkArea(this);
    KeepFittedWhenFramed(this);
    FitSizeColumn();
    // Once the splitter has its width: the list as wide as the user left it, or at first as
    // wide as its times, so that two versions can be told apart.
    const int dpi = screen() ? int(screen()->logicalDotsPerInch()) : 96;
    const int total = m_splitter->width() - m_splitter->handleWidth();
    const int times = static_cast<QAbstractItemView *>(m_lvVersions)->sizeHintForColumn(0)
            + m_lvVersions->header()->sectionSize(1)
            + m_lvVersions->verticalScrollBar()->sizeHint().width()
            + 2 * m_lvVersions->frameWidth();
    const int left = m_prefs.ChangesSplitter > 0 ? m_prefs.ChangesSplitter
                                                 : qMax(300 * dpi / 96, qMin(times, total * 2 / 3));
    m_splitter->setSizes({left, qMax(1, total - left)});
}

void TChangesFrm::FitSizeColumn()
{
    // The widest size text decides, as the header would find by asking every row.
    const QFontMetrics metrics(m_lvVersions->font());
    int widestRow = -1;
    int widest = -1;
    for (int row = 0; row < m_lvVersions->topLevelItemCount(); ++row) {
        const int width = metrics.horizontalAdvance(m_lvVersions->topLevelItem(row)->text(1));
        if (width > widest) {
            widest = width;
            widestRow = row;
        }
    }
    QHeaderView *header = m_lvVersions->header();
    int width = header->sectionSizeHint(1);
    if (widestRow >= 0)
        width = qMax(
                width,
                m_lvVersions->sizeHintForIndex(m_lvVersions->model()->index(widestRow, 1)).width());
    header->resizeSection(1, width);
}

void TChangesFrm::done(int result)
{
    m_prefs.ChangesWidth = width();
    m_prefs.ChangesHeight = height();
    if (!m_splitter->sizes().isEmpty())
        m_prefs.ChangesSplitter = m_splitter->sizes().first();
    QDialog::done(result);
}

std::optional<QString> TChangesFrm::KnownText(qint64 id, bool source) const
{
    for (const TText &text : m_texts)
        if (text.Id == id && text.Source == source)
            return text.Text;
    return std::nullopt;
}

void TChangesFrm::ShowSelected()
{
    QList<int> rows;
    for (QTreeWidgetItem *item : m_lvVersions->selectedItems())
        rows << m_lvVersions->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end());
    // Whatever is still being worked out is no longer wanted.
    const int generation = ++m_jobs->Latest;
    if (m_versions.isEmpty()) {
        TShownChanges shown;
        shown.Message = QStringLiteral("No changes are stored for this page yet.");
        Show(generation, std::move(shown));
        return;
    }
    if (rows.isEmpty()) {
        m_lblMessage->hide();
        m_computing = false;
        m_reChanges->viewport()->unsetCursor();
        return;
    }
    // Rows run newest first: the larger row is the older version.
    const int newer = rows.first();
    const int older = rows.size() >= 2 ? rows.last() : newer + 1;
    TRequest request{m_reader, m_rbSource->isChecked(), m_versions.at(newer), {}, {}, {}, {}, {},
                     false};
    if (!m_rules.IsEmpty()) {
        // The stored content as it was compared: read as it is, neither as text nor as source.
        request.Source = true;
        request.Rules = m_rules;
        request.ShowIgnored = m_cbShowIgnored->isChecked();
    }
    request.NewerText = KnownText(request.Newer.Id, request.Source);
    if (older < m_versions.size()) {
        request.Older = m_versions.at(older);
        request.OlderText = KnownText(request.Older->Id, request.Source);
    } else {
        request.AloneMessage = m_versions.size() == 1
                ? QStringLiteral("No changes are stored for this page yet.")
                : QStringLiteral("This is the first stored version.");
    }
    const qint64 bytes = (request.NewerText ? 0 : request.Newer.Size)
            + (request.Older && !request.OlderText ? request.Older->Size : 0);
    if (bytes < BackgroundBytes) {
        Show(generation, Compute(request));
        return;
    }
    m_computing = true;
    m_reChanges->viewport()->setCursor(Qt::BusyCursor);
    QThreadPool::globalInstance()->start([jobs = m_jobs, generation, request] {
        if (jobs->Latest.load() != generation)
            return; // another selection came first
        auto shown = std::make_shared<TShownChanges>(Compute(request));
        const QMutexLocker lock(&jobs->Mutex);
        if (TChangesFrm *frm = jobs->Frm)
            QMetaObject::invokeMethod(
                    frm, [frm, generation, shown] { frm->Show(generation, std::move(*shown)); },
                    Qt::QueuedConnection);
    });
}

void TChangesFrm::Show(int generation, TShownChanges shown)
{
    if (generation != m_jobs->Latest.load())
        return;
    m_computing = false;
    m_reChanges->viewport()->unsetCursor();
    // The two texts stay at hand: the next version down the list needs one of them.
    m_texts.clear();
    if (shown.NewerText)
        m_texts.append({shown.NewerId, shown.Source, *shown.NewerText});
    if (shown.OlderText)
        m_texts.append({shown.OlderId, shown.Source, *shown.OlderText});
    m_lblMessage->setText(shown.Message);
    m_lblMessage->setVisible(!shown.Message.isEmpty());

    m_diff = std::move(shown.Diff);
    m_changeBlocks = std::move(shown.ChangeBlocks);
    m_reChanges->setPlainText(shown.Text);
    // The marks go straight onto the lines that have any: a highlighter would visit every
    // line of a large page.
    QTextCharFormat inserted;
    inserted.setBackground(InsertedColor());
    inserted.setForeground(Qt::black);
    QTextCharFormat removed;
    removed.setBackground(RemovedColor());
    removed.setForeground(Qt::black);
    removed.setFontStrikeOut(true);
    QTextCharFormat ignored;
    ignored.setForeground(IgnoredColor());
    QTextDocument *document = m_reChanges->document();
    QTextBlock block = document->firstBlock();
    int number = 0;
    for (const auto &[blockNumber, marks] : std::as_const(shown.Marks)) {
        while (number < blockNumber && block.isValid()) {
            block = block.next();
            ++number;
        }
        if (!block.isValid())
            break;
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(marks.size());
        for (const TMark &mark : marks)
            formats.append({mark.Start, mark.Length,
                            mark.Ignored                               ? ignored
                                    : mark.Kind == TDiffKind::Inserted ? inserted
                                                                       : removed});
        block.layout()->setFormats(formats);
        document->markContentsDirty(block.position(), block.length());
    }

    m_current = 0;
    m_btnNext->setEnabled(m_diff.Changes > 0);
    m_btnPrevious->setEnabled(false);
    if (m_diff.Changes > 0)
        GoToChange(1);
    Q_EMIT ChangesShown();
}

void TChangesFrm::GoToChange(int change)
{
    if (change < 1 || change > m_changeBlocks.size())
        return;
    m_current = change;
    const QTextBlock block =
            m_reChanges->document()->findBlockByNumber(m_changeBlocks.at(change - 1));
    QTextCursor cursor(block);
    m_reChanges->setTextCursor(cursor);
    m_reChanges->centerCursor();
    m_btnNext->setEnabled(m_current < m_diff.Changes);
    m_btnPrevious->setEnabled(m_current > 1);
}

void TChangesFrm::NextChange()
{
    GoToChange(m_current + 1);
}

void TChangesFrm::PreviousChange()
{
    GoToChange(m_current - 1);
}
