/*
 * Runs the dialog that adds a web page or changes one. AddWebPage and ModifyWebPage each run one
 * operation. BeginOperation marks the page as being edited and builds an edit session with the
 * address, content and filters sub-dialogs on it. The controls are then loaded and the dialog runs
 * modally. On OK, the edited values are written back to the page and the list is saved.
 * EndOperation destroys the sub-dialogs before the session and releases the page. Start and stop
 * texts, rules and sign-in stay in pending fields until OK. AbandonForExit closes an operation's
 * open dialogs so that the program can quit in the middle of an edit.
 */
#include "dialogs/Addmod_frm.h"

#include "check/Check.h"
#include "check/EditSession.h"
#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "dialogs/CheckWindowBox.h"
#include "dialogs/Content_frm.h"
#include "dialogs/Filters_frm.h"
#include "dialogs/RenderBox.h"
#include "dialogs/SignIn_frm.h"
#include "dialogs/Url_frm.h"
#include "model/PageList.h"
#include "model/PageTags.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Worked cases: 90 minutes gives 0 days, 1 hour and 30 minutes; 1500 minutes gives 1 day, 1 hour
// and 0 minutes. Days are capped at 30, so 50000 minutes shows 30 days. A negative remainder is
// raised to 0.
TIntervalParts TIntervalParts::Split(int minutes)
{
    TIntervalParts parts;
    parts.Minutes = qBound(0, minutes % 60, 59);
    parts.Hours = qBound(0, (minutes % 1440) / 60, 23);
    parts.Days = qBound(0, minutes / 1440, 30);
    return parts;
}

// Zero is marked invalid, matching btnOKClick, which refuses it. The leading and trailing spaces
// pad the text as a group box caption.
QString IntervalCaption(int minutes)
{
    if (minutes == 0)
        return QStringLiteral(" Interval between checks: Zero [Invalid] ");
    return QStringLiteral(" Interval between checks: ") + IntervalText(minutes) + QLatin1Char(' ');
}

namespace {

// A label that reads as a link: blue, underlined, a hand cursor; grey when disabled.
QLabel *LinkLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    // Blue is set only for the Active and Inactive groups. The Disabled group keeps the style's
    // colour, so a disabled alternative address looks disabled.
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::blue);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextFormat(Qt::PlainText);
    // Long addresses must not widen the dialog.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

TAddModFrm::TAddModFrm(TAddModHost host, QWidget *parent)
    : TKeyDialog(parent)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("AddModFrm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildAddressGroup());
    layout->addWidget(buildDescriptionGroup());
    // The check window beside the interval keeps the dialog within a small screen's height.
    auto *when = new QHBoxLayout;
    // Stretch 1 gives the interval group the width the check window box does not take.
    when->addWidget(buildIntervalGroup(), 1);
    m_gbCheckWindow = new TCheckWindowBox(this);
    when->addWidget(m_gbCheckWindow);
    layout->addLayout(when);
    layout->addWidget(buildAltURLGroup());
    m_renderBox = new TRenderBox(this);
    layout->addWidget(m_renderBox);
    layout->addLayout(buildButtons());
    // SetFixedSize sizes the dialog to its layout's hint and stops resizing; showEvent calls
    // adjustSize so that each showing fits the current contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connectControls();

    // The dialog sees the keys before its controls; the link labels take clicks.
    RouteChildKeys();
}

// The address and the alternative address are rows of their own, without a frame, so that the
// dialog keeps fitting a small screen.
QWidget *TAddModFrm::buildAddressGroup()
{
    auto *gbURL = new QWidget(this);
    gbURL->setObjectName(QStringLiteral("gbURL"));
    auto *caption = new QLabel(QStringLiteral(" Web page address: "), gbURL);
    m_URL = LinkLabel(QStringLiteral("URL"), gbURL);
    m_btnModify = new QPushButton(QStringLiteral("&Modify..."), gbURL);
    m_btnModify->setObjectName(QStringLiteral("btnModify"));
    auto *urlRow = new QHBoxLayout(gbURL);
    urlRow->setContentsMargins(0, 0, 0, 0);
    urlRow->addWidget(caption);
    urlRow->addWidget(m_URL, 1);
    urlRow->addWidget(m_btnModify);
    return gbURL;
}

