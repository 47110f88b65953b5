#pragma once

#include <QDialog>

class QKeyEvent;

// The keys every dialog of ours answers the same way, whichever control has the focus.
enum class TDialogKey { Other, Cancel, Ok, Help };

// Esc is Cancel, Return and Enter (keypad too) are OK, F1 is Help; Shift does not matter,
// Ctrl, Alt or Meta make it another key.
TDialogKey DialogKey(const QKeyEvent *event);

// A dialog that sees the keys before its controls do: a key goes to HandleKey first, and on to
// the control or the dialog only when HandleKey leaves it.
class TKeyDialog : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    // Routes the keys of every child control through HandleKey; call once the controls exist.
    void RouteChildKeys();
    // True when the key was handled. `target` is the control that has it (or the dialog).
    // By default Cancel is CancelKey, OK is OkKey and Help shows KeyHelpTopic; other keys go on.
    virtual bool HandleKey(QKeyEvent *event, const QObject *target);
    // Closes the dialog with reject().
    virtual void CancelKey();
    // True when the dialog took the key; by default none does.
    virtual bool OkKey() { return false; }
    // The help topic that F1 shows; none (the key goes on) when empty.
    virtual QString KeyHelpTopic() const { return {}; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
