/*
 * Sends every file and font choice through a replaceable function kept in a function-local static.
 * While that function is empty, which is the start state and the state after setting an empty one,
 * Qt's modal dialogs run with `parent` as their owner.
 */
#include "desktop/Choosers.h"

#include <QFileDialog>
#include <QFontDialog>

namespace {

TFileChooser &fileChooser()
{
    static TFileChooser chooser;
    return chooser;
}

TFontChooser &fontChooser()
{
    static TFontChooser chooser;
    return chooser;
}

std::optional<QString> desktopFileChooser(QWidget *parent, const TFileRequest &request)
{
    QFileDialog dialog(parent, request.Title);
    // Save accepts a name that does not exist yet, while Open requires an existing file.
    const bool save = request.FileMode == TFileRequest::Mode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(request.Filter);
    if (!request.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.DefaultSuffix);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
    // Cancelling, or accepting with nothing selected, gives nothing; otherwise only the first
    // selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QFont> desktopFontChooser(QWidget *parent, const QFont &initial)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return font;
}

} // namespace

TFileChooser SetFileChooser(TFileChooser chooser)
{
    // The previous chooser is returned so that a test can put it back.
    return std::exchange(fileChooser(), std::move(chooser));
}

TFontChooser SetFontChooser(TFontChooser chooser)
{
    return std::exchange(fontChooser(), std::move(chooser));
}

std::optional<QString> ChooseFile(QWidget *parent, const TFileRequest &request)
{
    if (fileChooser())
        return fileChooser()(parent, request);
    return desktopFileChooser(parent, request);
}

std::optional<QFont> ChooseFont(QWidget *parent, const QFont &initial)
{
    if (fontChooser())
        return fontChooser()(parent, initial);
    return desktopFontChooser(parent, initial);
}
