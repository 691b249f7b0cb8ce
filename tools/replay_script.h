#pragma once
// The replayer's script language and its parser. Plain C++, no Qt.
//
// One event a line, words separated by spaces or tabs; blank lines and lines whose first
// non-blank character is '#' are skipped (a '#' later in a line is not a comment):
//   size V          set HScroll1 (brush size) to V
//   strength S      set HScroll2 (brush strength) to S
//   down B X Y      press button B on the canvas at (X, Y); B is 1 left, 2 right or 4 middle
//   move B X Y      move over the canvas to (X, Y) with the buttons B held (bit set, 0..7)
//   up B X Y        release button B on the canvas at (X, Y)
//   formmove X Y    move over the window's own surface to window position (X, Y)
// V, S and B are whole decimal numbers. X and Y are decimal numbers (sign, fraction and
// exponent allowed, e.g. -3, 12.75, 1e2) in canvas pixels for down/move/up and in window
// pixels for formmove; they may lie outside the canvas and are never rounded: the value kept
// is the nearest single-precision float, which is what the handlers receive.

#include "brush/brush_settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

enum class EventKind { Size, Strength, Down, Move, Up, FormMove };

struct ScriptEvent {
    EventKind kind = EventKind::Move;
    int line = 0;   // 1-based line of the script it was read from
    int value = 0;  // V for size, S for strength, B for down/move/up; 0 for formmove
    float x = 0;    // unused by size and strength
    float y = 0;
};

// Inclusive range of a slider's values.
struct ValueRange {
    int min = 0;
    int max = 0;
    bool contains(int v) const { return v >= min && v <= max; }
};

// What `size` and `strength` may set: the sliders' ranges. The defaults are the ranges Form1
// gives its sliders; the program passes the ranges read from the real window.
struct ScriptLimits {
    ValueRange size{brush::MinSize, brush::MaxSize};
    ValueRange strength{brush::MinStrength, brush::MaxStrength};
};

struct ScriptError {
    int line = 0;         // 1-based line of the first bad line
    std::string message;  // what is wrong with it, without the line number
};

// Either the events of a whole script, in order, or the first error (then `events` is empty).
struct ParsedScript {
    std::vector<ScriptEvent> events;
    std::optional<ScriptError> error;

    bool ok() const { return !error.has_value(); }
};

// Parses a whole script. Lines end with "\n" or "\r\n"; a last line needs no line end. An
// empty script (or one of only blank and comment lines) is valid and has no events.
ParsedScript parseScript(std::string_view text, const ScriptLimits& limits = {});

// The script word of an event kind ("size", "down", "formmove", ...).
std::string_view eventWord(EventKind kind);

}  // namespace replay
