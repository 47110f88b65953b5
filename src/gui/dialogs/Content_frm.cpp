/*
 * Lets the user choose the part of a web page to check: a start text and a stop text, shown
 * against the downloaded page in a read-only text view where the start, region and stop are
 * coloured. The page comes from a TEditSession; the dialog starts its download, follows its state
 * and progress signals while m_downloading is set, and on Done loads the document into a
 * TContentText and the view. On first show a one-shot timer decides whether to show a result the
 * session already has, to download, or only to update the buttons. Every change to either text
 * recolours the view; the Go to, Use selected text and Find commands select ranges in the same
 * view.
 */
#include "dialogs/Content_frm.h"

#include "check/ContentRegion.h"
#include "check/EditSession.h"
#include "check/Region.h"
#include "dialogs/Url_frm.h"
#include "prefs/Prefs.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
const QColor StartColour(0, 192, 0);
const QColor RegionColour(0, 0, 255);
const QColor StopColour(255, 0, 0);
const QColor PlainColour(0, 0, 0);
const QColor NotFoundColour(192, 192, 192);

// Text before the start and after the stop is drawn in the plain colour.
QColor PartColour(TRegionPart part)
{
    switch (part) {
    case TRegionPart::Start:
        return StartColour;
    case TRegionPart::Region:
        return RegionColour;
    case TRegionPart::Stop:
        return StopColour;
    case TRegionPart::NotFound:
        return NotFoundColour;
    case TRegionPart::Before:
    case TRegionPart::After:
        break;
    }
    return PlainColour;
}

// A typed text stops growing at MaxTyped characters; a longer text that was set or taken
// from a selection stays whole, and may shrink.
void FollowTypedLimit(QLineEdit *edit)
{
    // Example: a 300-character text that was set keeps a limit of 300; deleting one character
    // lowers the limit to 299, so the text can never grow back past its length until it is below
    // MaxTyped.
    edit->setMaxLength(qMax(TContentFrm::MaxTyped, int(edit->text().size())));
}

// The limit is raised before setText, because a line edit cuts a new text down to its maximum
// length.
void SetLongText(QLineEdit *edit, const QString &text)
{
    edit->setMaxLength(qMax(TContentFrm::MaxTyped, int(text.size())));
    edit->setText(text);
}

QPushButton *MakeButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Enter belongs to the dialog's key handling, not to the focused button.
    button->setAutoDefault(false);
    return button;
}
QGroupBox *MakeGroup(const char *name, const QString &title, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    return group;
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
    // New edits start at the typed limit; SetLongText and FollowTypedLimit move it later.
    ed->setMaxLength(TContentFrm::MaxTyped);
    return ed;
}

// A region group: its two choices, the text, and the Go to and Use selected text buttons.
void FillRegionGroup(QGroupBox *group, QRadioButton *first, QRadioButton *second, QLineEdit *ed,
                     QPushButton *go, QPushButton *copy)
{
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(ed);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(go);
    buttons->addWidget(copy);
    buttons->addStretch();
    layout->addLayout(buttons);
}
} // namespace

