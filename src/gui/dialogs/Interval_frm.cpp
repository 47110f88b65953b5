/*
 * Gives every page in a list the same check interval, and optionally the same check window and
 * tags. Pages are held through QPointer, so an entry whose page has been deleted reads as null and
 * every loop skips it. showEvent resets the interval to one hour, pre-fills the window and tags
 * only where all pages agree, and marks the pages Editing. btnOKClick validates, writes to the
 * pages and accepts; done and the destructor clear Editing again. Keys reach TKeyDialog before any
 * control, so Esc and Enter work whichever control has the focus.
 */
#include "dialogs/Interval_frm.h"

#include "dialogs/CheckWindowBox.h"
#include "dialogs/IntervalGroup.h"
#include "dialogs/Url_frm.h"
#include "model/PageTags.h"
#include "model/Webpage.h"
#include "platform/Messages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

TIntervalFrm::TIntervalFrm(const QList<TWebPage *> &pages, bool alwaysOnTop, QWidget *parent)
    : TKeyDialog(parent)
{
    setObjectName(QStringLiteral("IntervalFrm"));
    setWindowTitle(QStringLiteral("Batch-modify web pages' check intervals"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowFlag(Qt::WindowStaysOnTopHint, alwaysOnTop);
    // Each raw pointer becomes a QPointer here, which is what lets the later loops test for pages
    // deleted meanwhile.
    for (TWebPage *page : pages)
        m_pages << page;

    m_gbInterval = new TIntervalGroup(QStringLiteral("gbInterval"), QStringLiteral("sbInterval"),
                                      QStringLiteral("lblInterval"), this);
    m_gbCheckWindow = new TCheckWindowBox(this);
    m_edTags = new QLineEdit(this);
    m_edTags->setObjectName(QStringLiteral("edTags"));
    auto *lblTags = new QLabel(QStringLiteral("&Tags:"), this);
    lblTags->setObjectName(QStringLiteral("lblTags"));
    lblTags->setBuddy(m_edTags);
    auto *tagsRow = new QHBoxLayout;
    tagsRow->addWidget(lblTags);
    tagsRow->addWidget(m_edTags, 1);
    m_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {m_btnOK, m_btnCancel})
        button->setAutoDefault(false); // the keys are ours
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_gbInterval);
    layout->addWidget(m_gbCheckWindow);
    layout->addLayout(tagsRow);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_btnOK, &QPushButton::clicked, this, &TIntervalFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TIntervalFrm::btnCancelClick);
    // Called after every control exists, so the filter also reaches the controls inside the
    // interval group and the check window box.
    RouteChildKeys();
}

TIntervalFrm::~TIntervalFrm()
{
    // Clears the flag in case the dialog is destroyed without passing through done; null entries
    // are pages already deleted.
    for (TWebPage *page : std::as_const(m_pages))
        if (page)
            page->Editing = false;
}

void TIntervalFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setWindowTitle(QStringLiteral("Batch-modify ") + QString::number(m_pages.size())
                   + QStringLiteral(" web pages' check intervals"));
    // Wide enough for the whole caption.
    m_gbInterval->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);
    // The interval group's minimum width was just raised from the new title, so the dialog is
    // resized before it is placed.
    adjustSize();
    PlaceDialog(this, parentWidget());
    // Always 1 hour to start with, whatever the pages have now.
    m_gbInterval->SetParts(0, 1, 0);
    // The window the pages share, if they do; it is set for all only when changed here.
    TCheckWindow shared = m_pages.isEmpty() || !m_pages.first() ? TCheckWindow{}
                                                                : CheckWindowOf(*m_pages.first());
    // The loop keeps the first page's window only if every live page has the same one; after any
    // mismatch shared is {} and stays {}, since later pages are compared against {}.
    for (TWebPage *page : std::as_const(m_pages))
        if (page && !(CheckWindowOf(*page) == shared))
            shared = {};
    m_gbCheckWindow->SetWindow(shared);
    // Likewise the tags: those the pages share, set for all only when edited here.
    const QStringList firstTags = m_pages.isEmpty() || !m_pages.first()
            ? QStringList()
            : PageTags::Tags(*m_pages.first());
    // Example: pages tagged "a,b", "a,b" and "c" make sameTags false, so the field is left empty
    // and the placeholder explains why.
    bool sameTags = true;
    for (TWebPage *page : std::as_const(m_pages))
        if (page && PageTags::Tags(*page) != firstTags)
            sameTags = false;
    // With differing tags an untouched field is never written, because TagsEdited reads only the
    // modified flag.
    m_edTags->setText(sameTags ? PageTags::Join(firstTags) : QString());
    m_edTags->setPlaceholderText(sameTags ? QStringLiteral("Separate tags with commas")
                                          : QStringLiteral("Pages have different tags"));
    // Cleared after the setText above so that only typing by the user counts as an edit.
    m_edTags->setModified(false);
    m_gbInterval->sbMinutes()->setFocus();
    // Marked last, once the dialog is showing; done clears the flag however the dialog closes.
    for (TWebPage *page : std::as_const(m_pages))
        if (page)
            page->Editing = true;
}

void TIntervalFrm::btnOKClick()
{
    // Example: 30 minutes and 1 hour give 90; all three bars at 0 give 0, which is refused below.
    const int interval = m_gbInterval->Interval();
    if (interval == 0) {
        ShowMessage(QStringLiteral("Interval between checks cannot be zero."), MsgIcon::Error);
        m_gbInterval->sbMinutes()->setFocus();
        return;
    }
    if (m_gbCheckWindow->NoDayChosen()) {
        ShowMessage(QLatin1String(NoCheckDayText), MsgIcon::Error);
        m_gbCheckWindow->btnDay(1)->setFocus();
        return;
    }
    // Read once before the loop: whether the check window box was changed decides for all pages
    // alike.
    const bool setWindow = m_gbCheckWindow->Edited();
    for (TWebPage *page : std::as_const(m_pages)) {
        if (!page)
            continue;
        page->Interval = interval;
        if (setWindow)
            SetCheckWindow(*page, m_gbCheckWindow->Window());
        // Tags are written only when the field was typed in, and then to every live page, even to
        // pages whose tags already match.
        if (TagsEdited())
            PageTags::SetTags(*page, PageTags::Parse(m_edTags->text()));
    }
    // accept goes through the done override below, which clears Editing on the pages.
    accept();
}

bool TIntervalFrm::TagsEdited() const
{
    return m_edTags->isModified();
}

void TIntervalFrm::btnCancelClick()
{
    reject();
}

void TIntervalFrm::done(int result)
{
    // Overriding done covers accept, reject and closing the window, so each way out clears Editing
    // before the dialog hides.
    for (TWebPage *page : std::as_const(m_pages))
        if (page)
            page->Editing = false;
    QDialog::done(result);
}

void TIntervalFrm::CancelKey()
{
    btnCancelClick();
}

bool TIntervalFrm::OkKey()
{
    // Enter is always reported as taken, so it never reaches a control, even when validation keeps
    // the dialog open.
    btnOKClick();
    return true;
}

QString TIntervalFrm::KeyHelpTopic() const
{
    return QStringLiteral("Interval.htm");
}
