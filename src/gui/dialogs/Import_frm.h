#pragma once

#include "dialogs/KeyDialog.h"
#include "history/HistoryStore.h"
#include "import/BrowserProfiles.h"
#include "import/ImportRows.h"

#include <QAbstractTableModel>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QThread;
class QTreeView;
class TIntervalGroup;
class TPageList;
class TPrefs;

// The rows of the wizard's list: caption, address and tick. Row i stays row i: the list is
// never sorted, so that the marks pair with the pages or records they stand for.
class TImportRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const TImportRows &Rows() const { return m_rows; }
    void SetRows(TImportRows rows);
    void Toggle(int row);
    void SetAll(bool checked);
    QList<bool> Marks() const;

private:
    TImportRows m_rows;
};

// What the wizard needs of the program around it.
struct TImportHost
{
    TPageList &Pages;
    TPrefs &Prefs;
    // Pages came in: re-sort the list, set "Check All", the tray.
    std::function<void()> PagesChanged;
    // Where web browser profiles are looked for.
    QString Home;
    QString ConfigHome;
    // An import overwrote the pages with these keys: their histories go, as a deletion's do,
    // unless a page in the list still has the key.
    std::function<void(const QList<THistoryKey> &)> ForgetHistory;
};

// The import and export wizard: backs the page list up to a page list file and restores it,
// and turns a folder of Internet shortcuts, a bookmarks file or the bookmarks of a web browser
// profile into pages. It changes nothing before the last step of its task.
class TImportFrm : public TKeyDialog
{
    Q_OBJECT
public:
    enum class Task { None, Export, Import, Favorites, Bookmarks, Browser };
    static constexpr int DesignedWidth = 456;
    static constexpr int DesignedHeight = 310;

    explicit TImportFrm(TImportHost host, QWidget *parent = nullptr);
    ~TImportFrm() override;

    int exec() override;

    // Reads a folder of Internet shortcuts into rows; it runs on a thread of its own.
    // ImportFavorites unless a test puts another in.
    using TFolderReader = std::function<bool(const QString &folder, TImportRows &rows)>;
    void SetFolderReader(TFolderReader reader) { m_readFolder = std::move(reader); }

    Task CurrentTask() const;
    QWidget *CurrentSheet() const;
    QWidget *Sheet(const char *name) const; // "tsStart", "tsSelPages", ...
    QRadioButton *rbExp() const { return m_rbExp; }
    QRadioButton *rbImp() const { return m_rbImp; }
    QRadioButton *rbIE() const { return m_rbIE; }
    QRadioButton *rbMoz() const { return m_rbMoz; }
    QRadioButton *rbBrowser() const { return m_rbBrowser; }
    QLineEdit *edFavDir() const { return m_edFavDir; }
    QLineEdit *edMozFile() const { return m_edMozFile; }
    QLineEdit *edTVFile() const { return m_edTVFile; }
    QPushButton *btnFavBrow() const { return m_btnFavBrow; }
    QPushButton *btnMozBrow() const { return m_btnMozBrow; }
    QPushButton *btnTVbrow() const { return m_btnTVbrow; }
    QRadioButton *rbAppend() const { return m_rbAppend; }
    QRadioButton *rbOverwrite() const { return m_rbOverwrite; }
    // "Skip pages that are already in the list" of the restore, the bookmarks file and the
    // browser profile.
    QCheckBox *cbImpSkip() const { return m_cbImpSkip; }
    QCheckBox *cbMozSkip() const { return m_cbMozSkip; }
    QCheckBox *cbBrowserSkip() const { return m_cbBrowserSkip; }
    QGroupBox *gbImpOpt() const { return m_gbImpOpt; }
    QGroupBox *gbAutoBackup() const { return m_gbAutoBackup; }
    QLabel *lblAutoBackup() const { return m_lblAutoBackup; }
    TIntervalGroup *gbFavInterval() const { return m_gbFavInterval; }
    TIntervalGroup *gbMozInterval() const { return m_gbMozInterval; }
    TIntervalGroup *gbBrowserInterval() const { return m_gbBrowserInterval; }
    QListWidget *lbProfiles() const { return m_lbProfiles; }
    QTreeView *lvPages() const { return m_lvPages; }
    TImportRowsModel *Rows() const { return m_rows; }
    QPushButton *btnSelAll() const { return m_btnSelAll; }
    QPushButton *btnSelNone() const { return m_btnSelNone; }
    QLabel *lblProcessing() const { return m_lblProcessing; }
    QPushButton *btnPrevious() const { return m_btnPrevious; }
    QPushButton *btnNext() const { return m_btnNext; }
    QPushButton *btnCancel() const { return m_btnCancel; }

