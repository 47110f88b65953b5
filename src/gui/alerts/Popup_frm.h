#pragma once

#include "model/AlertQueue.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QTimer;
class TPageList;
class TPrefs;
class TWebPage;

// The pop-up alert: a small note above other windows that names an updated page and opens
// it when clicked. There is one for the program; alerts that arrive while it shows wait
// (the page's PopupPending) and follow one another in page list order. When several wait,
// the next note sums them all up instead: it names the first few as links and counts the
// rest, so that a flood of changes never turns into hours of notes.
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
    // The most pages a summary names; it counts the others.
    static constexpr int MaxNamed = AlertQueue::MaxNamed;
    // A summary's lines are cut to about this many characters, so that it stays compact.
    static constexpr int SummaryLineChars = 48;
    // The lines a change added are cut to about this many characters, or to the width of the
    // description when that is wider.
    static constexpr int ChangeLineChars = 60;

    // The list and the preferences must outlive the window.
    TPopupFrm(TPageList &pages, const TPrefs &prefs, QWidget *parent = nullptr);
    ~TPopupFrm() override;

    // The lines shown under a page's description (what its change added); none without it.
    using TLinesSource = std::function<QStringList(const TWebPage *page)>;
    void SetLinesSource(TLinesSource source) { m_linesSource = std::move(source); }

    // Shows the page's alert, or marks it waiting while another alert shows.
    void ShowAlert(TWebPage *page);
    // Dismisses the showing alert and shows the next waiting one, or closes the window.
    // The main window calls it when the showing page is opened, has its new status
    // cancelled, or is about to be deleted.
    void NextAlert();
    // Shows the waiting alerts (one alone, several in a summary), when any wait. For alerts
    // that a desktop notification could not show.
    void ShowWaiting();
    // Opens the page as a click on its alert does; nothing once the page is gone.
    void OpenPage(QPointer<TWebPage> page);

    // The page of the showing (or last shown) alert; null once that page is gone, and while
    // a summary shows.
    TWebPage *AlertPage() const { return m_alertPage.data(); }
    // A summary of several alerts shows (or was the last shown).
    bool ShowsSummary() const { return m_summary; }
    // The summary's named pages, in its order (null for one deleted since), and how many
    // more it counts.
    QList<TWebPage *> NamedPages() const;
    int MoreCount() const { return m_more; }

    // The click on any part of the note.
    void lblDescriptionMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

    QTimer *Timer() const { return m_timer; }
    QLabel *lblUpdated() const { return m_lblUpdated; }
    QLabel *lblDescription() const { return m_lblDescription; }
    // The lines under the description; hidden when there are none.
    QLabel *lblChanges() const { return m_lblChanges; }
    // The summary's page links (MaxNamed of them; the unused ones hidden) and its
    // "and N more" line.
    QList<QLabel *> lblPages() const { return m_lblPages; }
    QLabel *lblMore() const { return m_lblMore; }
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
    // The summary's "and N more" line was clicked: bring the main window back, as the tray
    // does.
    void RestoreRequested();
    // A note for alerts that had to wait has appeared: it sounds once, for all it shows.
    void AlertSoundRequested();

protected:
    void closeEvent(QCloseEvent *event) override; // FormClose
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The constructor's steps.
    void setUpWindow();
    void buildTexts();
    void buildLayout();
    // Pixels at 96 dots per inch, on the note's screen.
    int scaled(int pixels) const;

    void TimerTimer();
    void setAlertPage(TWebPage *page);
    bool place();
    void showSummary(const QList<TWebPage *> &waiting);
    void showTexts();
    void clearSummary();
    void namedPageGone();
    void linkClicked(QLabel *link);
    int textRoom() const;

    TPageList &m_pages;
    const TPrefs &m_prefs;
    QPointer<TWebPage> m_alertPage;
    QMetaObject::Connection m_alertPageGone;
    QLabel *m_imgNew = nullptr;
    QLabel *m_lblUpdated = nullptr;
    QLabel *m_lblDescription = nullptr;
    QLabel *m_lblChanges = nullptr;
    TLinesSource m_linesSource;
    QTimer *m_timer = nullptr;
    // The summary: its pages, which of them were opened from it, and the count of the rest.
    bool m_summary = false;
    QList<QPointer<TWebPage>> m_named;
    QList<bool> m_opened;
    int m_more = 0;
    QList<QMetaObject::Connection> m_namedGone;
    QList<QLabel *> m_lblPages;
    QLabel *m_lblMore = nullptr;
};
