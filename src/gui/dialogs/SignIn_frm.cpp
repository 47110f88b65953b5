/*
 * Edits how checks sign in to a page: a browser profile whose cookies are sent, extra request
 * headers, and an HTTP user name and password. SetSignIn loads a TSignIn and keeps it in m_stored,
 * so that protected secrets that are never shown can be carried back; SignIn builds a new TSignIn
 * from the controls and takes from m_stored whatever the user left untouched. Each header value
 * cell holds the protected value in StoredValueRole and only text typed in this window in
 * NewValueRole; TValueDelegate edits the latter. btnOKClick checks the headers and the user and
 * password before accepting, and updateControls keeps the enabled states and the window's height
 * in step.
 */
#include "dialogs/SignIn_frm.h"

#include "desktop/FitScreen.h"
#include "dialogs/Url_frm.h"
#include "login/SignInText.h"
#include "platform/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int NameColumn = 0;
constexpr int ValueColumn = 1;

// The value of a header is edited in a field of its own that never receives a stored value:
// it starts with what was typed in this window, or empty. Left empty, a stored value stays.
class TValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        // PasswordEchoOnEdit shows the typed characters while editing and masks them once the
        // editor loses focus.
        auto *editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("edHeaderValue"));
        editor->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        if (!index.data(TSignInFrm::StoredValueRole).toString().isEmpty())
            editor->setPlaceholderText(QStringLiteral("(stored: type to replace)"));
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // Only what was typed in this window is loaded; an untouched cell has no NewValueRole, so
        // the editor starts empty and the stored value never reaches it.
        static_cast<QLineEdit *>(editor)->setText(index.data(TSignInFrm::NewValueRole).toString());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        const QString text = static_cast<QLineEdit *>(editor)->text();
        const bool stored = !index.data(TSignInFrm::StoredValueRole).toString().isEmpty();
        const bool typed = index.data(TSignInFrm::NewValueRole).isValid();
        // Example: a header with a stored value, opened and left empty without ever typing,
        // returns here and keeps its stored value and mask. Once something was typed, clearing it
        // again writes an empty NewValueRole, which SignIn then saves in place of the stored
        // value.
        if (text.isEmpty() && stored && !typed)
            return;
        model->setData(index, text, TSignInFrm::NewValueRole);
        // Both branches yield an empty display for empty text; any other text shows as the mask,
        // so the typed value never appears in the cell.
        model->setData(index, MaskedText(text.isEmpty() && !stored ? QString() : text),
                       Qt::DisplayRole);
    }

    static QString MaskedText(const QString &value)
    {
        // A fixed mask, whatever the value's length.
        return value.isEmpty() ? QString() : QString::fromUtf8(TSignInFrm::MaskText);
    }
};

QGroupBox *Group(const QString &name, const QString &caption, QWidget *parent)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    return group;
}

QPushButton *Button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false); // the keys are ours
    return button;
}

} // namespace

