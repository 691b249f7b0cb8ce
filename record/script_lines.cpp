#include "record/script_lines.h"

#include "document/zoom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace record {

namespace {

char* put(char* at, char* end, std::string_view text)
{
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(end - at));
    std::memcpy(at, text.data(), n);
    return at + n;
}

// The plain std::to_chars overloads: shortest round-trip form, never locale-dependent.
template <class Number>
char* putNumber(char* at, char* end, Number value)
{
    if (at < end)
        *at++ = ' ';
    const std::to_chars_result r = std::to_chars(at, end, value);
    return r.ec == std::errc() ? r.ptr : at;
}

// A position as putNumber writes it. The whole positions a mouse gives at a scale of 1 are
// written as integers, which is the same text (below 10000 the fixed form is the shorter) for
// a fraction of the cost of the float's shortest form, most of a recorded line's.
char* putPosition(char* at, char* end, float value)
{
    constexpr float WrittenWhole = 10000;
    if (value > -WrittenWhole && value < WrittenWhole &&
        value == static_cast<float>(static_cast<int>(value)) &&
        !(value == 0 && std::signbit(value)))
        return putNumber(at, end, static_cast<int>(value));
    return putNumber(at, end, value);
}

}  // namespace

std::string_view formatLine(const script::ScriptEvent& event, LineBuffer& buffer)
{
    char* const begin = buffer.data();
    char* const end = begin + buffer.size() - 1;
    char* at = put(begin, end, script::eventWord(event.kind));
    switch (event.kind) {
    case script::EventKind::Size:
    case script::EventKind::Strength:
        at = putNumber(at, end, event.value);
        break;
    case script::EventKind::Down:
    case script::EventKind::Move:
    case script::EventKind::Up:
        at = putNumber(at, end, event.value);
        [[fallthrough]];
    case script::EventKind::FormMove:
        at = putPosition(at, end, event.x);
        at = putPosition(at, end, event.y);
        break;
    case script::EventKind::Pan:
        at = putNumber(at, end, static_cast<std::int32_t>(event.x));
        at = putNumber(at, end, static_cast<std::int32_t>(event.y));
        break;
    case script::EventKind::Open:
        if (at < end)
            *at++ = ' ';
        at = put(at, end, event.path);
        break;
    case script::EventKind::Zoom:
        if (at < end)
            *at++ = ' ';
        at = put(at, end, document::zoomText({event.value, event.den}));
        break;
    case script::EventKind::Resize:
    case script::EventKind::Undo:
    case script::EventKind::Redo:
        break;
    }
    return {begin, static_cast<std::size_t>(at - begin)};
}

std::optional<std::string> openLine(std::string_view path)
{
    if (path.empty() || path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return std::nullopt;
    std::string line(script::eventWord(script::EventKind::Open));
    line += ' ';
    line += path;
    line += '\n';
    return line;
}

}  // namespace record
