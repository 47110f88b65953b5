#pragma once

#include "dialogs/KeyDialog.h"

#include <QString>
#include <QTimer>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TContentText;
class TEditSession;

// "Specify content to check": the page's source with the start text, the compared region
// and the stop text in colour, where the user chooses the two texts.
//
// The add/modify dialog makes one per operation, with the operation's session: set the texts
// (SetStartText, SetStopText), exec(), and on Accepted read StartText() and StopText(). The
// loaded text stays between showings; it is emptied when the session's content is cleared
// (TEditSession::ClearContent: a new address, a new test download, the end of the operation).
class TContentFrm : public TKeyDialog
{
    Q_OBJECT
public:
    // The session must outlive the dialog.
    explicit TContentFrm(TEditSession &session, QWidget *parent = nullptr);
    ~TContentFrm() override;

    void SetStartText(const QString &text);
    void SetStopText(const QString &text);
    QString StartText() const;
    QString StopText() const;
    // Whether the text control holds a document.
    bool Loaded() const { return bool(m_content); }
    // Makes the window top-most exactly when the AlwaysOnTop preference is set.
    void setVisible(bool visible) override;

    // The typed-length limit of the three edits; longer texts may still be set or taken
    // from a selection.
    static constexpr int MaxTyped = 1024;

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    // FormKeyPress: true when consumed. `target` is the control the key goes to.
    bool HandleKey(QKeyEvent *event, const QObject *target) override;
    QString KeyHelpTopic() const override;
    void reject() override; // Escape and the close box: btnCancelClick

private:
    void buildWindow();
    void buildRegionGroups();
    void buildWebPage();
    void buildFindPanel();
    void buildButtons();
    void layOut();
    void connectControls();
    void InitTimer();
    void ClearText();
    void ColourRegion();
    void ShowStatus(const QString &text, bool error);
    void ShowOutcome();
    void LoadDocument(const QByteArray &document);
    void DownloadDone();

    void rbBeginningClick();
    void rbEndClick();
    void edStartChange();
    void edStopChange();
    void WebPageSelectionChange();
    void btnGoStartClick();
    void btnCopyStartClick();
    void btnGoStopClick();
    void btnCopyStopClick();
    void btnDownloadClick();
    void btnShowFindClick();
    void edFindChange();
    void btnFindClick();
    void btnOKClick();
    void btnCancelClick();

    TEditSession &m_session;
    std::unique_ptr<TContentText> m_content; // set while a document is loaded
    bool m_downloading = false;
    QTimer m_init;

    QGroupBox *m_gbStart = nullptr;
    QRadioButton *m_rbBeginning = nullptr;
    QRadioButton *m_rbStartText = nullptr;
    QLineEdit *m_edStart = nullptr;
    QPushButton *m_btnGoStart = nullptr;
    QPushButton *m_btnCopyStart = nullptr;
    QGroupBox *m_gbStop = nullptr;
    QRadioButton *m_rbEnd = nullptr;
    QRadioButton *m_rbStopText = nullptr;
    QLineEdit *m_edStop = nullptr;
    QPushButton *m_btnGoStop = nullptr;
    QPushButton *m_btnCopyStop = nullptr;
    QPlainTextEdit *m_WebPage = nullptr;
    QWidget *m_plFind = nullptr;
    QGroupBox *m_gbFind = nullptr;
    QLineEdit *m_edFind = nullptr;
    QPushButton *m_btnFind = nullptr;
    QPushButton *m_btnDownload = nullptr;
    QPushButton *m_btnShowFind = nullptr;
    QLabel *m_lblStatus = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};