// The profile list is fixed for the dialog's life; the items of cbProfile carry indexes into it.
TSignInFrm::TSignInFrm(QList<TBrowserProfile> profiles, QWidget *parent)
    : TKeyDialog(parent)
    , m_profiles(std::move(profiles))
{
    setObjectName(QStringLiteral("SignInFrm"));
    setWindowTitle(QStringLiteral("Sign-in"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    m_btnOK = Button(QStringLiteral("btnOK"), QStringLiteral("&OK"), this);
    m_btnCancel = Button(QStringLiteral("btnCancel"), QStringLiteral("&Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    // On a screen too small for all of it, the parts scroll and the buttons stay in sight.
    m_inner = new QWidget;
    m_inner->setObjectName(QStringLiteral("SignInParts"));
    auto *parts = new QVBoxLayout(m_inner);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->addWidget(buildBrowser());
    // The headers part gets the stretch, so extra height goes to the table.
    parts->addWidget(buildHeaders(), 1);
    parts->addWidget(buildAuthentication());
    m_area = new TFitScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setWidget(m_inner);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_area, 1);
    layout->addLayout(buttons);

    connect(m_btnOK, &QPushButton::clicked, this, &TSignInFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TSignInFrm::reject);
    // Wide enough for a header value and for the notes to wrap into few lines.
    setMinimumWidth(fontMetrics().averageCharWidth() * 72);
    RouteChildKeys();
    // An empty sign-in leaves every control in a consistent state before the caller loads the real
    // one.
    SetSignIn({});
}

TSignInFrm::~TSignInFrm() = default;

QWidget *TSignInFrm::buildBrowser()
{
    QGroupBox *group = Group(QStringLiteral("gbBrowserSession"),
                             QStringLiteral(" Web browser session: "), this);
    m_cbBrowserSession = new QCheckBox(QStringLiteral("Use my &web browser's session"), group);
    m_cbBrowserSession->setObjectName(QStringLiteral("cbBrowserSession"));
    m_cbProfile = new QComboBox(group);
    m_cbProfile->setObjectName(QStringLiteral("cbProfile"));
    // The combo widens to its longest profile caption, including an added "(not found)" entry.
    m_cbProfile->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_lblNoProfiles =
            new QLabel(QStringLiteral("No web browser profile was found on this computer."), group);
    m_lblNoProfiles->setObjectName(QStringLiteral("lblNoProfiles"));
    m_lblNoProfiles->setEnabled(false); // the disabled look
    auto *note = new QLabel(QStringLiteral("Each check sends the cookies that this browser profile "
                                           "holds for the page's site. No password is stored."),
                            group);
    note->setObjectName(QStringLiteral("lblBrowserSession"));
    note->setWordWrap(true);
    auto *row = new QHBoxLayout;
    row->addWidget(m_cbBrowserSession);
    row->addWidget(m_cbProfile, 1);
    auto *layout = new QVBoxLayout(group);
    layout->addLayout(row);
    layout->addWidget(m_lblNoProfiles);
    layout->addWidget(note);
    // Each toggle reruns updateControls, which enables the profile choice only while the box is
    // checked.
    connect(m_cbBrowserSession, &QCheckBox::toggled, this, &TSignInFrm::updateControls);
    return group;
}

QWidget *TSignInFrm::buildHeaders()
{
    QGroupBox *group =
            Group(QStringLiteral("gbHeaders"), QStringLiteral(" Request headers: "), this);
    m_tblHeaders = new QTableWidget(0, 2, group);
    m_tblHeaders->setObjectName(QStringLiteral("tblHeaders"));
    m_tblHeaders->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    m_tblHeaders->verticalHeader()->hide();
    m_tblHeaders->horizontalHeader()->setStretchLastSection(true);
    // About 20 characters for the name; the value column takes the rest by stretching.
    m_tblHeaders->setColumnWidth(NameColumn,
                                 fontMetrics().horizontalAdvance(QLatin1Char('x')) * 20);
    m_tblHeaders->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tblHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table is the delegate's parent and so owns it.
    m_tblHeaders->setItemDelegateForColumn(ValueColumn, new TValueDelegate(m_tblHeaders));
    // Four rows show without scrolling.
    const int rowHeight = m_tblHeaders->verticalHeader()->defaultSectionSize();
    // Height is the header row plus four default rows plus the frame on both sides; for example a
    // 25-pixel header, 30-pixel rows and a 1-pixel frame give 25 + 120 + 2 = 147 pixels.
    m_tblHeaders->setMinimumHeight(m_tblHeaders->horizontalHeader()->sizeHint().height()
                                   + 4 * rowHeight + 2 * m_tblHeaders->frameWidth());
    m_btnAddHeader = Button(QStringLiteral("btnAddHeader"), QStringLiteral("&Add"), group);
    m_btnRemoveHeader = Button(QStringLiteral("btnRemoveHeader"), QStringLiteral("&Remove"), group);
    auto *note = new QLabel(QStringLiteral("For an API token, a language or a cookie copied by "
                                           "hand. The values are stored protected and are not "
                                           "shown again."),
                            group);
    note->setObjectName(QStringLiteral("lblHeaders"));
    note->setWordWrap(true);
    auto *side = new QVBoxLayout;
    side->addWidget(m_btnAddHeader);
    side->addWidget(m_btnRemoveHeader);
    side->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addWidget(m_tblHeaders, 1);
    row->addLayout(side);
    auto *layout = new QVBoxLayout(group);
    layout->addLayout(row, 1);
    layout->addWidget(note);
    connect(m_btnAddHeader, &QPushButton::clicked, this, &TSignInFrm::btnAddHeaderClick);
    connect(m_btnRemoveHeader, &QPushButton::clicked, this, &TSignInFrm::btnRemoveHeaderClick);
    connect(m_tblHeaders, &QTableWidget::currentCellChanged, this, &TSignInFrm::updateControls);
    return group;
}

QWidget *TSignInFrm::buildAuthentication()
{
    QGroupBox *group = Group(QStringLiteral("gbAuthentication"),
                             QStringLiteral(" HTTP authentication: "), this);
    m_edUser = new QLineEdit(group);
    m_edUser->setObjectName(QStringLiteral("edUser"));
    m_edPassword = new QLineEdit(group);
    m_edPassword->setObjectName(QStringLiteral("edPassword"));
    m_edPassword->setEchoMode(QLineEdit::Password);
    auto *lblUser = new QLabel(QStringLiteral("&User name:"), group);
    lblUser->setBuddy(m_edUser);
    auto *lblPassword = new QLabel(QStringLiteral("&Password:"), group);
    lblPassword->setBuddy(m_edPassword);
    m_cbPlainHttp = new QCheckBox(
            QStringLiteral("&Send the password over an unencrypted connection"), group);
    m_cbPlainHttp->setObjectName(QStringLiteral("cbPlainHttp"));
    m_lblPlainHttpWarning = new QLabel(
            QStringLiteral("Warning: an address that starts with http:// is not encrypted. "
                           "Anyone on the network path between this computer and the web "
                           "server (others on the same Wi-Fi, the network's operator, any "
                           "proxy) can read the user name and password, and sign in with "
                           "them. Tick this only for a device on a network you trust, such as "
                           "your own router."),
            group);
    m_lblPlainHttpWarning->setObjectName(QStringLiteral("lblPlainHttpWarning"));
    m_lblPlainHttpWarning->setWordWrap(true);
    QPalette palette = m_lblPlainHttpWarning->palette();
    // Only the text colour changes, to a dark red; the rest of the palette stays the style's.
    palette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    m_lblPlainHttpWarning->setPalette(palette);
    auto *grid = new QGridLayout;
    grid->addWidget(lblUser, 0, 0);
    grid->addWidget(m_edUser, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(m_edPassword, 1, 1);
    auto *layout = new QVBoxLayout(group);
    layout->addLayout(grid);
    layout->addWidget(m_cbPlainHttp);
    layout->addWidget(m_lblPlainHttpWarning);
    // The user name decides whether the password and the plain-HTTP option can be used.
    connect(m_edUser, &QLineEdit::textChanged, this, &TSignInFrm::updateControls);
    connect(m_cbPlainHttp, &QCheckBox::toggled, this, &TSignInFrm::updateControls);
    return group;
}

void TSignInFrm::SetSignIn(const TSignIn &signIn)
{
    // Kept so that SignIn can return the stored password, header values and a vanished profile
    // unchanged.
    m_stored = signIn;

    m_cbProfile->clear();
    // Each item's data is its index in m_profiles; the "(not found)" entry added below carries -1.
    for (qsizetype i = 0; i < m_profiles.size(); ++i)
        m_cbProfile->addItem(m_profiles.at(i).Caption(), int(i));
    // Without a stored profile the first one found is offered, or none when the list is empty.
    int current = m_profiles.isEmpty() ? -1 : 0;
    if (signIn.UsesBrowser()) {
        int match = -1;
        // Each profile is compared by the directory UseBrowserProfile would store for it, not by
        // caption; the first match wins.
        for (qsizetype i = 0; i < m_profiles.size() && match < 0; ++i) {
            TSignIn found;
            UseBrowserProfile(found, m_profiles.at(i));
            if (found.ProfileDir == signIn.ProfileDir)
                match = int(i);
        }
        // A profile that has gone stays chosen, so that OK keeps it; its checks say it is gone.
        if (match < 0) {
            m_cbProfile->addItem(signIn.ProfileCaption() + QStringLiteral(" (not found)"), -1);
            match = m_cbProfile->count() - 1;
        }
        current = match;
    }
    m_cbProfile->setCurrentIndex(current);
    // Checked after the current index is set, since its toggled signal runs updateControls.
    m_cbBrowserSession->setChecked(signIn.UsesBrowser());

    // Stored headers are loaded with their protected value and the mask and no NewValueRole, which
    // marks them as untouched.
    m_tblHeaders->setRowCount(0);
    for (const TSignInHeader &header : signIn.Headers) {
        const int row = addHeaderRow(header.Name);
        QTableWidgetItem *value = m_tblHeaders->item(row, ValueColumn);
        value->setData(StoredValueRole, header.ProtectedValue);
        value->setText(header.ProtectedValue.isEmpty() ? QString() : QString::fromUtf8(MaskText));
    }

    m_edUser->setText(signIn.User);
    m_edPassword->clear();
    // The password field is never filled with the stored password; the placeholder only tells that
    // one exists.
    m_edPassword->setPlaceholderText(signIn.ProtectedPassword.isEmpty()
                                             ? QString()
                                             : QStringLiteral("(stored: type to replace)"));
    m_cbPlainHttp->setChecked(signIn.SendOverPlainHttp);
    updateControls();
}

int TSignInFrm::addHeaderRow(const QString &name)
{
    // Both items are created for every row, so the loops that read item() never meet a null cell.
    const int row = m_tblHeaders->rowCount();
    m_tblHeaders->insertRow(row);
    m_tblHeaders->setItem(row, NameColumn, new QTableWidgetItem(name));
    m_tblHeaders->setItem(row, ValueColumn, new QTableWidgetItem);
    return row;
}

TSignIn TSignInFrm::SignIn() const
{
    TSignIn signIn;
    // An empty combo has index -1, so no browser profile is used then even if the box is checked.
    if (m_cbBrowserSession->isChecked() && m_cbProfile->currentIndex() >= 0) {
        const int index = m_cbProfile->currentData().toInt();
        // The "(not found)" entry carries -1 and falls to the else branch, which copies the stored
        // profile so that OK keeps it.
        if (index >= 0 && index < m_profiles.size()) {
            UseBrowserProfile(signIn, m_profiles.at(index));
        } else {
            signIn.ProfileBrowser = m_stored.ProfileBrowser;
            signIn.ProfileName = m_stored.ProfileName;
            signIn.ProfileDir = m_stored.ProfileDir;
        }
    }
    for (int row = 0; row < m_tblHeaders->rowCount(); ++row) {
        const QString name = m_tblHeaders->item(row, NameColumn)->text().trimmed();
        const QTableWidgetItem *value = m_tblHeaders->item(row, ValueColumn);
        const QVariant typed = value->data(NewValueRole);
        const QString stored = value->data(StoredValueRole).toString();
        // A fully blank row, such as one added and never filled, is dropped.
        if (name.isEmpty() && !typed.isValid() && stored.isEmpty())
            continue;
        // A typed value goes through SetHeader; a stored one is appended as it is, still
        // protected.
        if (typed.isValid())
            signIn.SetHeader(name, typed.toString());
        else
            signIn.Headers.append({name, stored});
    }
    signIn.User = m_edUser->text();
    // Without a user name, no password and no plain-HTTP flag are saved, whatever the fields still
    // hold.
    if (!signIn.User.isEmpty()) {
        // An empty field keeps the stored password, so it cannot be cleared here except by
        // clearing the user name.
        if (!m_edPassword->text().isEmpty())
            signIn.SetPassword(m_edPassword->text());
        else
            signIn.ProtectedPassword = m_stored.ProtectedPassword;
        signIn.SendOverPlainHttp = m_cbPlainHttp->isChecked();
    }
    return signIn;
}

void TSignInFrm::updateControls()
{
    // The count includes a "(not found)" entry, so a vanished profile still counts as a choice.
    const bool anyProfile = m_cbProfile->count() > 0;
    m_lblNoProfiles->setVisible(!anyProfile);
    // As with the render option, without any profile the box can only be turned off.
    m_cbBrowserSession->setEnabled(anyProfile || m_cbBrowserSession->isChecked());
    m_cbProfile->setVisible(anyProfile);
    m_cbProfile->setEnabled(m_cbBrowserSession->isChecked());
    m_btnRemoveHeader->setEnabled(m_tblHeaders->currentRow() >= 0);
    const bool user = !m_edUser->text().isEmpty();
    m_edPassword->setEnabled(user);
    m_cbPlainHttp->setEnabled(user);
    m_lblPlainHttpWarning->setVisible(user && m_cbPlainHttp->isChecked());
    // Before showing, showEvent does the fitting itself once the window has its size.
    if (isVisible())
        fitContents();
}

bool TSignInFrm::editingHeader() const
{
    // Open cell editors are children of the table's viewport; a visible one means an edit is in
    // progress.
    const QList<QWidget *> editors = m_tblHeaders->viewport()->findChildren<QWidget *>();
    return std::any_of(editors.begin(), editors.end(),
                       [](const QWidget *editor) { return editor->isVisible(); });
}

void TSignInFrm::fitContents()
{
    // The wrapped notes need more height as the window narrows, which the size hint alone
    // does not tell; the work area bounds it, and the parts scroll beyond that.
    layout()->activate();
    // heightForWidth returns a negative value when the layout has none, hence the size hint as
    // fallback.
    int parts = m_inner->heightForWidth(m_area->viewport()->width());
    if (parts < 0)
        parts = m_inner->sizeHint().height();
    // Needed height is everything outside the viewport plus the parts; for example a 500-pixel
    // window with a 400-pixel viewport and 460 pixels of parts needs 560. The window only grows
    // here, never shrinks.
    const int needed = height() - m_area->viewport()->height() + parts;
    if (needed > height())
        resize(BoundedToWorkArea(this, QSize(width(), needed), 8));
}

void TSignInFrm::showEvent(QShowEvent *event)
{
    TKeyDialog::showEvent(event);
    fitContents();
    // Fitting first means the dialog is placed with its final size.
    PlaceDialog(this, parentWidget());
}

void TSignInFrm::btnAddHeaderClick()
{
    const int row = addHeaderRow(QString());
    m_tblHeaders->setCurrentCell(row, NameColumn);
    // The name cell opens for typing at once, so a new header starts with its name.
    m_tblHeaders->editItem(m_tblHeaders->item(row, NameColumn));
}

void TSignInFrm::btnRemoveHeaderClick()
{
    const int row = m_tblHeaders->currentRow();
    if (row >= 0)
        m_tblHeaders->removeRow(row);
    // Rerun even when nothing was removed, which keeps Remove disabled once the table is empty.
    updateControls();
}

void TSignInFrm::btnOKClick()
{
    // What an open editor holds counts: it is committed as it loses the focus.
    if (editingHeader())
        m_tblHeaders->setFocus();
    for (int row = 0; row < m_tblHeaders->rowCount(); ++row) {
        const QString name = m_tblHeaders->item(row, NameColumn)->text().trimmed();
        const QTableWidgetItem *value = m_tblHeaders->item(row, ValueColumn);
        const QVariant typed = value->data(NewValueRole);
        const QString stored = value->data(StoredValueRole).toString();
        if (name.isEmpty() && !typed.isValid() && stored.isEmpty())
            continue;
        // A stored value is opened through a one-header sign-in, so the check sees the plain value
        // as a typed one would be seen.
        TSignIn opened;
        opened.Headers.append({name, stored});
        const QString refused =
                RefusedHeader(name, typed.isValid() ? typed.toString() : opened.HeaderValue(0));
        // The first refused row stops the check, is selected and keeps the dialog open.
        if (!refused.isEmpty()) {
            ShowMessage(refused, MsgIcon::Error);
            m_tblHeaders->setCurrentCell(row, NameColumn);
            m_tblHeaders->setFocus();
            return;
        }
    }
    // Refused because SignIn drops the password when the user name is empty.
    if (m_edUser->text().isEmpty() && !m_edPassword->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please enter the user name that goes with the password."),
                    MsgIcon::Error);
        m_edUser->setFocus();
        return;
    }
    accept();
}

bool TSignInFrm::OkKey()
{
    // Return in a header's cell ends its editing, as in any table; the editor lets the key
    // on to the dialog.
    if (editingHeader())
        return false;
    // Returning true tells the dialog the key was handled by OK.
    btnOKClick();
    return true;
}

QString TSignInFrm::KeyHelpTopic() const
{
    // The sign-in dialog shares its help topic with the add dialog's page.
    return QStringLiteral("Add.htm");
}
