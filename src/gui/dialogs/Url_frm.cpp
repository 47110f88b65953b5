/*
 * The address dialog of an add or modify operation: a group box holding one address field, with a
 * bold status line and OK and Cancel beside it. OK follows the role that SetRole stored. The
 * browser address only reports whether it changed, and an unchanged monitored address is closed as
 * a cancel. Any other address is validated and may start a test download on the shared
 * TEditSession, whose signals drive the status line only while m_downloading is set.
 * TestDownloadDone reports the outcome, may look for a frameset and fill the caller's description
 * with the page title, and closes the dialog with 1.
 */
#include "dialogs/Url_frm.h"

#include "check/AddressRules.h"

#include "check/EditSession.h"
#include "check/Region.h"
#include "check/UpdateLog.h"
#include "desktop/FitScreen.h"
#include "history/HistoryStore.h"
#include "model/Webpage.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QString AddModHelpTopic(bool adding)
{
    return adding ? QStringLiteral("Add.htm") : QStringLiteral("Modify.htm");
}

// Centres by frame geometry, so the title bar is counted: for an owner frame at (100,100) of
// 800x600 and a dialog frame of 400x200, the top left moves to (300,300). With no owner the dialog
// keeps its place and is only fitted.
void PlaceDialog(QWidget *dialog, const QWidget *owner)
{
    if (owner) {
        QRect frame = dialog->frameGeometry();
        const QRect o = owner->frameGeometry();
        frame.moveTo(o.left() + (o.width() - frame.width()) / 2,
                     o.top() + (o.height() - frame.height()) / 2);
        dialog->move(frame.topLeft());
    }
    FitToWorkArea(dialog, 8);
    KeepFittedWhenFramed(dialog);
}

TURLFrm::TURLFrm(TEditSession &session, TURLRole role, QWidget *parent)
    : TKeyDialog(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("URLFrm"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The controls must exist before they are connected and before SetRole writes the group box's
    // title.
    buildControls();
    connectControls();

    // The dialog sees the keys before its controls.
    RouteChildKeys();
    SetRole(role);
}

// The address box over the status line and the buttons.
void TURLFrm::buildControls()
{
    m_gbURL = new QGroupBox(this);
    m_gbURL->setObjectName(QStringLiteral("gbURL"));
    m_edURL = new QLineEdit(m_gbURL);
    m_edURL->setObjectName(QStringLiteral("edURL"));
    // Typing or pasting stops at MaxURL characters.
    m_edURL->setMaxLength(MaxURL);
    m_edURL->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    auto *group = new QVBoxLayout(m_gbURL);
    group->addWidget(m_edURL);

    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont bold = m_lblStatus->font();
    bold.setBold(true);
    m_lblStatus->setFont(bold);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The keys are ours: no default button.
    m_btnOK->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_lblStatus, 1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_gbURL);
    layout->addLayout(buttons);
    // The window takes the layout's size hint and cannot be resized, which matches the fixed-size
    // hint in the window flags.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The buttons, the address and the test download's progress.
void TURLFrm::connectControls()
{
    connect(m_edURL, &QLineEdit::textChanged, this, &TURLFrm::edURLChange);
    connect(m_btnOK, &QPushButton::clicked, this, &TURLFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TURLFrm::btnCancelClick);
    // The session can also run a download the dialog did not start, so progress is shown only
    // during its own test download.
    connect(&m_session, &TEditSession::StateChanged, this, [this](THttpCli::TState state) {
        if (m_downloading)
            setStatus(TEditSession::StateText(state));
    });
    connect(&m_session, &TEditSession::RenderingStarted, this, [this] {
        if (m_downloading)
            setStatus(QLatin1String(RenderingName));
    });
    connect(&m_session, &TEditSession::Progress, this, [this](qint64 received, qint64 announced) {
        if (m_downloading)
            setStatus(TEditSession::ProgressText(received, announced));
    });
    connect(&m_session, &TEditSession::Done, this, &TURLFrm::TestDownloadDone);
}

void TURLFrm::SetRole(TURLRole role)
{
    m_role = role;
    switch (role) {
    case TURLRole::AddPage:
        setWindowTitle(QLatin1String(AddPageCaption));
        break;
    case TURLRole::ModifyAddress:
        setWindowTitle(QLatin1String(ModifyAddressCaption));
        break;
    case TURLRole::BrowserAddress:
        setWindowTitle(QLatin1String(BrowserAddressCaption));
        break;
    }
    SetGroupCaption(QLatin1String(role == TURLRole::BrowserAddress ? BrowserAddressGroup
                                                                   : MonitorAddressGroup));
}

void TURLFrm::SetGroupCaption(const QString &caption)
{
    m_gbURL->setTitle(caption);
}

QString TURLFrm::GroupCaption() const
{
    return m_gbURL->title();
}

int TURLFrm::exec()
{
    // Read again at every exec, so a change to the preference applies the next time the dialog
    // opens.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_session.Prefs().AlwaysOnTop);
    return QDialog::exec();
}

void TURLFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // When the add/modify dialog is hidden, the dialog is centred on that dialog's parent instead.
    const QWidget *owner = parentWidget();
    if (owner && !owner->isVisible())
        owner = owner->parentWidget();
    // Sizes the dialog to the current caption and text before it is placed, so the centring uses
    // the final frame.
    adjustSize();
    PlaceDialog(this, owner);
    // The address may have been set while the dialog was hidden; this makes OK's state match it,
    // disabled when it is empty.
    edURLChange();
    // The address as shown; OK compares it with the current text to tell whether the address
    // changed.
    m_initialURL = m_edURL->text();
    m_edURL->setFocus();
    m_edURL->selectAll();
    m_lblStatus->clear();
    setResult(0);
}

