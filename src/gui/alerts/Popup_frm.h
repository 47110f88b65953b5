#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class TPageList;
class TPrefs;
class TWebPage;

// The pop-up alert: a small note above other windows that names an updated page and opens
// it when clicked. There is one for the program; alerts that arrive while it shows wait
// (the page's PopupPending) and follow one another in page list order.
//
// It is a window of its own, with no parent, so that it shows while the main window is
// hidden; its owner keeps it in a std::unique_ptr. What a click does to the main window and
// the browser goes out through the signals.
class TPopupFrm : public QWidget
{
    Q_OBJECT
public:
    // How long an alert stays when ClosePopup is set.
    static constexpr int CloseDelay = 8000; // ms
    // The note's least height at 96 dots per inch; its width follows its texts.
    static constexpr int DesignedHeight = 65;

    // The list and the preferences must outlive the window.
    TPopupFrm(TPageList &pages, const TPrefs &prefs, QWidget *parent = nullptr);
    ~TPopupFrm() override;

    // Shows the page's alert, or marks it waiting while another alert shows.
    void ShowAlert(TWebPage *page);
    // Dismisses the showing alert and shows the next waiting one, or closes the window.
    // The main window calls it when the showing page is opened, has its new status
    // cancelled, or is about to be deleted.
    void NextAlert();

    // The page of the showing (or last shown) alert; null once that page is gone.
    TWebPage *AlertPage() const { return m_alertPage.data(); }

    // The click on any part of the note.
    void lblDescriptionMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

    QTimer *Timer() const { return m_timer; }
    QLabel *lblUpdated() const { return m_lblUpdated; }
    QLabel *lblDescription() const { return m_lblDescription; }
    // Tests shorten the delay.
    void SetCloseDelay(int ms);

Q_SIGNALS:
    // Open this address of the page in the web browser (OpenInBrowser): its AltURL when
    // UseAltURL is set, otherwise its URL.
    void OpenPageRequested(TWebPage *page, const QString &address);
    // A page is about to be opened from the note and may have lost its new status: update
    // the "new" commands and re-sort a list sorted by status. Comes before each
    // OpenPageRequested.
    void UpdateNewCommandsRequested();

protected:
    void closeEvent(QCloseEvent *event) override; // FormClose
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void TimerTimer();
    void setAlertPage(TWebPage *page);
    void openPage(QPointer<TWebPage> page);
    bool place();

    TPageList &m_pages;
    const TPrefs &m_prefs;
    QPointer<TWebPage> m_alertPage;
    QMetaObject::Connection m_alertPageGone;
    QLabel *m_imgNew = nullptr;
    QLabel *m_lblUpdated = nullptr;
    QLabel *m_lblDescription = nullptr;
    QTimer *m_timer = nullptr;
};
