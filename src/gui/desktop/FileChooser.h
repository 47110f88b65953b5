#pragma once

#include <QString>
#include <functional>

class QWidget;

// What a file or folder chooser is asked. The filter is in Qt's form
// ("Bookmark files (*bookmark*.htm*);;All files (*)").
struct TFileChoice
{
    enum Kind { Open, Save, Folder };
    Kind Type = Open;
    QString Title;
    QString Filter;
    QString DefaultSuffix; // Save: added when the name has none
    QString FileName; // Open, Save: the file the chooser starts on, if any
};

// Returns the chosen path, or an empty text when the user cancelled.
using TFileChooser = std::function<QString(QWidget *owner, const TFileChoice &choice)>;

// Every chooser of the program goes through ChooseFile; tests install their own answers.
// Returns the previous chooser (none: the desktop's dialogs).
TFileChooser SetFileChooser(TFileChooser chooser);
QString ChooseFile(QWidget *owner, const TFileChoice &choice);
