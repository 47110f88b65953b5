/*
 * Routes every font choice through one process-wide chooser kept in a function-local static. When
 * no chooser is installed, the desktop's font dialog answers instead.
 */
#include "desktop/FontChooser.h"

#include <QFontDialog>

namespace {
TFontChooser &Chooser()
{
    static TFontChooser chooser;
    return chooser;
}
} // namespace

TFontChooser SetFontChooser(TFontChooser chooser)
{
    // Installs the new chooser and hands back the old one, so that a test can put it back
    // afterwards.
    return std::exchange(Chooser(), std::move(chooser));
}

std::optional<QFont> ChooseFont(QWidget *owner, const QFont &initial)
{
    if (Chooser())
        return Chooser()(owner, initial);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, owner);
    if (!ok)
        return std::nullopt;
    return font;
}
