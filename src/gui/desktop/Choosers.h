#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Every file and font chooser of the program goes through these functions, so that tests
// can answer them as they answer message boxes.
struct TFileRequest
{
    enum class Mode { Open, Save };
    Mode FileMode = Mode::Open;
    QString Title;
    QString Filter; // Qt's form: "Text documents (*.txt);;All files (*)"
    QString FileName; // preset
    QString DefaultSuffix; // added to a typed name without one (save)
};

// The chosen file's name, or nothing when the chooser was cancelled.
using TFileChooser = std::function<std::optional<QString>(QWidget *parent, const TFileRequest &)>;
using TFontChooser = std::function<std::optional<QFont>(QWidget *parent, const QFont &initial)>;

// Replace the choosers (tests); each returns the previous one. An empty function restores
// the desktop's chooser.
TFileChooser SetFileChooser(TFileChooser chooser);
TFontChooser SetFontChooser(TFontChooser chooser);

// The chooser is owned by `parent`, so that it stays above it even when `parent` is kept on
// top of other windows.
std::optional<QString> ChooseFile(QWidget *parent, const TFileRequest &request);
std::optional<QFont> ChooseFont(QWidget *parent, const QFont &initial);
