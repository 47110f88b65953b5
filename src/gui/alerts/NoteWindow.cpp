/*
 * Turns a widget into a pop-up note by setting its window attributes, cursor and a palette taken
 * from tool tips.
 */
#include "alerts/NoteWindow.h"

#include <QPalette>
#include <QToolTip>
#include <QWidget>

void MakeNoteWindow(QWidget &note)
{
    note.setWindowTitle(QStringLiteral("Popup"));
    note.setAttribute(Qt::WA_ShowWithoutActivating);
    note.setAttribute(Qt::WA_QuitOnClose, false);
    note.setFocusPolicy(Qt::NoFocus);
    note.setCursor(Qt::PointingHandCursor);

    // Window and WindowText take the tool-tip colours, so background and text match.
    QPalette colours = QToolTip::palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    note.setPalette(colours);
}