QGroupBox *TAddModFrm::buildDescriptionGroup()
{
    auto *gbDescription = new QGroupBox(QStringLiteral(" Description: "), this);
    gbDescription->setObjectName(QStringLiteral("gbDescription"));
    m_edDescription = new QLineEdit(gbDescription);
    m_edDescription->setObjectName(QStringLiteral("edDescription"));
    m_edDescription->setMaxLength(TWebPage::MaxDescription);
    m_edTags = new QLineEdit(gbDescription);
    m_edTags->setObjectName(QStringLiteral("edTags"));
    m_edTags->setPlaceholderText(QStringLiteral("Separate tags with commas"));
    // The buddy lets Alt+T move the focus to the tags edit.
    auto *lblTags = new QLabel(QStringLiteral("&Tags:"), gbDescription);
    lblTags->setObjectName(QStringLiteral("lblTags"));
    lblTags->setBuddy(m_edTags);
    // One row for both: the dialog must keep fitting a small screen.
    auto *descriptionRow = new QHBoxLayout(gbDescription);
    descriptionRow->addWidget(m_edDescription, 3);
    descriptionRow->addWidget(lblTags);
    descriptionRow->addWidget(m_edTags, 2);
    return gbDescription;
}

QGroupBox *TAddModFrm::buildIntervalGroup()
{
    m_gbInterval = new TIntervalGroup(QStringLiteral("gbInterval"), QStringLiteral("sbInterval"),
                                      QStringLiteral("lblInterval"), this);
    m_sbMinutes = m_gbInterval->sbMinutes();
    m_sbHours = m_gbInterval->sbHours();
    m_sbDays = m_gbInterval->sbDays();
    // One hour until SetInterval loads an operation's own interval.
    m_sbHours->setValue(1);
    return m_gbInterval;
}

QWidget *TAddModFrm::buildAltURLGroup()
{
    auto *gbAltURL = new QWidget(this);
    gbAltURL->setObjectName(QStringLiteral("gbAltURL"));
    m_cbAltURL = new QCheckBox(QStringLiteral(" Open alternative page in web browser: "), gbAltURL);
    m_cbAltURL->setObjectName(QStringLiteral("cbAltURL"));
    m_AltURL = LinkLabel(QStringLiteral("AltURL"), gbAltURL);
    m_AltURL->setEnabled(false);
    m_btnAltURL = new QPushButton(QStringLiteral("Mo&dify..."), gbAltURL);
    m_btnAltURL->setObjectName(QStringLiteral("btnAltURL"));
    m_btnAltURL->setEnabled(false);
    auto *altRow = new QHBoxLayout(gbAltURL);
    altRow->setContentsMargins(0, 0, 0, 0);
    altRow->addWidget(m_cbAltURL);
    altRow->addWidget(m_AltURL, 1);
    altRow->addWidget(m_btnAltURL);
    return gbAltURL;
}

QHBoxLayout *TAddModFrm::buildButtons()
{
    m_btnSpec = new QPushButton(QStringLiteral("&Specify content to check..."), this);
    m_btnSpec->setObjectName(QStringLiteral("btnSpec"));
    m_btnFilters = new QPushButton(QStringLiteral("&Filters..."), this);
    m_btnFilters->setObjectName(QStringLiteral("btnFilters"));
    // The sign-in has a window of its own: the dialog must keep fitting a small screen.
    m_btnSignIn = new QPushButton(QStringLiteral("Sign-&in..."), this);
    m_btnSignIn->setObjectName(QStringLiteral("btnSignIn"));
    m_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button :
         {m_btnModify, m_btnAltURL, m_btnSpec, m_btnFilters, m_btnSignIn, m_btnOK, m_btnCancel})
        button->setAutoDefault(false); // the keys are ours

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnSpec);
    buttons->addWidget(m_btnFilters);
    buttons->addWidget(m_btnSignIn);
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    return buttons;
}

