#pragma once

class QWidget;

// Makes a window one of the program's pop-up notes: the user's window keeps the keyboard,
// closing the note never ends the program (even while the main window is hidden in the tray),
// a click anywhere on it acts, and it wears the colours of a tool tip.
void MakeNoteWindow(QWidget &note);