// The session signals below only update the status while this dialog's own download runs; repaint
// paints the label at once instead of waiting for the event loop.
TContentFrm::TContentFrm(TEditSession &session, QWidget *parent)
    : TKeyDialog(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("ContentFrm"));
    setWindowTitle(QStringLiteral("Specify content to check"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    buildWindow();

    // Started by showEvent and stopped on its first tick, so InitTimer runs once, after the window
    // has appeared.
    m_init.setParent(this);
    m_init.setObjectName(QStringLiteral("Init"));
    m_init.setInterval(50);
    connect(&m_init, &QTimer::timeout, this, &TContentFrm::InitTimer);

    connect(&m_session, &TEditSession::ContentCleared, this, &TContentFrm::ClearText);
    connect(&m_session, &TEditSession::Done, this, &TContentFrm::DownloadDone);
    connect(&m_session, &TEditSession::StateChanged, this, [this](THttpCli::TState state) {
        if (!m_downloading)
            return;
        ShowStatus(TEditSession::StateText(state), false);
        m_lblStatus->repaint();
    });
    connect(&m_session, &TEditSession::RenderingStarted, this, [this] {
        if (m_downloading)
            ShowStatus(QLatin1String(RenderingName), false);
    });
    connect(&m_session, &TEditSession::Progress, this, [this](qint64 received, qint64 announced) {
        if (!m_downloading)
            return;
        const QString text = TEditSession::ProgressText(received, announced);
        // Repaints only when the text differs, so a run of progress signals with the same text
        // costs nothing.
        if (text != m_lblStatus->text()) {
            ShowStatus(text, false);
            m_lblStatus->repaint();
        }
    });
}

TContentFrm::~TContentFrm()
{
    // Nothing would show the outcome of our download any more.
    if (m_downloading)
        m_session.Abort();
}

void TContentFrm::buildWindow()
{
    buildRegionGroups();
    buildWebPage();
    buildFindPanel();
    buildButtons();
    layOut();
    connectControls();
    // The form sees keys before its controls.
    RouteChildKeys();

    // Sizes are given at 96 dots per inch; the largest is the screen.
    const QScreen *screen = this->screen();
    // Example: at 144 dots per inch the scale is 1.5, the minimum 517 by 442 and the first size
    // 960 by 720.
    const double scale = screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
    setMinimumSize(int(345 * scale), int(295 * scale));
    if (screen)
        setMaximumSize(screen->size());
    resize(int(640 * scale), int(480 * scale));
}

void TContentFrm::buildRegionGroups()
{
    m_gbStart = MakeGroup("gbStart", QStringLiteral(" Start checking: "), this);
    m_rbBeginning = MakeRadio("rbBeginning", QStringLiteral("From the beginning of the web page"),
                              m_gbStart);
    m_rbStartText = MakeRadio("rbStartText", QStringLiteral("From the following text:"), m_gbStart);
    m_edStart = MakeEdit("edStart", m_gbStart);
    m_btnGoStart = MakeButton(QStringLiteral("btnGoStart"), QStringLiteral("&Go to start text"),
                              m_gbStart);
    m_btnCopyStart = MakeButton(QStringLiteral("btnCopyStart"),
                                QStringLiteral("&Use selected text"), m_gbStart);

    m_gbStop = MakeGroup("gbStop", QStringLiteral("Stop checking: "), this);
    m_rbEnd = MakeRadio("rbEnd", QStringLiteral("At the end of the web page"), m_gbStop);
    m_rbStopText = MakeRadio("rbStopText", QStringLiteral("At the following text:"), m_gbStop);
    m_edStop = MakeEdit("edStop", m_gbStop);
    m_btnGoStop =
            MakeButton(QStringLiteral("btnGoStop"), QStringLiteral("Go &to stop text"), m_gbStop);
    m_btnCopyStop = MakeButton(QStringLiteral("btnCopyStop"), QStringLiteral("U&se selected text"),
                               m_gbStop);

    FillRegionGroup(m_gbStart, m_rbBeginning, m_rbStartText, m_edStart, m_btnGoStart,
                    m_btnCopyStart);
    FillRegionGroup(m_gbStop, m_rbEnd, m_rbStopText, m_edStop, m_btnGoStop, m_btnCopyStop);
    // Both groups start at the whole page; showEvent sets the choices again from the texts.
    m_rbBeginning->setChecked(true);
    m_rbEnd->setChecked(true);
    // Enabled by WebPageSelectionChange once the view has a selection.
    m_btnCopyStart->setEnabled(false);
    m_btnCopyStop->setEnabled(false);
}

void TContentFrm::buildWebPage()
{
    m_WebPage = new QPlainTextEdit(this);
    m_WebPage->setObjectName(QStringLiteral("WebPage"));
    m_WebPage->setReadOnly(true);
    m_WebPage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_WebPage->setUndoRedoEnabled(false);
    m_WebPage->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_WebPage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_WebPage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette palette = m_WebPage->palette();
    // Base and text colours are fixed so that the part colours stay readable under any style.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, PlainColour);
        // The selection stays as visible without the focus (after Go to, Find next).
        palette.setColor(group, QPalette::Highlight,
                         palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(group, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    m_WebPage->setPalette(palette);
}

void TContentFrm::buildFindPanel()
{
    m_plFind = new QWidget(this);
    m_plFind->setObjectName(QStringLiteral("plFind"));
    m_gbFind = MakeGroup("gbFind", QStringLiteral(" Find "), m_plFind);
    m_edFind = MakeEdit("edFind", m_gbFind);
    m_btnFind = MakeButton(QStringLiteral("btnFind"), QStringLiteral("Find &next"), m_gbFind);
    m_btnFind->setEnabled(false);
    auto *findLayout = new QHBoxLayout(m_gbFind);
    findLayout->addWidget(m_edFind, 1);
    findLayout->addWidget(m_btnFind);
    auto *panelLayout = new QVBoxLayout(m_plFind);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_gbFind);
}

void TContentFrm::buildButtons()
{
    m_btnDownload =
            MakeButton(QStringLiteral("btnDownload"), QStringLiteral("&Download page"), this);
    m_btnShowFind = MakeButton(QStringLiteral("btnShowFind"), QStringLiteral("&Find"), this);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setAlignment(Qt::AlignCenter);
    m_lblStatus->setWordWrap(true);
    QFont bold = m_lblStatus->font();
    bold.setBold(true);
    m_lblStatus->setFont(bold);
    m_btnOK = MakeButton(QStringLiteral("btnOK"), QStringLiteral("&OK"), this);
    m_btnCancel = MakeButton(QStringLiteral("btnCancel"), QStringLiteral("&Cancel"), this);
}

void TContentFrm::layOut()
{
    auto *top = new QHBoxLayout;
    top->addWidget(m_gbStart, 1);
    top->addWidget(m_gbStop, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_btnDownload);
    bottom->addWidget(m_btnShowFind);
    bottom->addStretch(1);
    bottom->addWidget(m_btnOK);
    bottom->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_WebPage, 1);
    layout->addWidget(m_plFind);
    // A line of its own: the errors are longer than the room between the buttons.
    layout->addWidget(m_lblStatus);
    layout->addLayout(bottom);
}

void TContentFrm::connectControls()
{
    connect(m_rbBeginning, &QRadioButton::clicked, this, &TContentFrm::rbBeginningClick);
    connect(m_rbEnd, &QRadioButton::clicked, this, &TContentFrm::rbEndClick);
    connect(m_edStart, &QLineEdit::textChanged, this, &TContentFrm::edStartChange);
    connect(m_edStop, &QLineEdit::textChanged, this, &TContentFrm::edStopChange);
    connect(m_WebPage, &QPlainTextEdit::selectionChanged, this,
            &TContentFrm::WebPageSelectionChange);
    connect(m_btnGoStart, &QPushButton::clicked, this, &TContentFrm::btnGoStartClick);
    connect(m_btnCopyStart, &QPushButton::clicked, this, &TContentFrm::btnCopyStartClick);
    connect(m_btnGoStop, &QPushButton::clicked, this, &TContentFrm::btnGoStopClick);
    connect(m_btnCopyStop, &QPushButton::clicked, this, &TContentFrm::btnCopyStopClick);
    connect(m_btnDownload, &QPushButton::clicked, this, &TContentFrm::btnDownloadClick);
    connect(m_btnShowFind, &QPushButton::clicked, this, &TContentFrm::btnShowFindClick);
    connect(m_edFind, &QLineEdit::textChanged, this, &TContentFrm::edFindChange);
    connect(m_btnFind, &QPushButton::clicked, this, &TContentFrm::btnFindClick);
    connect(m_btnOK, &QPushButton::clicked, this, &TContentFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TContentFrm::btnCancelClick);
}

void TContentFrm::SetStartText(const QString &text)
{
    SetLongText(m_edStart, text);
}

void TContentFrm::SetStopText(const QString &text)
{
    SetLongText(m_edStop, text);
}

QString TContentFrm::StartText() const
{
    return m_edStart->text();
}

QString TContentFrm::StopText() const
{
    return m_edStop->text();
}

void TContentFrm::setVisible(bool visible)
{
    // The top-most state is a window flag: set it before the window appears.
    if (visible && bool(windowFlags() & Qt::WindowStaysOnTopHint) != m_session.Prefs().AlwaysOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, m_session.Prefs().AlwaysOnTop);
    QDialog::setVisible(visible);
}

// Spontaneous shows, such as a restore by the window system, are skipped so that placement,
// choices and the first load run only when the dialog is shown by the program.
void TContentFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    PlaceDialog(this, parentWidget() ? parentWidget()->window() : nullptr);
    (m_edStart->text().isEmpty() ? m_rbBeginning : m_rbStartText)->setChecked(true);
    (m_edStop->text().isEmpty() ? m_rbEnd : m_rbStopText)->setChecked(true);
    const bool showFind = m_session.Prefs().FindVisible;
    m_plFind->setVisible(showFind);
    m_btnShowFind->setText(showFind ? QStringLiteral("Hide &find") : QStringLiteral("&Find"));
    ShowStatus({}, false);
    m_btnOK->setFocus();
    // Loading waits for the timer so that the window is drawn first.
    m_init.start();
}