void TAddModFrm::connectControls()
{
    connect(m_btnModify, &QPushButton::clicked, this, &TAddModFrm::btnModifyClick);
    connect(m_btnAltURL, &QPushButton::clicked, this, &TAddModFrm::btnAltURLClick);
    connect(m_btnSpec, &QPushButton::clicked, this, &TAddModFrm::btnSpecClick);
    connect(m_btnFilters, &QPushButton::clicked, this, &TAddModFrm::btnFiltersClick);
    connect(m_btnSignIn, &QPushButton::clicked, this, &TAddModFrm::btnSignInClick);
    connect(m_btnOK, &QPushButton::clicked, this, &TAddModFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TAddModFrm::btnCancelClick);
    connect(m_cbAltURL, &QCheckBox::toggled, this, &TAddModFrm::cbAltURLClick);
    connect(m_renderBox, &TRenderBox::Edited, this, [this] {
        // What the windows showed was downloaded or rendered otherwise.
        if (m_session) {
            m_session->Clear();
            m_session->ClearContent();
        }
    });
}

TAddModFrm::~TAddModFrm()
{
    // An operation cut short (the dialog destroyed while it ran) still releases its page.
    if (m_page)
        EndOperation(false);
}

// Opens an operation on `page`; EndOperation is its pair and clears Editing again. The session
// reads the address and the render choice from this dialog's controls through the callbacks below
// when it needs them, not from the page.
void TAddModFrm::BeginOperation(TWebPage *page)
{
    m_page = page;
    page->Editing = true;
    m_session = std::make_unique<TEditSession>(page, m_host.Prefs);
    m_session->SetAddressSource([this] { return m_URL->text(); });
    m_session->SetRenderChoice([this] { return m_renderBox->Settings(); });
    // The host's optional hooks are passed on only when they are set.
    if (m_host.IsOnline)
        m_session->SetOnlineTest(m_host.IsOnline);
    if (m_host.TraySetBusy)
        m_session->SetBusySwitch(m_host.TraySetBusy);
    // The sub-dialogs hold the session by reference, which is why EndOperation destroys them
    // before it.
    m_urlDialog = std::make_unique<TURLFrm>(*m_session, TURLRole::AddPage, this);
    m_urlDialog->SetDescriptionEdit(m_edDescription);
    m_contentDialog = std::make_unique<TContentFrm>(*m_session, this);
    // The start and stop texts stay ours: the filters window shows them and changes them
    // through the content window.
    TFiltersHost filtersHost;
    // The filters window reads the pending texts through these callbacks whenever it needs them,
    // so it sees edits made meanwhile in the content window.
    filtersHost.StartText = [this] {
        return m_pendingStartText;
    };
    filtersHost.StopText = [this] {
        return m_pendingStopText;
    };
    // Editing the region from the filters window opens the content window, which is what updates
    // the pending texts.
    filtersHost.EditRegionTexts = [this] {
        btnSpecClick();
    };
    m_filtersDialog = std::make_unique<TFiltersFrm>(*m_session, filtersHost, this);
}

