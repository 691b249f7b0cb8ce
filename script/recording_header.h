#pragma once
// The comment lines a recording starts with: which program recorded it, the canvas it was
// played into and the picture the session started from, so that a replay can tell a script
// that cannot give the recorded pixels (another canvas, another picture) from one that can.
// Plain C++, no Qt. The script reader skips these lines like any comment; readHeader reads
// them back.
//
//   # lumbrisca 0.3: a recorded session
//   # canvas: 453 x 315 pixels
//   # picture: the built-in sample, 555 x 480 pixels
//   # picture: 4000 x 3000 pixels, "photo.jpg"
//   # view: zoom 1/4, offset 0 0
//   # replay: lumbrisca-replay ... THIS_FILE
//
// (one of the two picture lines; the view line only for a picture of the user's own, the
// zoom as a script's zoom line writes it and the offset in view pixels, as its pan line: the
// script's own zoom and pan lines right after the header set them; the reader gives the zoom,
// which the canvas line's size is at). Sizes are width x height in pixels. A picture's name is
// quoted; in it a backslash and a double quote are escaped with a backslash, and bytes below
// 0x20 and 0x7f are written as \xNN, so that any file name stays on its line.

#include "document/zoom.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct RecordingHeader {
    std::string program;  // the recording program's name
    std::string version;
    PixelSize canvas;     // the canvas the session's positions are on
    // The picture the session started from: empty for the built-in sample, else its file's
    // name as the recording gives it (record/recorded_path.h).
    std::string picture;
    PixelSize pictureSize;
    // The view the session started at: its zoom as a script writes it ("1/4"), empty for no
    // view line (the sample), and its offset in view pixels.
    std::string zoom = {};
    int offsetX = 0;
    int offsetY = 0;
};

// The header's lines, without line ends.
std::vector<std::string> headerLines(const RecordingHeader& header);

// What a script's header says. A script without a header (its first line is not a
// recording's first line) says nothing, and neither does a header without a canvas or
// picture line.
struct HeaderFacts {
    std::optional<PixelSize> canvas;
    bool pictureGiven = false;  // a picture line was read
    std::string picture;        // empty: the built-in sample
    // The picture's size; none for the sample's line of older recordings, which did not give it.
    std::optional<PixelSize> pictureSize;
    // The zoom of the view line, the canvas's size being the one the window gave the picture
    // at it; none without a view line (the sample, older recordings).
    std::optional<document::Zoom> zoom;
};

struct HeaderError {
    int line = 0;         // 1-based
    std::string message;  // without the line number
};

// Reads the header at the start of `text`: the comment lines from the first one up to the
// first line that is not a comment. A header line with a label this reader knows ("canvas:",
// "picture:", "view:") that does not read is an error, so that a mangled header is not played as if it
// promised nothing.
std::optional<HeaderError> readHeader(std::string_view text, HeaderFacts& facts);

// "453 × 315" (a multiplication sign, as every message a user reads has it).
std::string describe(PixelSize size);

}  // namespace script
