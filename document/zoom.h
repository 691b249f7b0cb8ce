#pragma once
// The view's zoom: an exact ratio of screen pixels to picture pixels, and the ladder of levels
// the keys and the wheel step through. Used by the document (which keeps the zoom with the view
// offset), the canvas (which draws at it) and the script (which names it "1/4", "3/2", "1").
// Plain C++, no Qt.
//
// A zoom of num/den shows den x den picture pixels in num x num screen pixels: 1/4 is 25 %,
// 3/2 is 150 %. Both are positive; a zoom is kept in lowest terms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace document {

struct Zoom {
    std::int32_t num = 1;
    std::int32_t den = 1;

    bool operator==(const Zoom&) const = default;
    bool isOne() const { return num == den; }
    double factor() const { return static_cast<double>(num) / den; }
    // Below 100 %: a screen pixel covers more than one picture pixel.
    bool minifies() const { return num < den; }
};

// From 1/32 to 32 through 100 %, smallest first.
inline constexpr std::array<Zoom, 21> ZoomLadder{{
    {1, 32}, {1, 24}, {1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {1, 1},
    {3, 2}, {2, 1}, {3, 1}, {4, 1}, {6, 1}, {8, 1}, {12, 1}, {16, 1}, {24, 1}, {32, 1},
}};

// The next level above (`steps` > 0) or below (< 0) `zoom` on the ladder, the ends kept; a
// zoom between two levels steps to the nearer one in that direction.
Zoom steppedZoom(Zoom zoom, int steps);

// Whether `zoom` is one of the ladder's levels.
bool onLadder(Zoom zoom);

// The largest level of at most 100 % at which a picture of `picture` pixels fits in a view of
// `view` pixels (each a width and a height); 1/32 when none does.
Zoom fitZoom(std::int32_t pictureWidth, std::int32_t pictureHeight, std::int32_t viewWidth,
             std::int32_t viewHeight);

// "1/4", "3/2", "1" (a whole zoom without its denominator).
std::string zoomText(Zoom zoom);
// Reads what zoomText writes ("N" or "N/D", whole decimal numbers); only the ladder's levels
// are taken (a fraction not in lowest terms, as "2/8", names the level it equals).
std::optional<Zoom> parseZoom(std::string_view text);

// The zoom as the caption shows it, in percent: whole where it is (25, 150), else to one
// decimal, half up (1/3 is "33.3", 1/24 is "4.2", 1/16 is "6.3").
std::string zoomPercentText(Zoom zoom);

// Picture pixels 0 .. length shown at `zoom`: the screen pixels they reach, rounded up.
std::int64_t zoomedLength(std::int64_t length, Zoom zoom);

}  // namespace document
