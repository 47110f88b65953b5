#pragma once

#include "dialogs/KeyDialog.h"

#include <QHash>
#include <QPointer>

class QFrame;
class QLabel;
class QPushButton;
class TPrefs;
class TWebPage;

// Everything the program knows about one page, read-only. Resizable in width only; the
// width is kept in PropWidth when it closes.
class TPropFrm : public TKeyDialog
{
    Q_OBJECT
public:
    explicit TPropFrm(TPrefs &prefs, QWidget *parent = nullptr);

    // Designed client height at 96 dots per inch; the width comes from PropWidth.
    static constexpr int DesignedHeight = 403;
    static constexpr int MinimumWidth = 307; // pixels, whatever the screen's density

    // Fills the caption, the icon and the value labels from the page at `now`.
    void Fill(const TWebPage &page, qint64 now);
    // A value label by its name ("lblStatus", "lblCountdown", ...).
    QLabel *Value(const QString &name) const { return m_values.value(name); }
    QPushButton *btnOK() const { return m_btnOK; }

    int exec() override;
    void done(int result) override; // FormClose: remembers the width

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    QString KeyHelpTopic() const override;

private:
    QFrame *buildValues();

    TPrefs &m_prefs;
    QHash<QString, QLabel *> m_values;
    QPushButton *m_btnOK;
    bool m_placed = false;
};

// Shows the page's properties modally over `mainWindow`; returns when the window closes. While
// it is shown, `slot` (when given) holds it, so that the program's exit can close it.
void ShowProperties(TWebPage *page, TPrefs &prefs, QWidget *mainWindow,
                    QPointer<QDialog> *slot = nullptr);
