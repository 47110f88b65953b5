#pragma once

#include <QFont>
#include <functional>
#include <optional>

class QWidget;

// Every font chooser of the program goes through ChooseFont; tests install their own answers.
using TFontChooser = std::function<std::optional<QFont>(QWidget *owner, const QFont &initial)>;

// Returns the previous chooser (none: the desktop's font dialog).
TFontChooser SetFontChooser(TFontChooser chooser);
// The chosen font, or nothing when the user cancelled. The chooser is owned by `owner`, so
// that it stays above it even when `owner` is kept on top of other windows.
std::optional<QFont> ChooseFont(QWidget *owner, const QFont &initial);
