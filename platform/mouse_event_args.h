#pragma once
// Translation between Qt mouse events and the arguments the editor's mouse handlers take. Used
// by the picture box and the form, which raise the handlers' events, and by the replayer, which
// turns a script's button bits back into Qt buttons. The handlers themselves see only the plain
// integers and floats of MouseEventArgs, never a Qt type.

#include <QMouseEvent>

#include <cstdint>

namespace platform {

// Button bits of a mouse handler.
inline constexpr std::int16_t LeftButton = 1;
inline constexpr std::int16_t RightButton = 2;
inline constexpr std::int16_t MiddleButton = 4;

// Shift bits of a mouse handler.
inline constexpr std::int16_t ShiftMask = 1;
inline constexpr std::int16_t CtrlMask = 2;
inline constexpr std::int16_t AltMask = 4;

// Handler bits of Qt's buttons and modifiers; buttons and modifiers without a bit are dropped.
std::int16_t buttonBits(Qt::MouseButtons buttons);
std::int16_t shiftBits(Qt::KeyboardModifiers modifiers);

// Qt's buttons for handler button bits; other bits are ignored.
Qt::MouseButtons qtButtons(std::int16_t bits);
// Qt's button for exactly one button bit; Qt::NoButton for anything else.
Qt::MouseButton qtButton(std::int16_t bit);

// The four arguments: Button (for a move the buttons held, for a press or release the button
// pressed or released), Shift, and the position in the receiving control's pixels, unrounded,
// relative to `origin` (the control's drawing-area corner in widget coordinates).
struct MouseEventArgs {
    std::int16_t Button = 0;
    std::int16_t Shift = 0;
    float X = 0;
    float Y = 0;
};

MouseEventArgs mouseEventArgs(const QMouseEvent& event, QPointF origin = {});

}  // namespace platform
