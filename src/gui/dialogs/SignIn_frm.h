#pragma once

#include "dialogs/KeyDialog.h"
#include "import/BrowserProfiles.h"
#include "login/SignIn.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;

// How one page signs in to its site: the user's browser session (one of the profiles the
// bookmark import finds), request headers of its own, and a user name and password for HTTP
// authentication. The add/modify dialog makes one per operation: SetSignIn, exec(), and on
// Accepted read SignIn(). Nothing is stored in the page here.
//
// Stored header values and the stored password are never shown: a value's cell shows a mask
// and its editor starts empty (left empty, the stored value stays); the password field starts
// empty with a note that one is stored.
class TSignInFrm : public TKeyDialog
{
    Q_OBJECT
public:
    TSignInFrm(QList<TBrowserProfile> profiles, QWidget *parent = nullptr);
    ~TSignInFrm() override;

    void SetSignIn(const TSignIn &signIn);
    // The sign-in as the window shows it, with the new values protected.
    TSignIn SignIn() const;

    // What a value's cell shows once it holds a value.
    static constexpr char MaskText[] = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

    QCheckBox *cbBrowserSession() const { return m_cbBrowserSession; }
    QComboBox *cbProfile() const { return m_cbProfile; }
    QTableWidget *tblHeaders() const { return m_tblHeaders; }
    QPushButton *btnAddHeader() const { return m_btnAddHeader; }
    QPushButton *btnRemoveHeader() const { return m_btnRemoveHeader; }
    QLineEdit *edUser() const { return m_edUser; }
    QLineEdit *edPassword() const { return m_edPassword; }
    QCheckBox *cbPlainHttp() const { return m_cbPlainHttp; }
    QLabel *lblPlainHttpWarning() const { return m_lblPlainHttpWarning; }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }

    void btnOKClick();
    void btnAddHeaderClick();
    void btnRemoveHeaderClick();

    // The roles of a value's cell: the stored (protected) value, and a value typed here.
    static constexpr int StoredValueRole = Qt::UserRole + 1;
    static constexpr int NewValueRole = Qt::UserRole + 2;

protected:
    void showEvent(QShowEvent *event) override;
    bool OkKey() override;
    QString KeyHelpTopic() const override;

private:
    QWidget *buildBrowser();
    QWidget *buildHeaders();
    QWidget *buildAuthentication();
    void updateControls();
    // A header's cell is being edited.
    bool editingHeader() const;
    // Grows the window to what its wrapped texts need at its width.
    void fitContents();
    int addHeaderRow(const QString &name);

    QList<TBrowserProfile> m_profiles;
    TSignIn m_stored; // as SetSignIn gave it
    QScrollArea *m_area;
    QWidget *m_inner; // the parts, in the scroll area
    QCheckBox *m_cbBrowserSession;
    QComboBox *m_cbProfile;
    QLabel *m_lblNoProfiles;
    QTableWidget *m_tblHeaders;
    QPushButton *m_btnAddHeader;
    QPushButton *m_btnRemoveHeader;
    QLineEdit *m_edUser;
    QLineEdit *m_edPassword;
    QCheckBox *m_cbPlainHttp;
    QLabel *m_lblPlainHttpWarning;
    QPushButton *m_btnOK;
    QPushButton *m_btnCancel;
};
