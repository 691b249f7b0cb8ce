#include "platform/mouse_delivery.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

namespace platform {

namespace {

std::unique_ptr<QMouseEvent> makeMouse(QWidget* target, QEvent::Type type, QPointF position,
                                       Qt::MouseButton button, Qt::MouseButtons buttons,
                                       Qt::KeyboardModifiers modifiers)
{
    const QPointF scene = target->mapTo(target->window(), position);
    const QPointF global = target->mapToGlobal(position);
    return std::make_unique<QMouseEvent>(type, position, scene, global, button, buttons,
                                         modifiers);
}

}  // namespace

void sendMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    const auto event = makeMouse(target, type, position, button, buttons, modifiers);
    QCoreApplication::sendEvent(target, event.get());
}

void postMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // The event queue takes ownership.
    QCoreApplication::postEvent(target,
                                makeMouse(target, type, position, button, buttons, modifiers)
                                    .release());
}

}  // namespace platform
