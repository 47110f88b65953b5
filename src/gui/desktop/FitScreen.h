#pragma once

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>

class QWidget;

// Window bounds fitted into a work area: no larger than it (nor smaller than `minimum`),
// then moved inside it; when still too large, its top-left corner stays inside, so that a
// title bar can always be reached. An empty area leaves them as they are.
QRect FitIntoWorkArea(QRect bounds, const QRect &area, const QSize &minimum);

// The work area of the screen a widget lies on (the primary screen's when it has none).
QRect WorkArea(const QWidget *widget);

// The frame that the window system draws around a top-level: title bar and borders. Empty
// until the window has been framed.
QMargins FrameMargins(const QWidget *window);

// Shrinks and moves a top-level so that its frame, title bar included, lies in the work area
// of its screen, `margin` pixels inside where there is room. A maximised or full-screen
// window is left alone.
void FitToWorkArea(QWidget *window, int margin = 0);

// The window system frames a window after it is shown, and only then is its title bar's
// height known: fits `window` into the work area again whenever its frame changes.
void KeepFittedWhenFramed(QWidget *window);

// The size a window may open at: `wanted`, but no larger than the work area leaves for its
// inside once its frame is counted (before it has one, a title bar of the style's height),
// and never below its minimum size.
QSize BoundedToWorkArea(const QWidget *window, QSize wanted, int margin = 0);

// A scroll area that asks for the whole of its content, so that a window opens large enough
// for it where the screen has room, and scrolls only where it has not.
class TFitScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override;
};