    void rbStartClick();
    void btnNextClick();
    void btnPreviousClick();
    void btnCancelClick();
    void btnFavBrowClick();
    void btnMozBrowClick();
    void btnTVbrowClick();
    void lvPagesClick(const QModelIndex &index);
    void btnSelAllClick();
    void btnSelNoneClick();

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    void reject() override;
    bool HandleKey(QKeyEvent *event, const QObject *target) override;
    void CancelKey() override;
    QString KeyHelpTopic() const override;

private:
    QWidget *buildStart();
    QWidget *buildListFile();
    QWidget *buildBrowser();
    QWidget *buildSelection();
    QWidget *buildProcessing();
    void showSheet(QWidget *sheet);
    // Shows the processing sheet with `text` and runs `work` once it is on screen.
    void processing(const QString &text, std::function<void()> work);
    // Runs `read` on a thread of its own while the processing sheet shows; the closure that it
    // returns runs here once it has ended, unless Escape cancelled the reading and went back
    // to `from` (the sheet that names the file).
    using TRead = std::function<std::function<void()>(const TImportCancel &cancel)>;
    void readAside(QWidget *from, TRead read);
    void cancelReading();
    void endProcessing();
    // A refusal: the message, "Next >" again, the sheet stays.
    void refuse(const QString &text);
    void nextFromStart(Task task);
    void nextFromFavorites();
    void nextFromBookmarks();
    void nextFromBrowser();
    void nextFromListFile();
    void finishSelection();
    void FillExportRows();
    bool ReadImportRows();
    // `skip` is the sheet's "Skip pages..." box; null for a task without one.
    void createImportedPages(int interval, const QCheckBox *skip);
    // Runs the file or folder chooser owned by the wizard.
    QString choose(int kind, const QString &title, const QString &filter,
                   const QString &suffix = {});

    TImportHost m_host;
    QStackedWidget *m_sheets;
    QWidget *m_tsStart, *m_tsIEdir, *m_tsMozFile, *m_tsTavrelFile, *m_tsSelPages, *m_tsProcessing,
            *m_tsBrowser;
    QRadioButton *m_rbExp, *m_rbImp, *m_rbIE, *m_rbMoz, *m_rbBrowser;
    QLineEdit *m_edFavDir, *m_edMozFile, *m_edTVFile;
    QPushButton *m_btnFavBrow, *m_btnMozBrow, *m_btnTVbrow;
    TIntervalGroup *m_gbFavInterval, *m_gbMozInterval, *m_gbBrowserInterval;
    QGroupBox *m_gbImpOpt, *m_gbAutoBackup;
    QRadioButton *m_rbAppend, *m_rbOverwrite;
    QCheckBox *m_cbImpSkip, *m_cbMozSkip, *m_cbBrowserSkip;
    QLabel *m_lblAutoBackup;
    QLabel *m_lblSecretsNote; // how protected sign-in values travel
    QListWidget *m_lbProfiles;
    TImportRowsModel *m_rows;
    QTreeView *m_lvPages;
    QPushButton *m_btnSelAll, *m_btnSelNone;
    QLabel *m_lblProcessing;
    QPushButton *m_btnPrevious, *m_btnNext, *m_btnCancel;
    QList<TBrowserProfile> m_profiles;
    bool m_formShown = false;
    TFolderReader m_readFolder;
    std::unique_ptr<QThread> m_walk; // reading a folder of shortcuts
    std::shared_ptr<TImportCancel> m_reading; // a bookmarks file or a profile under way
    QWidget *m_readingFrom = nullptr;
    Task m_task = Task::None; // the task of the sheets after the start sheet
};
