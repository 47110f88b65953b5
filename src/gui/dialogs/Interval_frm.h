#pragma once

#include "dialogs/KeyDialog.h"

#include <QList>
#include <QPointer>

class QLineEdit;
class QPushButton;
class TCheckWindowBox;
class TIntervalGroup;
class TWebPage;

// Sets one check interval for several pages at once. While it is open its pages are
// Editing, so no check of them starts.
class TIntervalFrm : public TKeyDialog
{
    Q_OBJECT
public:
    TIntervalFrm(const QList<TWebPage *> &pages, bool alwaysOnTop, QWidget *parent = nullptr);
    ~TIntervalFrm() override;

    TIntervalGroup *gbInterval() const { return m_gbInterval; }
    TCheckWindowBox *gbCheckWindow() const { return m_gbCheckWindow; }
    QLineEdit *edTags() const { return m_edTags; }
    // The tags line was edited: OK gave every page its tags.
    bool TagsEdited() const;
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }

    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    void done(int result) override; // FormClose, however it closes
    void CancelKey() override;
    bool OkKey() override;
    QString KeyHelpTopic() const override;

private:
    // A page deleted while the dialog is open drops out of this list by itself.
    QList<QPointer<TWebPage>> m_pages;
    TIntervalGroup *m_gbInterval;
    TCheckWindowBox *m_gbCheckWindow;
    QLineEdit *m_edTags;
    QPushButton *m_btnOK;
    QPushButton *m_btnCancel;
};
