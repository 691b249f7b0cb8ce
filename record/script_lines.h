#pragma once
// Turns what happened in the window into the lines of a lumbrisca-replay script
// (script/session_script.h), without their writing.
//
// Positions are written in the shortest form that reads back as the same float
// (std::to_chars), so the replayer feeds the handlers the very numbers they got.

#include "script/session_script.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace record {

// Room for the longest line and its line end: "formmove" and two floats in their longest
// shortest form take 40 bytes.
using LineBuffer = std::array<char, 64>;

// The script line of `event` (no line end), in `buffer`, whose last byte it leaves free for one.
// An open line's path may be longer than any buffer: it is written whole by openLine, and here
// only as much of it as fits.
std::string_view formatLine(const script::ScriptEvent& event, LineBuffer& buffer);

// The script line of an open of `path` (the file name's bytes), with its line end; nothing
// when the path cannot be written on one line (it holds a line end or a NUL).
std::optional<std::string> openLine(std::string_view path);

}  // namespace record
