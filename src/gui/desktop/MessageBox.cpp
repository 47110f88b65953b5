/*
 * Installs a handler that shows each program message in a modal QMessageBox over the active
 * window. The handler maps the message's icon and button set to Qt's standard ones, and maps the
 * button pressed back to a MsgResult.
 */
#include "desktop/MessageBox.h"

#include "platform/Messages.h"

#include <QApplication>
#include <QMessageBox>

void InstallMessageBoxHandler()
{
    SetMessageHandler([](const TMessage &message) {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(message.Title);
        box.setText(message.Text);
        switch (message.Icon) {
        // No icon is set, so the box keeps QMessageBox's default of none.
        case MsgIcon::None:
            break;
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        switch (message.Buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MsgButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        }
        // The flag is set before exec shows the box, so it takes effect from the first showing.
        if (message.TopMost)
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // exec blocks until the box closes. Any result other than Ok, Yes or No, Cancel included,
        // is reported as Cancel.
        switch (box.exec()) {
        case QMessageBox::Ok:
            return MsgResult::Ok;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        default:
            return MsgResult::Cancel;
        }
    });
}