QString TContentFrm::KeyHelpTopic() const
{
    return QStringLiteral("Content.htm");
}

// Returns true when the key is taken here; other keys go on to TKeyDialog.
bool TContentFrm::HandleKey(QKeyEvent *event, const QObject *target)
{
    // OK is the search's in the search box, the dialog's elsewhere, and taken even when
    // disabled.
    if (DialogKey(event) == TDialogKey::Ok) {
        if (target == m_edFind) {
            if (m_btnFind->isEnabled())
                btnFindClick();
        } else if (m_btnOK->isEnabled()) {
            btnOKClick();
        }
        return true;
    }
    // The keypad flag is dropped so that Ctrl+F matches on any keyboard.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
        if (m_btnShowFind->isEnabled())
            btnShowFindClick();
        return true;
    }
    return TKeyDialog::HandleKey(event, target);
}

// Escape and the close button come here, so they are refused while Cancel is disabled.
void TContentFrm::reject()
{
    // Cancel is disabled while a download runs: the dialog stays until it ends.
    if (m_btnCancel->isEnabled())
        btnCancelClick();
}

// The order matters: a view already loaded is left as it is, then a result the session holds is
// shown, then a download starts if the preferences ask for one and the session is online, and only
// otherwise are the buttons updated.
void TContentFrm::InitTimer()
{
    m_init.stop();
    if (Loaded())
        return;
    // A download of this operation from the address shown: its outcome, without another.
    if (m_session.HasResultOfAddress()) {
        ShowOutcome();
        return;
    }
    if (m_session.Prefs().ContentDL && m_session.IsOnline()) {
        btnDownloadClick();
        return;
    }
    ColourRegion();
}

