#pragma once

#include "dialogs/IntervalGroup.h"
#include "dialogs/KeyDialog.h"
#include "filter/FilterRules.h"
#include "import/BrowserProfiles.h"
#include "login/SignIn.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class TCheckWindowBox;
class TChecker;
class TContentFrm;
class TEditSession;
class TFiltersFrm;
class TPageList;
class TPrefs;
class TSignInFrm;
class TRenderBox;
class TURLFrm;
class TWebPage;

// The interval bars' positions for `minutes`, each clamped to its bar's range.
struct TIntervalParts
{
    int Minutes = 0; // 0..59
    int Hours = 0; // 0..23
    int Days = 0; // 0..30
    static TIntervalParts Split(int minutes);
    int Total() const { return Minutes + 60 * Hours + 1440 * Days; }
};

// The interval group's caption for a number of minutes.
QString IntervalCaption(int minutes);

// What the add/modify dialog needs of the program around it.
struct TAddModHost
{
    TPageList &Pages;
    TPrefs &Prefs;
    // Evaluates a download of the operation as a check's first result; may be null.
    TChecker *Checker = nullptr;
    std::function<bool()> IsOnline; // none: on line
    std::function<void(bool)> TraySetBusy;
    // After OK on a new page: select it in the list, re-sort, update the commands.
    std::function<void(TWebPage *)> ShowAddedPage;
    // After OK on an existing page: re-sort the list.
    std::function<void()> ResortPages;
    std::function<void()> TrayUpdateNew;
    // The browser profiles the sign-in part offers; none: those of this user's home.
    std::function<QList<TBrowserProfile>()> FindProfiles;
};

// The dialog that adds a page or changes one. One object serves one operation: the caller
// makes it, runs AddWebPage or ModifyWebPage, and destroys it afterwards. While the operation
// runs its page is Editing, so no check touches it.
class TAddModFrm : public TKeyDialog
{
    Q_OBJECT
public:
    // The host's list and preferences outlive the dialog. The parent is the main window.
    TAddModFrm(TAddModHost host, QWidget *parent = nullptr);
    ~TAddModFrm() override;

    // Asks for the address of a new page, then for the rest. True when a page was added;
    // it is then saved in the list file.
    bool AddWebPage();
    // True when the user confirmed the changes with OK; they are then saved.
    bool ModifyWebPage(TWebPage *page);

    // The program is about to save and end: the page being added leaves the list (so that it
    // is not saved) and every dialog of the operation closes as cancelled.
    void AbandonForExit();

    TWebPage *Page() const { return m_page; }
    TEditSession *Session() const { return m_session.get(); }
    TURLFrm *URLDialog() const { return m_urlDialog.get(); }
    QLabel *URL() const { return m_URL; }
    QLabel *AltURL() const { return m_AltURL; }
    QLineEdit *edDescription() const { return m_edDescription; }
    QLineEdit *edTags() const { return m_edTags; }
    QScrollBar *sbIntervalMinutes() const { return m_sbMinutes; }
    QScrollBar *sbIntervalHours() const { return m_sbHours; }
    QScrollBar *sbIntervalDays() const { return m_sbDays; }
    QGroupBox *gbInterval() const { return m_gbInterval; }
    TCheckWindowBox *gbCheckWindow() const { return m_gbCheckWindow; }
    TRenderBox *RenderBox() const { return m_renderBox; }
    QCheckBox *cbAltURL() const { return m_cbAltURL; }
    QPushButton *btnModify() const { return m_btnModify; }
    QPushButton *btnAltURL() const { return m_btnAltURL; }
    QPushButton *btnSpec() const { return m_btnSpec; }
    QPushButton *btnFilters() const { return m_btnFilters; }
    TFiltersFrm *FiltersDialog() const { return m_filtersDialog.get(); }
    QPushButton *btnSignIn() const { return m_btnSignIn; }
    // Made when the sign-in part is first opened in the operation.
    TSignInFrm *SignInDialog() const { return m_signInDialog.get(); }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }
    const QString &PendingStartText() const { return m_pendingStartText; }
    const QString &PendingStopText() const { return m_pendingStopText; }
    // The filter rules the page gets when the dialog is accepted.
    const TFilterRules &PendingRules() const { return m_pendingRules; }
    // The sign-in the page gets when the dialog is accepted.
    const TSignIn &PendingSignIn() const { return m_pendingSignIn; }

    int exec() override;

    void btnOKClick();
    void btnCancelClick();
    void btnModifyClick();
    void btnAltURLClick();
    void btnSpecClick();
    void btnFiltersClick();
    void btnSignInClick();
    void cbAltURLClick();
    void sbIntervalChange();

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    bool eventFilter(QObject *watched, QEvent *event) override;
    void CancelKey() override;
    bool OkKey() override;
    QString KeyHelpTopic() const override;
    void reject() override; // the close box

private:
    QWidget *buildAddressGroup();
    QGroupBox *buildDescriptionGroup();
    QGroupBox *buildIntervalGroup();
    QWidget *buildAltURLGroup();
    QHBoxLayout *buildButtons();
    void connectControls();
    void BeginOperation(TWebPage *page);
    // Clears the content, releases the download, unlocks the page and, unless `keep`, takes
    // a new page out of the list again.
    void EndOperation(bool keep);
    void SetInterval(int minutes);
    int Interval() const;
    // Evaluates the operation's download as the page's first result.
    void ProcessDownload();
    // The pending filter rules and the render settings into the page.
    void StoreRules(TWebPage &page);

    TAddModHost m_host;
    TWebPage *m_page = nullptr;
    bool m_adding = false;
    std::unique_ptr<TWebPage> m_abandoned; // a new page taken out of the list at exit
    std::unique_ptr<TEditSession> m_session;
    std::unique_ptr<TURLFrm> m_urlDialog; // use the session: declared after it
    std::unique_ptr<TContentFrm> m_contentDialog;
    std::unique_ptr<TFiltersFrm> m_filtersDialog;
    QString m_pendingStartText;
    QString m_pendingStopText;
    TFilterRules m_pendingRules;
    std::unique_ptr<TSignInFrm> m_signInDialog;
    TSignIn m_pendingSignIn;
    bool m_signInEdited = false; // an untouched sign-in is not written again

    QLabel *m_URL;
    QPushButton *m_btnModify;
    QLineEdit *m_edDescription;
    QLineEdit *m_edTags;
    QString m_shownTags; // the page's tags as the line showed them first
    TIntervalGroup *m_gbInterval;
    TCheckWindowBox *m_gbCheckWindow;
    TRenderBox *m_renderBox;
    QScrollBar *m_sbMinutes;
    QScrollBar *m_sbHours;
    QScrollBar *m_sbDays;
    QCheckBox *m_cbAltURL;
    QLabel *m_AltURL;
    QPushButton *m_btnAltURL;
    QPushButton *m_btnSpec;
    QPushButton *m_btnFilters;
    QPushButton *m_btnSignIn;
    QPushButton *m_btnOK;
    QPushButton *m_btnCancel;
};
