#pragma once

#include "dialogs/KeyDialog.h"
#include "filter/FilterRules.h"
#include "filter/Pipeline.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class TEditSession;

// What the filters window needs of the add/modify dialog: the start and stop texts stay that
// dialog's own, shown here and changed through its content window.
struct TFiltersHost
{
    std::function<QString()> StartText;
    std::function<QString()> StopText;
    // Opens the content window; the texts are read again when it returns.
    std::function<void()> EditRegionTexts;
};

// The filter rules of one page, in the order the check applies them, beside a live preview of
// the page's current content after them. The document is the operation's one download (the
// session's), shared with the content window. The preview runs on a worker thread, a little
// after the last change, so that typing never waits for it; a result that a later change made
// stale is dropped.
//
// The add/modify dialog makes one per operation: SetRules, exec(), and on Accepted read
// Rules(). Nothing is stored in the page here.
class TFiltersFrm : public TKeyDialog
{
    Q_OBJECT
public:
    // The session must outlive the window.
    TFiltersFrm(TEditSession &session, TFiltersHost host, QWidget *parent = nullptr);
    ~TFiltersFrm() override;

    void SetRules(const TFilterRules &rules);
    TFilterRules Rules() const;

    // Previews `document` (as the response with `charset` gave it) instead of the session's.
    void ShowDocument(const QByteArray &document, const QString &charset);
    bool HasDocument() const { return m_hasDocument; }
    // A preview is still being worked out for the rules as they stand.
    bool PreviewPending() const { return m_pending; }
    // The lines the preview shows and which of them are ignored, as last shown.
    const TFiltered &Preview() const { return m_shown; }

    void setVisible(bool visible) override;
    void done(int result) override;

    // The wait after a change before the preview is worked out again.
    static constexpr int PreviewDelay = 30; // milliseconds

Q_SIGNALS:
    // The preview shows the rules as they stand (or why it cannot).
    void PreviewShown();

protected:
    void showEvent(QShowEvent *event) override;
    bool OkKey() override;
    QString KeyHelpTopic() const override;

private:
    struct TJobs;

    QWidget *buildRules();
    QWidget *buildRegion(QWidget *parent);
    QWidget *buildIgnore(QWidget *parent);
    QWidget *buildAlert(QWidget *parent);
    QWidget *buildPreview();
    void connectControls();

    void RulesChanged();
    void ShowRefusals();
    void ShowRegionTexts();
    void UpdateEnabled();
    void StartPreview();
    void ShowResult(int generation, const TFiltered &result);
    void ShowPreviewStatus(const QString &text, bool error);
    void TakeSessionDocument();
    void btnDownloadClick();
    void DownloadDone();
    void btnAddIgnoreClick();
    void btnRemoveIgnoreClick();
    void btnRegionTextsClick();
    void btnOKClick();

    TEditSession &m_session;
    TFiltersHost m_host;
    TFilterRules m_original; // as set: kept whole when nothing was changed
    QByteArray m_document;
    QString m_charset;
    bool m_hasDocument = false;
    bool m_downloading = false;
    bool m_pending = false;
    bool m_filling = false; // the controls are being set, not changed by the user
    TFiltered m_shown;
    QTimer m_delay;
    QTimer m_init;
    std::shared_ptr<TJobs> m_jobs;

    QButtonGroup *m_region = nullptr;
    QRadioButton *m_rbStartStop = nullptr;
    QRadioButton *m_rbCss = nullptr;
    QRadioButton *m_rbXPath = nullptr;
    QRadioButton *m_rbJq = nullptr;
    QLabel *m_lblRegionTexts = nullptr;
    QPushButton *m_btnRegionTexts = nullptr;
    QLineEdit *m_edExpression = nullptr;
    QLabel *m_lblExpressionError = nullptr;
    QLineEdit *m_edRemove = nullptr;
    QLabel *m_lblRemoveError = nullptr;
    QRadioButton *m_rbSource = nullptr;
    QRadioButton *m_rbText = nullptr;
    QListWidget *m_lbIgnore = nullptr;
    QPushButton *m_btnAddIgnore = nullptr;
    QPushButton *m_btnRemoveIgnore = nullptr;
    QLabel *m_lblIgnoreError = nullptr;
    QCheckBox *m_cbIgnoreNumbers = nullptr;
    QCheckBox *m_cbSortLines = nullptr;
    QRadioButton *m_rbAlertAny = nullptr;
    QRadioButton *m_rbAlertAdded = nullptr;
    QRadioButton *m_rbAlertContains = nullptr;
    QLineEdit *m_edAlertText = nullptr;
    QLabel *m_lblAlertError = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_lblPreviewStatus = nullptr;
    QLabel *m_lblChecksum = nullptr;
    QPlainTextEdit *m_rePreview = nullptr;
    QPushButton *m_btnDownload = nullptr;
    QPushButton *m_btnHelp = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};