// Also connected to the session's ContentCleared, so the view never shows text that the session no
// longer counts as loaded.
void TContentFrm::ClearText()
{
    m_content.reset();
    m_WebPage->setExtraSelections({});
    m_WebPage->clear();
    m_session.SetContentLoaded(false);
}

// Errors are red; other text takes the dialog's own text colour, so a red status does not stay
// after an error.
void TContentFrm::ShowStatus(const QString &text, bool error)
{
    QPalette palette = m_lblStatus->palette();
    palette.setColor(QPalette::WindowText,
                     error ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
    m_lblStatus->setPalette(palette);
    m_lblStatus->setText(text);
}

// A failed result, or one with neither an HTTP client nor a rendering, is a download error; text
// content is loaded; anything else is reported as not printable and leaves the view empty.
void TContentFrm::ShowOutcome()
{
    const TDownloadResult &result = m_session.Result();
    const TDownloaded downloaded = m_session.Downloaded();
    // The download's own outcome: a region error that the page keeps from its last check is
    // no download error, and the text must show so that the user can mend it.
    if (!result.Ok() || (!m_session.HttpCli() && !m_session.ResultRendered())) {
        ShowStatus(QStringLiteral("Download error: ") + result.ErrorText, true);
    } else if (IsTextContent(downloaded.HeaderLines)) {
        ShowStatus(QStringLiteral("Preparing to display source..."), false);
        m_lblStatus->repaint();
        LoadDocument(downloaded.Document);
    } else {
        ShowStatus(QStringLiteral("Page does not contain printable text"), true);
    }
    ColourRegion();
}

void TContentFrm::LoadDocument(const QByteArray &document)
{
    // The dialog owns the content; ClearText releases it.
    m_content = std::make_unique<TContentText>(document);
    // The old extra selections are dropped before the text is replaced.
    m_WebPage->setExtraSelections({});
    m_WebPage->setPlainText(m_content->Text());
    m_session.SetContentLoaded(true);
}

// The buttons are updated even with nothing loaded; the colouring itself needs m_content. The
// caret and both scroll positions are saved because setting the text cursor scrolls the view to
// it; any selection is reduced to its end.
void TContentFrm::ColourRegion()
{
    m_btnGoStart->setEnabled(Loaded() && !m_edStart->text().isEmpty());
    m_btnGoStop->setEnabled(Loaded() && !m_edStop->text().isEmpty());
    m_btnFind->setEnabled(Loaded() && !m_edFind->text().isEmpty());
    if (!Loaded())
        return;

    const QTextCursor before = m_WebPage->textCursor();
    const int caret = before.selectionEnd();
    const int firstLine = m_WebPage->verticalScrollBar()->value();
    const int column = m_WebPage->horizontalScrollBar()->value();
    ShowStatus(QStringLiteral("Colouring text..."), false);
    m_lblStatus->repaint();
    // Updates stay off until the scroll positions are back, so the view does not jump.
    m_WebPage->setUpdatesEnabled(false);

    const TRegionColouring colouring =
            ColourRanges(*m_content, m_edStart->text(), m_edStop->text());
    // A missing text leaves its error in the status; only a full match clears it at the end.
    if (colouring.Missing == TRegionColouring::TMissing::Start)
        ShowStatus(QStringLiteral("Error: Can't find \"Start checking\" text."), true);
    else if (colouring.Missing == TRegionColouring::TMissing::Stop)
        ShowStatus(QStringLiteral("Error: Can't find the \"Stop checking\" text."), true);

    // Colours as formatted ranges over the unchanged document: nothing is laid out again.
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(colouring.Ranges.size());
    for (const TColourRange &range : colouring.Ranges) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(m_WebPage->document());
        // Positions are qsizetype in the content and int in the text cursor.
        selection.cursor.setPosition(int(range.Begin));
        selection.cursor.setPosition(int(range.Begin + range.Length), QTextCursor::KeepAnchor);
        selection.format.setForeground(PartColour(range.Part));
        // Without a background of its own, a range after the first one on a line is drawn
        // in the plain text colour.
        selection.format.setBackground(m_WebPage->palette().base());
        selections.append(selection);
    }
    m_WebPage->setExtraSelections(selections);

    // The caret is put back before the scroll bars, so the restored scroll positions win over the
    // cursor's scrolling.
    QTextCursor after(m_WebPage->document());
    after.setPosition(caret);
    m_WebPage->setTextCursor(after);
    m_WebPage->verticalScrollBar()->setValue(firstLine);
    m_WebPage->horizontalScrollBar()->setValue(column);
    m_WebPage->setUpdatesEnabled(true);
    if (colouring.Missing == TRegionColouring::TMissing::None)
        ShowStatus({}, false);
}

