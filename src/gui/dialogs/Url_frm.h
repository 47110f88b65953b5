#pragma once

#include "check/AddressRules.h"
#include "check/HttpCli.h"

#include "dialogs/KeyDialog.h"
#include <QByteArray>
#include <QByteArrayView>

#include <QString>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TEditSession;
struct TDownloadResult;

// The address dialog's captions for its roles, and its group captions.
inline constexpr char AddPageCaption[] = "Add web page";
inline constexpr char ModifyAddressCaption[] = "Modify address";
inline constexpr char BrowserAddressCaption[] = "Modify web browser address";
inline constexpr char MonitorAddressGroup[] =
        " Enter the address of the web page to monitor for updates: ";
inline constexpr char BrowserAddressGroup[] =
        " Enter the address of the web page to open in your browser: ";

// The help topic of the add dialog (adding) or the modify dialog.
QString AddModHelpTopic(bool adding);

// Centres `dialog` over `owner` and then fits it, frame included, 8 pixels inside the work
// area of the screen it lies on (shrunk where it is larger and its minimum size allows).
void PlaceDialog(QWidget *dialog, const QWidget *owner);

// What the address dialog is asked for: the first address of a new page, a new monitored
// address, or the alternative address (neither checked nor downloaded).
enum class TURLRole { AddPage, ModifyAddress, BrowserAddress };

// The address dialog of an add or modify operation. One dialog serves every address of the
// operation; its role, set before each use, gives its caption, group caption, OK rule and
// help topic.
class TURLFrm : public TKeyDialog
{
    Q_OBJECT
public:
    static constexpr int MaxURL = 1024;

    // The session outlives the dialog. The parent is the add/modify dialog.
    TURLFrm(TEditSession &session, TURLRole role, QWidget *parent = nullptr);

    TURLRole Role() const { return m_role; }
    void SetRole(TURLRole role);

    // The add/modify dialog's description field, which a page's title may fill.
    void SetDescriptionEdit(QLineEdit *description) { m_description = description; }
    void SetGroupCaption(const QString &caption);
    QString GroupCaption() const;

    QLineEdit *edURL() const { return m_edURL; }
    QLabel *lblStatus() const { return m_lblStatus; }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }

    int exec() override;

    void btnOKClick();
    void btnCancelClick();
    // Tells the user about a frameset, when the Frameset preference asks for it.
    void CheckFrameset(QByteArrayView document);
    // FindPageTitle, in the charset `cli`'s response declared, with the search shown in the
    // status line.
    QString GetPageTitle(QByteArrayView document, const THttpCli &cli);

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    void CancelKey() override;
    bool OkKey() override;
    QString KeyHelpTopic() const override;
    void reject() override; // the close box

private:
    void buildControls();
    void connectControls();
    void edURLChange();
    // Starts the test download when the program is on line and the preference asks for one;
    // false when it was skipped.
    bool TestDownload();
    void TestDownloadDone(const TDownloadResult &result);
    void setStatus(const QString &text);

    TEditSession &m_session;
    QLineEdit *m_description = nullptr;
    QGroupBox *m_gbURL;
    QLineEdit *m_edURL;
    QLabel *m_lblStatus;
    QPushButton *m_btnOK;
    QPushButton *m_btnCancel;
    QString m_initialURL;
    TURLRole m_role = TURLRole::AddPage;
    bool m_downloading = false;
};
