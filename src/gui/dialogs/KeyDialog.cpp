/*
 * Maps key presses to the four dialog actions and dispatches them. DialogKey classifies a key and
 * HandleKey runs the matching virtual. The filter that RouteChildKeys installs on the children,
 * together with keyPressEvent for the dialog itself, makes the dialog see a key whichever widget
 * holds the focus.
 */
#include "dialogs/KeyDialog.h"

#include "desktop/Help_frm.h"

#include <QKeyEvent>

TDialogKey DialogKey(const QKeyEvent *event)
{
    // Keypad and Shift are masked out, so Shift+Esc is still Cancel and keypad Enter is OK, while
    // Ctrl+Return becomes Other.
    const Qt::KeyboardModifiers modifiers =
            event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier)
        return TDialogKey::Other;
    switch (event->key()) {
    case Qt::Key_Escape:
        return TDialogKey::Cancel;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TDialogKey::Ok;
    case Qt::Key_F1:
        return TDialogKey::Help;
    default:
        return TDialogKey::Other;
    }
}

bool TKeyDialog::HandleKey(QKeyEvent *event, const QObject *)
{
    switch (DialogKey(event)) {
    case TDialogKey::Cancel:
        CancelKey();
        return true;
    case TDialogKey::Ok:
        return OkKey();
    case TDialogKey::Help: {
        const QString topic = KeyHelpTopic();
        // An empty topic returns false, so F1 carries on to the control or to QDialog.
        if (topic.isEmpty())
            return false;
        ShowHelp(topic, this);
        return true;
    }
    case TDialogKey::Other:
        break;
    }
    return false;
}

void TKeyDialog::CancelKey()
{
    reject();
}

void TKeyDialog::RouteChildKeys()
{
    // Only children that exist at this call are covered; a widget created later gets its keys
    // without passing through HandleKey.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool TKeyDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A key HandleKey takes is swallowed here, before the focused control sees it.
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event), watched))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TKeyDialog::keyPressEvent(QKeyEvent *event)
{
    if (!HandleKey(event, this))
        QDialog::keyPressEvent(event);
}