void TAddModFrm::EndOperation(bool keep)
{
    if (m_session)
        m_session->ClearContent();
    // The sub-dialogs go before the session they use; the download goes with the session.
    m_signInDialog.reset();
    m_pendingSignIn = {};
    m_signInEdited = false;
    m_filtersDialog.reset();
    m_contentDialog.reset();
    m_urlDialog.reset();
    m_session.reset();
    // m_page is cleared before the page can be destroyed, so the destructor and the `!m_page`
    // tests made after each exec see that the operation has ended.
    TWebPage *page = m_page;
    m_page = nullptr;
    if (page)
        page->Editing = false;
    // Only a page being added is removed, and only when it is not kept; a modified page always
    // stays. When IndexOf gives -1, the page is not in the list (AbandonForExit may already have
    // taken it out) and nothing is destroyed here.
    if (!keep && m_adding) {
        const int index = m_host.Pages.IndexOf(page);
        if (index >= 0)
            m_host.Pages.Destroy(index);
    }
    // Drops the page that AbandonForExit took out of the list, if it took one.
    m_abandoned.reset();
    m_adding = false;
}

bool TAddModFrm::AddWebPage()
{
    auto *page = new TWebPage;
    m_host.Pages.Add(page); // the list owns it from here
    m_adding = true;
    BeginOperation(page);
    // The placeholder description lasts only until OK, when the edited one replaces it.
    page->SetDescription(QStringLiteral("New web page"));

    setWindowTitle(QLatin1String(AddPageCaption));
    m_edDescription->clear();
    m_edTags->clear();
    m_shownTags.clear();
    SetInterval(m_host.Prefs.DefaultInterval);
    m_gbCheckWindow->SetWindow({});
    m_pendingStartText.clear();
    m_pendingStopText.clear();
    m_pendingRules = {};
    m_pendingSignIn = {};
    m_signInEdited = false;
    m_renderBox->SetSettings({});

    // Clipboard text that starts with a web scheme is offered as the address, cut to
    // TURLFrm::MaxURL characters; any other text leaves the field empty.
    const QString clip = QGuiApplication::clipboard()->text();
    m_urlDialog->edURL()->setText(StartsWithWebScheme(clip) ? clip.left(TURLFrm::MaxURL)
                                                            : QString());
    m_urlDialog->SetRole(TURLRole::AddPage);
    // The address dialog comes first. Cancelling it drops the new page. So does an operation that
    // ended or was abandoned while the dialog ran, which shows as m_page cleared or m_abandoned
    // set.
    if (m_urlDialog->exec() != 1 || !m_page || m_abandoned) {
        EndOperation(false);
        return false;
    }
    m_URL->setText(m_urlDialog->edURL()->text());
    // The alternative address starts out as the same address.
    m_AltURL->setText(m_urlDialog->edURL()->text());

    // Tested again after exec, since the operation can be ended or abandoned while the dialog
    // runs.
    const bool ok = exec() == 1 && m_page && !m_abandoned;
    if (ok) {
        const int interval = Interval();
        page->SetDescription(m_edDescription->text());
        page->SetURL(m_URL->text());
        page->AltURL = m_AltURL->text();
        page->UseAltURL = m_cbAltURL->isChecked();
        page->Interval = interval;
        SetCheckWindow(*page, m_gbCheckWindow->Window());
        PageTags::SetTags(*page, PageTags::Parse(m_edTags->text()));
        page->SetStartText(m_pendingStartText);
        page->SetStopText(m_pendingStopText);
        StoreRules(*page);
        m_pendingSignIn.StoreIn(*page);
        // Run after the address and render settings are stored, because ProcessDownload compares
        // the download with what the page now holds.
        ProcessDownload();
        page->RefreshItem();
        if (m_host.ShowAddedPage)
            m_host.ShowAddedPage(page);
        m_host.Pages.SavePages(AskUser);
    }
    EndOperation(ok);
    return ok;
}

