#pragma once

#include "dialogs/KeyDialog.h"

#include <QFont>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QStackedWidget;
class QTreeWidget;
class TPrefs;

// What the preferences dialog needs of the program around it.
struct TPrefsHost
{
    TPrefs &Prefs;
    bool DialUpAvailable = false;
    bool CookiesAvailable = false;
    // The page list's font; a font chosen in the dialog applies to the list at once.
    std::function<QFont()> ListFont;
    std::function<void(const QFont &)> SetListFont;
    // "Delete all history..." once the user agreed.
    std::function<void()> DeleteHistory;
};

// The preferences dialog. It changes the preferences only when OK passes its checks; the list
// font and the log-in start entry are the exceptions (they change at once: the font when it
// is chosen, the entry on OK).
class TPrefsFrm : public TKeyDialog
{
    Q_OBJECT
public:
    enum Page {
        tsUpdateAlerts,
        tsErrorAlerts,
        tsUpdateLogging,
        tsConnection,
        tsProxy,
        tsVisual,
        tsBrowser,
        tsInterval,
        tsAuto,
        tsMisc,
        tsHistory,
        PageCount
    };
    // Designed client size at 96 dots per inch.
    static constexpr int DesignedWidth = 568;
    static constexpr int DesignedHeight = 368;

    TPrefsFrm(TPrefsHost host, QWidget *parent = nullptr);

    // The help topic of a category; "Preferences.htm" for none (-1).
    static QString HelpTopic(int page);

    void ToDialog();
    void FromDialog();
    void ShowListFont();
    // Brings every dependent control into the state of its enabling rule, and the labels
    // that show a value up to date.
    void ApplyRules();

    int CurrentPage() const; // -1 when no category is selected
    void SelectPage(int page);

    // A control by its name ("cbPopup", "edProxyPort", "tbConnTimeout", ...).
    template<class T>
    T *Find(const char *name) const
    {
        return findChild<T *>(QLatin1String(name));
    }
    QTreeWidget *tvCategories() const { return m_tvCategories; }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }

    int exec() override;
    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    void CancelKey() override;
    bool OkKey() override;
    QString KeyHelpTopic() const override;
    void reject() override; // the close box

private:
    // The constructor's steps.
    void buildCategories();
    void buildPages();
    void buildButtonsAndLayout();
    void connectRules();
    QWidget *buildUpdateAlerts();
    QWidget *buildErrorAlerts();
    QWidget *buildUpdateLogging();
    QWidget *buildConnection();
    QWidget *buildPace();
    QWidget *buildProxy();
    QWidget *buildVisual();
    QWidget *buildBrowser();
    QWidget *buildInterval();
    QWidget *buildAuto();
    QWidget *buildMisc();
    QWidget *buildHistory();
    void browseLog(int kind); // 0 text, 1 HTML, 2 XML
    void browseSound(QLineEdit *edit);
    void browseBrowser();
    void chooseListFont();
    void testSound(bool update);
    int intervalTotal() const;
    void updateLiveLabels();

    TPrefsHost m_host;
    QTreeWidget *m_tvCategories;
    QStackedWidget *m_pageControl;
    QPushButton *m_btnOK;
    QPushButton *m_btnCancel;
    bool m_shown = false;
};