// Clearing the text fires edStartChange, which keeps the choice and recolours.
void TContentFrm::rbBeginningClick()
{
    m_edStart->clear();
}

void TContentFrm::rbEndClick()
{
    m_edStop->clear();
}

// Typing a first character picks "From the following text"; emptying the edit picks the beginning.
void TContentFrm::edStartChange()
{
    FollowTypedLimit(m_edStart);
    (m_edStart->text().isEmpty() ? m_rbBeginning : m_rbStartText)->setChecked(true);
    ColourRegion();
}

void TContentFrm::edStopChange()
{
    FollowTypedLimit(m_edStop);
    (m_edStop->text().isEmpty() ? m_rbEnd : m_rbStopText)->setChecked(true);
    ColourRegion();
}

// Both Use selected text buttons take the same selection.
void TContentFrm::WebPageSelectionChange()
{
    const bool selected = m_WebPage->textCursor().hasSelection();
    m_btnCopyStart->setEnabled(selected);
    m_btnCopyStop->setEnabled(selected);
}

namespace {
// The texts are stored with CR LF line breaks, as a check expects them.
QString SelectedText(const QPlainTextEdit *edit)
{
    QString text = edit->textCursor().selectedText();
    // A text cursor returns paragraph breaks as U+2029, which is replaced here.
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text;
}

void SelectRange(QPlainTextEdit *edit, qsizetype begin, qsizetype length)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(int(begin));
    cursor.setPosition(int(begin + length), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}
} // namespace

