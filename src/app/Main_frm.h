#pragma once

#include "check/Check.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class QLabel;
class QListView;
class QTimer;
class TPageList;
class TPageListModel;
class TPrefs;

// The main window: the page list, its menus and status bar, and the program's start-up
// and exit sequences. It plays the alerts that the checks raise.
class TMainFrm
    : public QMainWindow
    , public TAlertSink
{
    Q_OBJECT
public:
    explicit TMainFrm(QWidget *parent = nullptr);
    ~TMainFrm() override; // FormDestroy

    enum class StartResult { Run, Quit };
    // The start-up sequence. Quit: the list file was written by a later release and the
    // program ends without showing its window or saving anything.
    StartResult FormCreate(const QStringList &arguments);

    // The exit sequence (stop checking, save preferences, list, backup, clean-exit flag,
    // INI export). Runs once; later calls do nothing.
    void ExitSequence();
    // File > Exit: the exit sequence, then the program ends.
    void miExitClick();
    // The session ends (log-out, SIGTERM): saves and closes even when closing minimises.
    void HandleQueryEndSession();
    // Another start of the program asked for this window.
    void RestoreAndRaise();

    void ShowWelcome();
    void CheckShutdownOK();
    void SetShutdownOK();
    bool IsFirstRunToday();
    bool IsOnline();
    void ApplyVisualPrefs();
    void ShowStatusText();

    TPrefs *Prefs() const { return m_prefs.get(); }
    TPageList *Pages() const { return m_pages.get(); }
    QListView *lvURLs() const { return m_lvURLs; }
    QTimer *AutoCheck() const { return m_autoCheck; }
    // Made once the page list is loaded.
    TChecker *Checker() const { return m_checker.get(); }

    // TAlertSink
    void PlayUpdateSound() override;
    void PlayErrorSound() override;
    void ShowAlert(TWebPage *page) override;

    bool EndingSession = false;
    bool DialUpAvailable = false;
    bool CookiesAvailable = false;
    bool RestoreHelpWanted = false; // the later-version question was answered Yes

    // Designed client size at 96 dots per inch, and the smallest size.
    static constexpr int DesignedWidth = 201;
    static constexpr int DesignedHeight = 277;
    static constexpr int MinimumWidth = 112;
    static constexpr int MinimumHeight = 135;

Q_SIGNALS:
    // Every running check must stop now (the exit sequence is about to save).
    void AbortAllChecks();

protected:
    void closeEvent(QCloseEvent *event) override; // FormClose

private:
    void buildWindow();
    void applyStoredBounds();
    void keepOnScreen();
    void storeBounds();
    void applyListFont();
    void autoCheckTick();
    double pixelScale() const;

    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPageListModel> m_model; // after m_pages: goes first
    std::unique_ptr<TChecker> m_checker; // uses m_pages and m_prefs
    QListView *m_lvURLs = nullptr;
    QLabel *m_statusText = nullptr;
    QTimer *m_autoCheck = nullptr;
    bool m_firstTickDone = false;
    bool m_exited = false;
    bool m_startMaximized = false;
};
