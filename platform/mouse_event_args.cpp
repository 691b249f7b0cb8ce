#include "platform/mouse_event_args.h"

namespace platform {

std::int16_t buttonBits(Qt::MouseButtons buttons)
{
    std::int16_t bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= LeftButton;
    if (buttons & Qt::RightButton)
        bits |= RightButton;
    if (buttons & Qt::MiddleButton)
        bits |= MiddleButton;
    return bits;
}

std::int16_t shiftBits(Qt::KeyboardModifiers modifiers)
{
    std::int16_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        bits |= CtrlMask;
    if (modifiers & Qt::AltModifier)
        bits |= AltMask;
    return bits;
}

Qt::MouseButtons qtButtons(std::int16_t bits)
{
    Qt::MouseButtons buttons;
    for (const std::int16_t bit : {LeftButton, RightButton, MiddleButton})
        if (bits & bit)
            buttons |= qtButton(bit);
    return buttons;
}

Qt::MouseButton qtButton(std::int16_t bit)
{
    switch (bit) {
    case LeftButton: return Qt::LeftButton;
    case RightButton: return Qt::RightButton;
    case MiddleButton: return Qt::MiddleButton;
    default: return Qt::NoButton;
    }
}

MouseEventArgs mouseEventArgs(const QMouseEvent& event, QPointF origin)
{
    MouseEventArgs args;
    // A move reports what is held; a press or release the one button that changed.
    args.Button = buttonBits(event.type() == QEvent::MouseMove ? event.buttons()
                                                                : Qt::MouseButtons(event.button()));
    args.Shift = shiftBits(event.modifiers());
    const QPointF p = event.position() - origin;
    args.X = static_cast<float>(p.x());
    args.Y = static_cast<float>(p.y());
    return args;
}

}  // namespace platform
