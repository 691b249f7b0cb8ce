// The replayer's script parser on arbitrary bytes. The input is handed over as the exact
// bytes libFuzzer allocated, with no terminating NUL, so AddressSanitizer stops any read past
// the end. A fault aborts with what was wrong:
//   - a refused script has no events and one error: a line of the script (1-based), a
//     one-line message; the lines before it parse on their own, and that line alone is
//     refused with the same message;
//   - an accepted script's events are in line order, each within its line's grammar (slider
//     values within the limits, buttons as the language allows, finite positions, whole pan
//     offsets within range, open paths of one line without a NUL), and each line alone
//     parses to that same event.
// Per-input time is bounded by running with -timeout; the inputs grow to -max_len.

#include "script/session_script.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "fuzz_replay_script: %s\n", what.c_str());
    std::abort();
}

// The lines as the parser numbers them: split at '\n', with no line after a final '\n'.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool sameEvent(const script::ScriptEvent& a, const script::ScriptEvent& b)
{
    // Bitwise for the positions: -0 and 0 are different spellings the parser must keep.
    return a.kind == b.kind && a.value == b.value && std::signbit(a.x) == std::signbit(b.x) &&
           std::signbit(a.y) == std::signbit(b.y) && a.x == b.x && a.y == b.y &&
           a.path == b.path;
}

void checkEvent(const script::ScriptEvent& e, const script::ScriptLimits& limits)
{
    const std::string where = "event of line " + std::to_string(e.line);
    switch (e.kind) {
    case script::EventKind::Size:
        if (!limits.size.contains(e.value))
            fault(where + ": size " + std::to_string(e.value) + " outside the slider's range");
        return;
    case script::EventKind::Strength:
        if (!limits.strength.contains(e.value))
            fault(where + ": strength " + std::to_string(e.value) + " outside the range");
        return;
    case script::EventKind::Down:
    case script::EventKind::Up:
        // 0 is a button with no bit of its own (back, forward, ...).
        if (e.value != 0 && e.value != 1 && e.value != 2 && e.value != 4)
            fault(where + ": button " + std::to_string(e.value));
        break;
    case script::EventKind::Move:
        if (e.value < 0 || e.value > 7)
            fault(where + ": buttons " + std::to_string(e.value));
        break;
    case script::EventKind::FormMove:
    case script::EventKind::Resize:
    case script::EventKind::Undo:
    case script::EventKind::Redo:
        break;
    case script::EventKind::Pan:
        for (const float v : {e.x, e.y})
            if (!(v >= 0 && v <= script::MaxPanOffset) || v != std::floor(v) || std::signbit(v))
                fault(where + ": pan offset " + std::to_string(v));
        break;
    case script::EventKind::Zoom:
        if (e.value <= 0 || e.den <= 0 || e.value > 32 || e.den > 32)
            fault(where + ": zoom " + std::to_string(e.value) + "/" + std::to_string(e.den));
        break;
    case script::EventKind::Open:
        if (e.path.empty() || e.path.find_first_of(std::string_view("\n\0", 2)) != std::string::npos)
            fault(where + ": open path empty or holding a line end or NUL");
        break;
    default:
        fault(where + ": unknown kind " + std::to_string(static_cast<int>(e.kind)));
    }
    if (!std::isfinite(e.x) || !std::isfinite(e.y))
        fault(where + ": position not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const script::ScriptLimits limits;
    const script::ParsedScript parsed = script::parseScript(text, limits);
    const std::vector<std::string_view> lines = linesOf(text);

    if (!parsed.ok()) {
        const script::ScriptError& error = *parsed.error;
        if (!parsed.events.empty())
            fault("a refused script kept " + std::to_string(parsed.events.size()) + " events");
        if (error.line < 1 || static_cast<std::size_t>(error.line) > lines.size())
            fault("error names line " + std::to_string(error.line) + " of a script of " +
                  std::to_string(lines.size()) + " lines");
        if (error.message.empty() || error.message.find('\n') != std::string::npos)
            fault("error message is empty or more than one line: \"" + error.message + "\"");
        const std::string_view bad = lines[error.line - 1];
        const std::size_t before = static_cast<std::size_t>(bad.data() - text.data());
        if (const script::ParsedScript head = script::parseScript(text.substr(0, before), limits);
            !head.ok())
            fault("line " + std::to_string(error.line) + " was blamed, but line " +
                  std::to_string(head.error->line) + " before it is refused on its own");
        const script::ParsedScript alone = script::parseScript(bad, limits);
        if (alone.ok() || alone.error->message != error.message)
            fault("line " + std::to_string(error.line) + " alone gives \"" +
                  (alone.ok() ? std::string("no error") : alone.error->message) +
                  "\", in the script \"" + error.message + "\"");
        return 0;
    }

    int previousLine = 0;
    for (const script::ScriptEvent& e : parsed.events) {
        if (e.line <= previousLine || static_cast<std::size_t>(e.line) > lines.size())
            fault("event of line " + std::to_string(e.line) + " after line " +
                  std::to_string(previousLine) + " in a script of " +
                  std::to_string(lines.size()) + " lines");
        previousLine = e.line;
        checkEvent(e, limits);
        const script::ParsedScript alone = script::parseScript(lines[e.line - 1], limits);
        if (!alone.ok() || alone.events.size() != 1 || !sameEvent(alone.events.front(), e))
            fault("line " + std::to_string(e.line) + " alone does not give the same event");
    }
    return 0;
}
