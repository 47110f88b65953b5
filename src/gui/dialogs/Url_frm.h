#pragma once

#include "check/AddressRules.h"
#include "check/HttpCli.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDialog>
#include <QString>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TEditSession;
struct TDownloadResult;

// The captions that tell the address dialog's roles, and its group captions.
inline constexpr char AddPageCaption[] = "Add web page";
inline constexpr char ModifyAddressCaption[] = "Modify address";
inline constexpr char BrowserAddressCaption[] = "Modify web browser address";
inline constexpr char MonitorAddressGroup[] =
        " Enter the address of the web page to monitor for updates: ";
inline constexpr char BrowserAddressGroup[] =
        " Enter the address of the web page to open in your browser: ";

// The help topic of the add and modify dialogs for a window caption.
QString AddModHelpTopic(const QString &caption);

// Centres `dialog` over `owner` and then keeps it 8 pixels inside the work area of the
// screen it lies on (the right and bottom edges win when it is too large).
void PlaceDialog(QWidget *dialog, const QWidget *owner);

// The address dialog of an add or modify operation. Its caption tells its role: "Add web
// page" (the first address of a new page), "Modify address" (the monitored address), or
// "Modify web browser address" (the alternative address: neither checked nor downloaded).
class TURLFrm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxURL = 1024;

    // The session outlives the dialog. The parent is the add/modify dialog.
    explicit TURLFrm(TEditSession &session, QWidget *parent = nullptr);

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
    // FindPageTitle with the search shown in the status line.
    QString GetPageTitle(QByteArrayView document);

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override; // the close box

private:
    bool handleKey(QKeyEvent *event);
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
    bool m_downloading = false;
};
