#include "dialogs/Changes_frm.h"

#include "common/Utils.h"
#include "history/PageText.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

// Paints the inserted and removed words of each line.
class TDiffHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    struct TRange
    {
        int Start;
        int Length;
        TDiffKind Kind;
    };
    QList<QList<TRange>> Ranges; // per block

protected:
    void highlightBlock(const QString &) override
    {
        const int block = currentBlock().blockNumber();
        if (block < 0 || block >= Ranges.size())
            return;
        QTextCharFormat inserted;
        inserted.setBackground(TChangesFrm::InsertedColor());
        inserted.setForeground(Qt::black);
        QTextCharFormat removed;
        removed.setBackground(TChangesFrm::RemovedColor());
        removed.setForeground(Qt::black);
        removed.setFontStrikeOut(true);
        for (const TRange &range : Ranges.at(block))
            setFormat(range.Start, range.Length,
                      range.Kind == TDiffKind::Inserted ? inserted : removed);
    }
};

QColor TChangesFrm::InsertedColor()
{
    return QColor(0xb4, 0xf0, 0xb4);
}

QColor TChangesFrm::RemovedColor()
{
    return QColor(0xf8, 0xb8, 0xb8);
}

TChangesFrm::TChangesFrm(TWebPage *page, const THistoryReader &reader, TPrefs &prefs,
                         TOpenPage openPage, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
    , m_key(THistoryKey::Of(*page))
    , m_reader(reader)
    , m_prefs(prefs)
    , m_openPage(std::move(openPage))
{
    setObjectName(QStringLiteral("ChangesFrm"));
    setWindowTitle(QStringLiteral("Changes - ") + page->Description);
    setSizeGripEnabled(true);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_lvVersions = new QTreeWidget(m_splitter);
    m_lvVersions->setObjectName(QStringLiteral("lvVersions"));
    m_lvVersions->setHeaderLabels({QStringLiteral("Checked"), QStringLiteral("Size")});
    m_lvVersions->setRootIsDecorated(false);
    m_lvVersions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvVersions->setUniformRowHeights(true);
    m_lvVersions->header()->setStretchLastSection(false);
    m_lvVersions->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_lvVersions->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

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
    m_highlighter = new TDiffHighlighter(m_reChanges->document());
    rightLayout->addWidget(m_lblMessage);
    rightLayout->addWidget(m_reChanges, 1);
    m_splitter->setStretchFactor(1, 1);

    m_rbText = new QRadioButton(QStringLiteral("Page &text"), this);
    m_rbText->setObjectName(QStringLiteral("rbText"));
    m_rbSource = new QRadioButton(QStringLiteral("Page &source"), this);
    m_rbSource->setObjectName(QStringLiteral("rbSource"));
    (m_prefs.HistoryView == 1 ? m_rbSource : m_rbText)->setChecked(true);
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

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_btnPrevious);
    bar->addWidget(m_btnNext);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(QStringLiteral("Show:"), this));
    bar->addWidget(m_rbText);
    bar->addWidget(m_rbSource);
    bar->addStretch(1);
    bar->addWidget(m_btnOpen);
    bar->addWidget(m_btnCopy);
    bar->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(bar);

    auto *next = new QShortcut(QKeySequence(Qt::Key_F8), this);
    auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), this);
    connect(next, &QShortcut::activated, this, &TChangesFrm::NextChange);
    connect(previous, &QShortcut::activated, this, &TChangesFrm::PreviousChange);
    connect(m_btnNext, &QPushButton::clicked, this, &TChangesFrm::NextChange);
    connect(m_btnPrevious, &QPushButton::clicked, this, &TChangesFrm::PreviousChange);
    connect(m_btnCopy, &QPushButton::clicked, m_reChanges, &QPlainTextEdit::copy);
    connect(m_reChanges, &QPlainTextEdit::copyAvailable, m_btnCopy, &QPushButton::setEnabled);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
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
    // A page deleted while its changes show: what was read stays, the page cannot be opened.
    connect(page, &QObject::destroyed, this, [this] { m_btnOpen->setEnabled(false); });

    // Fills the list, newest first.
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

    // The designed size at 96 dots per inch, or the one the user left.
    const int dpi = screen() ? int(screen()->logicalDotsPerInch()) : 96;
    const int width = m_prefs.ChangesWidth > 0 ? m_prefs.ChangesWidth : 840 * dpi / 96;
    const int height = m_prefs.ChangesHeight > 0 ? m_prefs.ChangesHeight : 480 * dpi / 96;
    resize(width, height);

    if (!items.isEmpty())
        m_lvVersions->setCurrentItem(items.first());
    else
        ShowSelected();
}

