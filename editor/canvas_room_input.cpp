#include "editor/canvas_room_input.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWidget>

namespace editor {

CanvasRoomInput::CanvasRoomInput(QWidget* window, QWidget* canvas)
    : QObject(window), m_window(window), m_canvas(canvas)
{
    window->installEventFilter(this);
}

bool CanvasRoomInput::inMargin(QPointF position) const
{
    // Half-open as widgets' rectangles are: a position at x = right + 0.5 is beside the canvas.
    const QRectF room(m_room);
    const QRectF canvas(m_canvas->geometry());
    return room.contains(position) && !canvas.contains(position);
}

bool CanvasRoomInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || !m_canvas->isVisible())
        return false;
    if (event->type() == QEvent::Wheel) {
        auto* const wheel = static_cast<QWheelEvent*>(event);
        if (!inMargin(wheel->position()))
            return false;
        QWheelEvent passed(m_canvas->mapFrom(m_window, wheel->position()),
                           wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                           wheel->buttons(), wheel->modifiers(), wheel->phase(),
                           wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(m_canvas, &passed);
        wheel->setAccepted(passed.isAccepted());
        return passed.isAccepted();
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* const gesture = static_cast<QNativeGestureEvent*>(event);
        if (!inMargin(gesture->position()))
            return false;
        const QPointF at = m_canvas->mapFrom(m_window, gesture->position());
        QNativeGestureEvent passed(gesture->gestureType(), gesture->pointingDevice(),
                                   gesture->fingerCount(), at, at, gesture->globalPosition(),
                                   gesture->value(), gesture->delta());
        QCoreApplication::sendEvent(m_canvas, &passed);
        gesture->setAccepted(passed.isAccepted());
        return passed.isAccepted();
    }
    return false;
}

}  // namespace editor
