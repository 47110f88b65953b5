/*
 * Sends every file and folder choice through one replaceable function, falling back to a Qt dialog
 * while none is set. Cancelling gives an empty text, and a chosen path uses the platform's
 * separators.
 */
#include "desktop/FileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace {
TFileChooser &Chooser()
{
    static TFileChooser chooser;
    return chooser;
}

QString DesktopChooser(QWidget *owner, const TFileChoice &choice)
{
    // The dialog starts in the process's current folder.
    QFileDialog dialog(owner, choice.Title, QDir::currentPath(), choice.Filter);
    switch (choice.Type) {
    case TFileChoice::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case TFileChoice::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(choice.DefaultSuffix);
        break;
    case TFileChoice::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    // A preset file name is ignored when a folder is chosen.
    if (!choice.FileName.isEmpty() && choice.Type != TFileChoice::Folder)
        dialog.selectFile(choice.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}
} // namespace

TFileChooser SetFileChooser(TFileChooser chooser)
{
    // The current chooser is moved out before the new one takes its place, and then returned.
    TFileChooser previous = std::move(Chooser());
    Chooser() = std::move(chooser);
    return previous;
}

QString ChooseFile(QWidget *owner, const TFileChoice &choice)
{
    return Chooser() ? Chooser()(owner, choice) : DesktopChooser(owner, choice);
}