TChangesFrm::~TChangesFrm() = default;

void TChangesFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // Once the splitter has its width: the list as wide as the user left it.
    const int dpi = screen() ? int(screen()->logicalDotsPerInch()) : 96;
    const int left = m_prefs.ChangesSplitter > 0 ? m_prefs.ChangesSplitter : 300 * dpi / 96;
    const int total = m_splitter->width() - m_splitter->handleWidth();
    m_splitter->setSizes({left, qMax(1, total - left)});
}

void TChangesFrm::done(int result)
{
    m_prefs.ChangesWidth = width();
    m_prefs.ChangesHeight = height();
    if (!m_splitter->sizes().isEmpty())
        m_prefs.ChangesSplitter = m_splitter->sizes().first();
    QDialog::done(result);
}

QString TChangesFrm::VersionText(int row)
{
    if (row < 0 || row >= m_versions.size())
        return {};
    const std::optional<QByteArray> body = m_reader.Body(m_versions.at(row).Id);
    if (!body)
        return {};
    const QString decoded = DecodePage(*body, m_versions.at(row).Charset);
    return m_rbSource->isChecked() ? decoded : PageText(decoded);
}

void TChangesFrm::ShowSelected()
{
    QList<int> rows;
    for (QTreeWidgetItem *item : m_lvVersions->selectedItems())
        rows << m_lvVersions->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end());
    m_lblMessage->hide();
    if (m_versions.isEmpty()) {
        m_lblMessage->setText(QStringLiteral("No changes are stored for this page yet."));
        m_lblMessage->show();
        ShowDiff({}, {});
        return;
    }
    if (rows.isEmpty())
        return;
    // Rows run newest first: the larger row is the older version.
    const int newer = rows.first();
    const int older = rows.size() >= 2 ? rows.last() : newer + 1;
    const QString after = VersionText(newer);
    if (older >= m_versions.size()) {
        // Nothing before it: its whole text, unmarked.
        m_lblMessage->setText(m_versions.size() == 1
                                      ? QStringLiteral("No changes are stored for this page yet.")
                                      : QStringLiteral("This is the first stored version."));
        m_lblMessage->show();
        ShowDiff(after, after);
        return;
    }
    const QString before = VersionText(older);
    if (!m_rbSource->isChecked() && before.simplified() == after.simplified()) {
        // Only white space differs: nothing a reader would see.
        m_lblMessage->setText(QLatin1String(NoVisibleChangeText));
        m_lblMessage->show();
        ShowDiff(after, after);
        return;
    }
    ShowDiff(before, after);
}

void TChangesFrm::ShowDiff(const QString &before, const QString &after)
{
    m_diff = DiffTexts(before, after);
    m_changeBlocks.clear();
    m_highlighter->Ranges.clear();
    m_highlighter->Ranges.reserve(m_diff.Lines.size());
    QString text;
    for (int i = 0; i < m_diff.Lines.size(); ++i) {
        const TDiffLine &line = m_diff.Lines.at(i);
        if (line.ChangeStart)
            m_changeBlocks << i;
        QList<TDiffHighlighter::TRange> ranges;
        int column = 0;
        for (const TDiffSpan &span : line.Spans) {
            if (span.Kind != TDiffKind::Same)
                ranges.append({column, int(span.Text.size()), span.Kind});
            column += int(span.Text.size());
            text += span.Text;
        }
        m_highlighter->Ranges << ranges;
        if (i + 1 < m_diff.Lines.size())
            text += QLatin1Char('\n');
    }
    m_reChanges->setPlainText(text);
    m_current = 0;
    m_btnNext->setEnabled(m_diff.Changes > 0);
    m_btnPrevious->setEnabled(false);
    if (m_diff.Changes > 0)
        GoToChange(1);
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