bool TAddModFrm::ModifyWebPage(TWebPage *page)
{
    m_adding = false;
    BeginOperation(page);
    setWindowTitle(QStringLiteral("Modify web page"));
    m_URL->setText(page->URL);
    // An empty alternative address shows the main address instead.
    m_AltURL->setText(page->AltURL.isEmpty() ? page->URL : page->AltURL);
    m_cbAltURL->setChecked(page->UseAltURL);
    // Called directly because setChecked emits toggled only when the state changes; a box left as
    // it was would otherwise keep its old enabled state.
    cbAltURLClick();
    m_edDescription->setText(page->Description);
    // The tags as first shown are kept, so that OK can tell whether the user changed them.
    m_shownTags = PageTags::Join(PageTags::Tags(*page));
    m_edTags->setText(m_shownTags);
    SetInterval(page->Interval);
    m_gbCheckWindow->SetWindow(CheckWindowOf(*page));
    m_pendingStartText = page->StartText;
    m_pendingStopText = page->StopText;
    m_pendingRules = TFilterRules::Of(*page);
    m_pendingSignIn = TSignIn::Of(*page);
    m_signInEdited = false;
    m_renderBox->SetSettings(TRenderSettings::Of(*page));

    const bool ok = exec() == 1 && m_page;
    if (ok) {
        const int interval = Interval();
        page->SetURL(m_URL->text());
        page->AltURL = m_AltURL->text();
        page->UseAltURL = m_cbAltURL->isChecked();
        page->SetDescription(m_edDescription->text());
        page->Interval = interval;
        // An untouched window keeps its stored text as it was.
        if (m_gbCheckWindow->Edited())
            SetCheckWindow(*page, m_gbCheckWindow->Window());
        // Tags are no part of the compared content: the checksum stays. Untouched, the stored
        // text stays as it was.
        if (m_edTags->text() != m_shownTags)
            PageTags::SetTags(*page, PageTags::Parse(m_edTags->text()));
        page->SetStartText(m_pendingStartText);
        page->SetStopText(m_pendingStopText);
        // Changed rules reset the checksum, as changed start or stop texts do; so does
        // rendering the page or not.
        StoreRules(*page);
        // Untouched, a stored sign-in stays as it was (also one of a later release).
        if (m_signInEdited)
            m_pendingSignIn.StoreIn(*page);
        // A page whose address and region stayed keeps its checksum.
        if (page->NoChecksum)
            ProcessDownload();
        page->RefreshItem();
        if (m_host.ResortPages)
            m_host.ResortPages();
        m_host.Pages.SavePages(AskUser);
        if (m_host.TrayUpdateNew)
            m_host.TrayUpdateNew();
    }
    // Always true: keep only decides the fate of a page being added, and a modified page is never
    // removed, cancelled or not.
    EndOperation(true);
    return ok;
}

void TAddModFrm::StoreRules(TWebPage &page)
{
    // The wait's text is kept with the rules: the rules' own StoreIn must not see it change.
    m_pendingRules.WaitFor = TFilterRules::Of(page).WaitFor;
    m_pendingRules.StoreIn(page);
    m_renderBox->Settings().StoreIn(page);
}

// Hands the session's download to the checker as the page's first check result, so that OK needs
// no new download. Nothing happens when there is no checker, no session or no result.
void TAddModFrm::ProcessDownload()
{
    if (!m_host.Checker || !m_session || !m_session->HasResult())
        return;
    // The address changed without a new download: that document is another page's. A
    // download of a page now rendered (or the other way round) is no document its checks get.
    if (m_session->ResultAddress() != m_page->URL
        || m_session->ResultRendered() != TRenderSettings::Of(*m_page).Render)
        return;
    // Counted from now, whatever the outcome: the first scheduled check comes one interval on.
    m_page->LastCheck = qint32(CurrentTime());
    // A rendered result goes in as the downloaded document; a plain one goes with the HTTP client
    // and its result. A plain result without an HTTP client is not passed on.
    if (m_session->ResultRendered())
        m_host.Checker->ProcessCheckResult(m_page, m_session->Downloaded());
    else if (m_session->HttpCli())
        m_host.Checker->ProcessCheckResult(m_page, *m_session->HttpCli(), m_session->Result());
}

