#pragma once

#include "dialogs/KeyDialog.h"

#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// Where the find window goes beside the main window `owner` (frame rectangles) within the
// work area `work`: below, right, left, above, or centred on it, in this order of
// preference; then kept 8 pixels inside the work area.
QPoint FindFrmPosition(const QRect &owner, const QRect &work, const QSize &size);

// The small modeless window that finds the next page by part of its description or
// address and selects it in the main list. It deletes itself when it closes.
class TFindFrm : public TKeyDialog
{
    Q_OBJECT
public:
    static constexpr int MaxFindText = 80;

    // `lvURLs` is the main list; `owner` the main window, which outlives this window.
    TFindFrm(QListView *lvURLs, bool alwaysOnTop, QWidget *owner);
    ~TFindFrm() override;

    QLineEdit *edFindText() const { return m_edFindText; }
    QPushButton *btnFind() const { return m_btnFind; }
    QPushButton *btnClose() const { return m_btnClose; }
    QLabel *lblStatus() const { return m_lblStatus; }

    void edFindTextChange();
    void btnFindClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override; // placed beside the main window
    void CancelKey() override;
    bool OkKey() override;

private:
    void place();

    QListView *m_lvURLs;
    QLineEdit *m_edFindText;
    QPushButton *m_btnFind;
    QPushButton *m_btnClose;
    QLabel *m_lblStatus;
    bool m_placed = false;
};
