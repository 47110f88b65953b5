/*
 * Keeps windows inside the usable area of their screen. FitIntoWorkArea clamps a rectangle's size
 * between a minimum and the area, then shifts it inside. FitToWorkArea applies this to a window's
 * outer rectangle, including a margin where there is room for it. Window frames often become known
 * only after the window is shown, so TFrameWatcher refits whenever the frame margins change.
 * BoundedToWorkArea limits a wanted client size in the same way.
 */
#include "desktop/FitScreen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

QRect FitIntoWorkArea(QRect bounds, const QRect &area, const QSize &minimum)
{
    if (area.isEmpty())
        return bounds;
    // The upper bound never drops below the minimum, so a minimum larger than the area wins. With
    // an area 1000 wide and a minimum of 300, a width of 1200 becomes 1000.
    bounds.setWidth(qBound(minimum.width(), bounds.width(), qMax(minimum.width(), area.width())));
    bounds.setHeight(
            qBound(minimum.height(), bounds.height(), qMax(minimum.height(), area.height())));
    // The left and top edges are checked last, so a rectangle wider than the area keeps its left
    // edge visible. With an area from 0 to 999, a rectangle at 800 that is 400 wide moves to 600.
    if (bounds.right() > area.right())
        bounds.moveRight(area.right());
    if (bounds.bottom() > area.bottom())
        bounds.moveBottom(area.bottom());
    if (bounds.left() < area.left())
        bounds.moveLeft(area.left());
    if (bounds.top() < area.top())
        bounds.moveTop(area.top());
    return bounds;
}

QRect WorkArea(const QWidget *widget)
{
    const QScreen *screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen, the result is an empty rectangle and the callers change nothing.
    return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameMargins(const QWidget *window)
{
    // The window system's answer is fresher than the widget's, which it learns only from a
    // later move.
    if (const QWindow *handle = window->windowHandle(); handle && window->isVisible())
        return handle->frameMargins();
    // Before it has a window handle, the widget's own frame and inner rectangles are compared.
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

void FitToWorkArea(QWidget *window, int margin)
{
    // Maximised and full-screen windows are left alone.
    if (!window || window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QRect area = WorkArea(window);
    if (area.isEmpty())
        return;
    const QMargins frame = FrameMargins(window);
    const QMargins inner(margin, margin, margin, margin);
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect bounds = window->geometry() + frame;
    // The margin only where the window leaves room for it.
    if (bounds.width() + 2 * margin <= area.width()
        && bounds.height() + 2 * margin <= area.height())
        area -= inner;
    // The minimum and the rectangle both include the frame, which is taken off again to give the
    // inner geometry.
    const QRect fitted = FitIntoWorkArea(bounds, area, window->minimumSize() + frameSize) - frame;
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

namespace {

class TFrameWatcher : public QObject
{
public:
    explicit TFrameWatcher(QWidget *window)
        : QObject(window)
        , m_window(window)
        , m_frame(FrameMargins(window))
    {
        setObjectName(QStringLiteral("FrameWatcher"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The frame comes with no event of the widget's own: its window is exposed again.
        if (watched == m_window && event->type() == QEvent::Show && m_window->windowHandle()
            && m_handle != m_window->windowHandle()) {
            m_handle = m_window->windowHandle();
            m_handle->installEventFilter(this);
        }
        const bool handleEvent = watched == m_handle && m_handle
                && (event->type() == QEvent::Expose || event->type() == QEvent::Move
                    || event->type() == QEvent::Resize);
        if (m_window
            && (handleEvent
                || (watched == m_window
                    && (event->type() == QEvent::Move || event->type() == QEvent::Resize
                        || event->type() == QEvent::Show)))
            && m_window->isVisible()) {
            const QMargins frame = FrameMargins(m_window);
            // The window is refitted only when the margins differ from the last ones seen, so a
            // plain move by the user does not pull it back.
            if (frame != m_frame) {
                m_frame = frame;
                FitToWorkArea(m_window);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    QMargins m_frame;
};

} // namespace

void KeepFittedWhenFramed(QWidget *window)
{
    const QString name = QStringLiteral("FrameWatcher");
    // The object name allows one watcher per window, and the watcher is the window's child, so it
    // goes with it.
    if (window && !window->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        new TFrameWatcher(window);
}

QSize BoundedToWorkArea(const QWidget *window, QSize wanted, int margin)
{
    const QRect area = WorkArea(window);
    if (area.isEmpty())
        return wanted;
    QMargins frame = FrameMargins(window);
    // Before the frame is known, a framed window is assumed to have a title bar of the style's
    // height.
    if (frame.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
        frame.setTop(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    const QSize room(area.width() - frame.left() - frame.right() - 2 * margin,
                     area.height() - frame.top() - frame.bottom() - 2 * margin);
    // The minimum size wins over the room.
    return wanted.boundedTo(room).expandedTo(window->minimumSize());
}

QSize TFitScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    // The hint asks for the whole contents plus the border on both sides.
    const int frame = 2 * frameWidth();
    return widget()->sizeHint() + QSize(frame, frame);
}