// Nothing to do outside an operation. A page being added is taken out of the list with Delete
// while m_abandoned holds it, so it stays alive until EndOperation drops it.
void TAddModFrm::AbandonForExit()
{
    if (!m_page)
        return;
    if (m_adding) {
        const int index = m_host.Pages.IndexOf(m_page);
        if (index >= 0) {
            m_abandoned.reset(m_page);
            m_host.Pages.Delete(index);
        }
    }
    if (m_session)
        m_session->Clear();
    // Any message box of the operation ends with the program's event loops.
    if (m_contentDialog && m_contentDialog->isVisible())
        m_contentDialog->done(0);
    if (m_filtersDialog && m_filtersDialog->isVisible())
        m_filtersDialog->done(0);
    if (m_signInDialog && m_signInDialog->isVisible())
        m_signInDialog->done(0);
    // The sub-dialogs are closed before this one. Each done(0) makes its exec return 0, and the
    // code after each exec sees the operation abandoned.
    if (m_urlDialog && m_urlDialog->isVisible())
        m_urlDialog->done(0);
    if (isVisible())
        done(0);
}

// For example, 1500 minutes sets the minutes, hours and days boxes to 0, 1 and 1.
void TAddModFrm::SetInterval(int minutes)
{
    const TIntervalParts parts = TIntervalParts::Split(minutes);
    m_sbMinutes->setValue(parts.Minutes);
    m_sbHours->setValue(parts.Hours);
    m_sbDays->setValue(parts.Days);
}

int TAddModFrm::Interval() const
{
    return m_gbInterval->Interval();
}

void TAddModFrm::sbIntervalChange()
{
    m_gbInterval->sbIntervalChange();
}

void TAddModFrm::btnOKClick()
{
    // The checks run in order and stop at the first failure, which puts the focus on the control
    // to correct. Only when every check passes does done(1) end exec with 1.
    if (Interval() == 0) {
        ShowMessage(QStringLiteral("Interval between checks cannot be zero."), MsgIcon::Error);
        m_sbMinutes->setFocus();
        return;
    }
    if (m_edDescription->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a description for this web page."),
                    MsgIcon::Error);
        m_edDescription->setFocus();
        return;
    }
    if (m_gbCheckWindow->NoDayChosen()) {
        ShowMessage(QLatin1String(NoCheckDayText), MsgIcon::Error);
        m_gbCheckWindow->btnDay(1)->setFocus();
        return;
    }
    if (m_renderBox->NoWaitText()) {
        ShowMessage(QLatin1String(NoWaitTextText), MsgIcon::Error);
        m_renderBox->edWaitText()->setFocus();
        return;
    }
    done(1);
}

void TAddModFrm::btnCancelClick()
{
    done(0);
}

// Escape and the window's close button end here, just as Cancel does.
void TAddModFrm::reject()
{
    btnCancelClick();
}

void TAddModFrm::btnModifyClick()
{
    if (!m_urlDialog)
        return;
    m_urlDialog->edURL()->setText(m_URL->text());
    m_urlDialog->SetRole(TURLRole::ModifyAddress);
    // `!m_page`: the operation may have ended while the address dialog ran.
    if (m_urlDialog->exec() != 1 || !m_page)
        return;
    m_URL->setText(m_urlDialog->edURL()->text());
    // A download of the old address must not stand for the new one.
    if (m_session->ResultAddress() != m_URL->text())
        m_session->Clear();
    m_session->ClearContent();
}

void TAddModFrm::btnAltURLClick()
{
    if (!m_urlDialog)
        return;
    m_urlDialog->edURL()->setText(m_AltURL->text());
    m_urlDialog->SetRole(TURLRole::BrowserAddress);
    const int result = m_urlDialog->exec();
    if (!m_urlDialog)
        return; // the operation was abandoned meanwhile
    m_urlDialog->SetGroupCaption(QLatin1String(MonitorAddressGroup));
    if (result == 1)
        m_AltURL->setText(m_urlDialog->edURL()->text());
}

