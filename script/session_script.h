#pragma once
// The replayer's script language and its parser. Plain C++, no Qt.
//
// One event a line, words separated by spaces or tabs; blank lines and lines whose first
// non-blank character is '#' are skipped (a '#' later in a line is not a comment). The events
// are the rows of ScriptGrammar below, which the usage text is made from too.
// V, S and B are whole decimal numbers. X and Y are decimal numbers (sign, fraction and
// exponent allowed, e.g. -3, 12.75, 1e2) in canvas pixels for down/move/up and in window
// pixels for formmove; they may lie outside the canvas and are never rounded: the value kept
// is the nearest single-precision float, which is what the handlers receive (0 or a denormal
// for a number too small for a float; a number too large for one is an error).
// NUL bytes after the last line end, up to the end of the text, end the script: they are what
// a recording cut short by a crash leaves past its last line (the recorder reserves its file
// ahead). A NUL anywhere else is an error, a text of NULs alone included (no line end).
// pan takes whole numbers of view pixels (picture pixels at 100 %, picture pixels x the zoom
// otherwise), 0 or more. zoom takes a level of the zoom ladder (document/zoom.h) as N/D or N.
// open takes the rest of its line, after the one blank that follows the word, as the
// picture's path, byte for byte (a "\r" before the line end excepted): a path may hold
// blanks, but no line end and no NUL.

#include "brush/brush_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

enum class EventKind {
    Size, Strength, Down, Move, Up, FormMove, Resize, Undo, Redo, Pan, Open, Zoom
};

// One line of the script language.
struct EventSyntax {
    EventKind kind;
    std::string_view word;     // the line's first word
    std::string_view fields;   // the values after it, space separated
    std::string_view meaning;  // for the usage text
};

inline constexpr std::array<EventSyntax, 12> ScriptGrammar{{
    {EventKind::Size, "size", "V", "set the brush size slider to V"},
    {EventKind::Strength, "strength", "S", "set the strength slider to S"},
    {EventKind::Down, "down", "B X Y",
     "press button B (1 left, 2 right, 4 middle, 0 other) at X, Y on the canvas"},
    {EventKind::Move, "move", "B X Y", "move to X, Y on the canvas with the buttons B (0..7) held"},
    {EventKind::Up, "up", "B X Y", "release button B (as for down) at X, Y on the canvas"},
    {EventKind::FormMove, "formmove", "X Y",
     "move over the window, off the sliders and the canvas, to X, Y in it"},
    {EventKind::Resize, "resize", "",
     "resize a shown brush outline to the brush size, about its centre, as [ and ] do"},
    {EventKind::Undo, "undo", "", "take back the last stroke, as Ctrl+Z does"},
    {EventKind::Redo, "redo", "", "put back the last stroke taken back, as Ctrl+Shift+Z does"},
    {EventKind::Pan, "pan", "X Y",
     "move the view so that the canvas's top-left pixel shows view pixel X, Y (the picture "
     "pixel at 100 %)"},
    {EventKind::Open, "open", "PATH",
     "open the picture at PATH (the rest of the line) in place of the one shown, at 100 %"},
    {EventKind::Zoom, "zoom", "Z",
     "show the picture at zoom Z (1/32 .. 32, e.g. 1/4, 2/3, 1, 3/2, 4) about the canvas's centre"},
}};

// The largest view offset a pan may give, on either axis: a picture side at the largest zoom,
// as any larger one leaves nothing to show.
inline constexpr std::int32_t MaxPanOffset = 16384 * 32;

// The grammar as indented lines, one an event, each ending in a line end: "  size V   set ...".
std::string grammarText();

// The most a script may hold. Far more than a recorded hour of motions at 1000 events a
// second (3.6 million lines); the cap is there so that an endless input (a pipe that never
// closes, /dev/zero) is refused instead of exhausting memory.
inline constexpr std::size_t MaxScriptLines = 20'000'000;
inline constexpr std::size_t MaxScriptBytes = std::size_t{512} << 20;

struct ScriptEvent {
    EventKind kind = EventKind::Move;
    int line = 0;   // 1-based line of the script it was read from
    int value = 0;  // V for size, S for strength, B for down/move/up, N of zoom N/D; else 0
    float x = 0;    // unused by size and strength; for pan the whole X
    float y = 0;
    std::string path = {};  // for open
    int den = 1;            // for zoom, the zoom being value / den
};

// Inclusive range of a slider's values.
struct ValueRange {
    int min = 0;
    int max = 0;
    bool contains(int v) const { return v >= min && v <= max; }
};

// What `size` and `strength` may set: the sliders' ranges. The defaults are the widest ranges
// Form1 gives its sliders (the size slider's with a picture of the user's own); the program
// passes the ranges read from the real window.
struct ScriptLimits {
    ValueRange size{brush::MinSize, brush::MaxPictureSize};
    ValueRange strength{brush::MinStrength, brush::MaxStrength};
    std::size_t maxLines = MaxScriptLines;  // lines past this are an error, whatever they hold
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
// empty script (or one of only blank and comment lines) is valid and has no events. A word
// echoed in a message has its bytes outside printable ASCII written as \xNN and is cut to a
// readable length, so the message stays one readable line whatever the script holds.
ParsedScript parseScript(std::string_view text, const ScriptLimits& limits = {});

// The script word of an event kind ("size", "down", "formmove", ...).
std::string_view eventWord(EventKind kind);

}  // namespace script