void TURLFrm::edURLChange()
{
    m_btnOK->setEnabled(!m_edURL->text().isEmpty());
}

void TURLFrm::btnOKClick()
{
    // OK is hidden during a test download and disabled on an empty address; clicks and the OK key
    // both pass through here, so this check covers both.
    if (m_downloading || !m_btnOK->isVisible() || !m_btnOK->isEnabled())
        return;
    if (m_role == TURLRole::BrowserAddress) {
        // The alternative address is neither validated nor downloaded: the result is 1 only when
        // the text differs from the shown one.
        done(m_edURL->text() != m_initialURL ? 1 : 0);
        return;
    }
    // An unchanged monitored address needs no new download. An earlier result may still give the
    // page title to an empty description. The dialog then closes with 0, because the check at the
    // top rules out a running download.
    if (m_role == TURLRole::ModifyAddress && m_edURL->text() == m_initialURL) {
        const THttpCli *cli = m_session.HttpCli();
        if (m_session.HasResult() && cli && m_description && m_description->text().isEmpty())
            m_description->setText(
                    DecodeEntities(GetPageTitle(QByteArrayView(cli->Document()), *cli)));
        btnCancelClick();
        return;
    }
    const std::optional<QString> url =
            ValidateURL(m_edURL->text(), m_session.Prefs().AutoValidate, AskUser);
    // A rejected address closes the dialog with 0 and no download.
    if (!url) {
        done(0);
        return;
    }
    // Puts the validated form back in the field, where the caller reads the address.
    m_edURL->setText(*url);
    // When no download was started, the address is accepted at once. Otherwise the dialog stays
    // open until TestDownloadDone closes it.
    if (!TestDownload())
        done(1);
}

void TURLFrm::btnCancelClick()
{
    // During a test download Cancel does not close the dialog; it only asks the session to abort.
    if (!m_downloading) {
        done(0);
        return;
    }
    m_session.Abort();
}

void TURLFrm::reject()
{
    // The close box goes through the Cancel path, so a running test download is aborted instead of
    // closing the dialog under it.
    btnCancelClick();
}

bool TURLFrm::TestDownload()
{
    // No test download when off line, when the preference is off, or when the session has no page
    // to fill.
    if (!m_session.IsOnline() || !m_session.Prefs().AddressDL || !m_session.Page)
        return false;
    // Hiding OK is what blocks OK clicks and the OK key until the download ends.
    m_btnOK->hide();
    m_session.ClearContent();
    // When the download cannot start, OK comes back and the caller accepts the address without it.
    if (!m_session.Start(m_edURL->text())) {
        m_btnOK->show();
        return false;
    }
    m_downloading = true;
    return true;
}

void TURLFrm::TestDownloadDone(const TDownloadResult &result)
{
    if (!m_downloading)
        return; // the content dialog's download
    m_downloading = false;
    setStatus({});
    const THttpCli *cli = m_session.HttpCli();
    // After an error the dialog still closes with 1, so the address is kept.
    if (!result.Ok()) {
        ShowMessage(QStringLiteral("Download error: ") + m_session.Page->ErrorText,
                    MsgIcon::Warning);
    } else if (cli && IsTextContent(cli->RcvdHeader())) {
        const QByteArrayView document(cli->Document());
        CheckFrameset(document);
        // The title fills the description only when the user left it empty and the Title
        // preference is on.
        if (m_description && m_description->text().isEmpty() && m_session.Prefs().Title)
            m_description->setText(DecodeEntities(GetPageTitle(document, *cli)));
    }
    m_btnOK->show();
    done(1);
}

void TURLFrm::CheckFrameset(QByteArrayView document)
{
    if (!m_session.Prefs().Frameset)
        return;
    setStatus(QStringLiteral("Checking for frameset"));
    if (ContainsFrameset(document))
        ShowMessage(QStringLiteral(
                            "The web page you have specified contains a \"Frameset\" HTML tag, "
                            "which implies that the page is only used to describe the layout of "
                            "the page, rather than having any content.\n\nIf you want to monitor "
                            "the contents of a frame, right-click the frame in your browser, "
                            "select \"Properties\" or \"View frame info\" (etc) and copy its "
                            "address."),
                    MsgIcon::Information);
    // Cleared after the message box, so the status line is empty once the message has been closed.
    setStatus({});
}

QString TURLFrm::GetPageTitle(QByteArrayView document, const THttpCli &cli)
{
    setStatus(QStringLiteral("Searching for page title"));
    // The title is decoded in the charset that the response headers declare.
    const QString title = FindPageTitle(document, DeclaredCharset(cli.RcvdHeader()));
    setStatus({});
    return title;
}

void TURLFrm::setStatus(const QString &text)
{
    // Progress can repeat the same text many times; the label is updated only when the text
    // changes.
    if (m_lblStatus->text() != text)
        m_lblStatus->setText(text);
}

void TURLFrm::CancelKey()
{
    btnCancelClick();
}

bool TURLFrm::OkKey()
{
    // Returning false reports the key as not handled when OK is hidden or disabled.
    if (!m_btnOK->isVisible() || !m_btnOK->isEnabled())
        return false;
    btnOKClick();
    return true;
}

QString TURLFrm::KeyHelpTopic() const
{
    // Only AddPage opens the add topic; both modify roles open the modify topic.
    return AddModHelpTopic(m_role == TURLRole::AddPage);
}