void TAddModFrm::btnSpecClick()
{
    if (!m_contentDialog)
        return;
    // The content window starts from the pending texts, not the page's, so edits made earlier in
    // this operation are kept. A cancel leaves the pending texts as they were.
    m_contentDialog->SetStartText(m_pendingStartText);
    m_contentDialog->SetStopText(m_pendingStopText);
    // The pointer is tested again after exec, since the operation may have ended while the window
    // ran.
    if (m_contentDialog->exec() == 1 && m_contentDialog) {
        m_pendingStartText = m_contentDialog->StartText();
        m_pendingStopText = m_contentDialog->StopText();
    }
    m_btnOK->setFocus();
}

void TAddModFrm::btnFiltersClick()
{
    if (!m_filtersDialog)
        return;
    m_filtersDialog->SetRules(m_pendingRules);
    if (m_filtersDialog->exec() == 1 && m_filtersDialog)
        m_pendingRules = m_filtersDialog->Rules();
    if (m_btnOK)
        m_btnOK->setFocus();
}

void TAddModFrm::btnSignInClick()
{
    if (!m_page)
        return;
    if (!m_signInDialog) {
        // Looked for when first needed: most pages never open this part.
        QList<TBrowserProfile> profiles = m_host.FindProfiles
                ? m_host.FindProfiles()
                : FindBrowserProfiles(QDir::homePath(), Paths::ConfigRoot());
        m_signInDialog = std::make_unique<TSignInFrm>(std::move(profiles), this);
    }
    // Applied before each run, while the dialog is hidden, so that a changed preference takes
    // effect.
    m_signInDialog->setWindowFlag(Qt::WindowStaysOnTopHint, m_host.Prefs.AlwaysOnTop);
    m_signInDialog->SetSignIn(m_pendingSignIn);
    if (m_signInDialog->exec() == 1 && m_signInDialog) {
        m_pendingSignIn = m_signInDialog->SignIn();
        // Marks the sign-in as edited, so that ModifyWebPage stores it; an untouched sign-in is
        // left as stored.
        m_signInEdited = true;
    }
    if (m_btnOK)
        m_btnOK->setFocus();
}

// Connected to toggled, and also called by ModifyWebPage for a box whose state did not change.
void TAddModFrm::cbAltURLClick()
{
    const bool on = m_cbAltURL->isChecked();
    m_AltURL->setEnabled(on);
    m_btnAltURL->setEnabled(on);
}

int TAddModFrm::exec()
{
    // Set before exec shows the dialog; changing window flags on a visible widget would hide it.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_host.Prefs.AlwaysOnTop);
    return QDialog::exec();
}

// Runs at every show. adjustSize fits the fixed-size layout to the current contents before
// PlaceDialog places the dialog against its parent. The focus goes to the description when adding
// and to OK when modifying.
void TAddModFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    adjustSize();
    PlaceDialog(this, parentWidget());
    // Refreshes the interval group for the values loaded into the spin boxes before the show.
    sbIntervalChange();
    if (m_adding)
        m_edDescription->setFocus();
    else
        m_btnOK->setFocus();
}

void TAddModFrm::CancelKey()
{
    btnCancelClick();
}

// Reports the key as handled even when btnOKClick refuses the input and leaves the dialog open.
bool TAddModFrm::OkKey()
{
    btnOKClick();
    return true;
}

QString TAddModFrm::KeyHelpTopic() const
{
    return AddModHelpTopic(m_adding);
}

bool TAddModFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Only an enabled label opens its address. The alternative address is disabled while its
        // box is unchecked, and then the click falls through to the base filter.
        if ((watched == m_URL || watched == m_AltURL)
            && static_cast<QLabel *>(watched)->isEnabled()) {
            OpenInBrowser(static_cast<QLabel *>(watched)->text(), m_host.Prefs, this);
            return true;
        }
    }
    return TKeyDialog::eventFilter(watched, event);
}
