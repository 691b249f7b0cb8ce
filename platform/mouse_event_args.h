#pragma once
// Translation of Qt mouse events into the arguments the editor's mouse handlers take. Used by
// the picture box and Form1; Qt types stay on this side.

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

std::int16_t buttonBits(Qt::MouseButtons buttons);
std::int16_t shiftBits(Qt::KeyboardModifiers modifiers);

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