void TContentFrm::btnGoStartClick()
{
    if (!m_content || m_edStart->text().isEmpty())
        return;
    // With no match the view and its selection are left as they are.
    const TTextRange found = FindStartText(*m_content, m_edStart->text());
    if (!found.Found())
        return;
    SelectRange(m_WebPage, found.Begin, found.Length);
    m_WebPage->setFocus();
}

void TContentFrm::btnGoStopClick()
{
    if (!m_content || m_edStop->text().isEmpty())
        return;
    // The stop text is searched with the start text as well, as FindStopText takes both.
    const TTextRange found = FindStopText(*m_content, m_edStart->text(), m_edStop->text());
    if (!found.Found())
        return;
    SelectRange(m_WebPage, found.Begin, found.Length);
    m_WebPage->setFocus();
}

void TContentFrm::btnCopyStartClick()
{
    SetLongText(m_edStart, SelectedText(m_WebPage));
    m_WebPage->setFocus();
}

void TContentFrm::btnCopyStopClick()
{
    SetLongText(m_edStop, SelectedText(m_WebPage));
    m_WebPage->setFocus();
}

// The same button cancels a running download. OK and Cancel stay disabled until DownloadDone; when
// the session refuses to start, the controls are restored here.
void TContentFrm::btnDownloadClick()
{
    if (m_downloading) {
        m_session.Abort();
        return;
    }
    m_downloading = true;
    m_btnDownload->setText(QStringLiteral("Cancel &download"));
    m_btnDownload->repaint();
    m_btnOK->setEnabled(false);
    m_btnCancel->setEnabled(false);
    ClearText();
    if (!m_session.Start(m_session.Address())) {
        m_downloading = false;
        m_btnDownload->setText(QStringLiteral("&Download page"));
        m_btnOK->setEnabled(true);
        m_btnCancel->setEnabled(true);
    }
}

// Done signals for a download this dialog did not start are ignored.
void TContentFrm::DownloadDone()
{
    if (!m_downloading)
        return;
    m_downloading = false;
    ShowOutcome();
    m_btnDownload->setText(QStringLiteral("&Download page"));
    m_btnDownload->repaint();
    m_btnOK->setEnabled(true);
    m_btnCancel->setEnabled(true);
    m_WebPage->setFocus();
}

void TContentFrm::btnShowFindClick()
{
    if (!m_plFind->isHidden()) {
        m_plFind->hide();
        m_btnShowFind->setText(QStringLiteral("&Find"));
    } else {
        m_plFind->show();
        m_btnShowFind->setText(QStringLiteral("Hide &find"));
        m_edFind->setFocus();
    }
}

void TContentFrm::edFindChange()
{
    m_btnFind->setEnabled(!m_edFind->text().isEmpty() && Loaded());
}

// The search starts at the end of the selection, so repeated clicks move on. Example: in "abcabc"
// with no selection, "bc" selects 1 to 3, then 4 to 6; the next search wraps, shows the red
// end-of-page notice and selects 1 to 3 again.
void TContentFrm::btnFindClick()
{
    if (!m_content)
        return;
    const QString what = m_edFind->text();
    const TFindResult found =
            FindNext(m_content->Text(), what, m_WebPage->textCursor().selectionEnd());
    if (found.Wrapped) {
        ShowStatus(QStringLiteral("End of page reached.  Searching from beginning."), true);
        m_lblStatus->repaint();
        // A wrapped search with no match leaves the selection unchanged.
        if (found.Begin < 0) {
            ShowStatus(QStringLiteral("Can't find search text."), true);
            return;
        }
    } else {
        ShowStatus({}, false);
    }
    SelectRange(m_WebPage, found.Begin, what.size());
}

// The find panel's visibility is kept for the next time, on OK and on Cancel alike.
void TContentFrm::btnOKClick()
{
    m_session.Prefs().FindVisible = !m_plFind->isHidden();
    accept();
}

void TContentFrm::btnCancelClick()
{
    m_session.Prefs().FindVisible = !m_plFind->isHidden();
    QDialog::reject();
}
