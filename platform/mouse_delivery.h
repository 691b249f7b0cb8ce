#pragma once
// Mouse events made by the program itself and delivered through Qt's event system, as the
// window system's input would arrive but with the exact float position (no rounding to whole
// pixels). Used by the replayer and the widget tests; the editor only receives events.

#include <QEvent>
#include <QPointF>

class QWidget;

namespace platform {

// Builds a QMouseEvent at `position` (in `target`'s coordinates, kept fractional) and delivers
// it at once with QCoreApplication::sendEvent. `button` is the button that changed (Qt::NoButton
// for a move), `buttons` the buttons held after the event, as Qt reports them.
void sendMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The same event, queued with QCoreApplication::postEvent for the event loop to deliver.
void postMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace platform
