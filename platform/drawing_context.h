#pragma once
// Pixel access by window-system names over the brush's image view, used by the canvas and by
// the brush's tests; must never include Qt or any other toolkit header, so that the brush
// tests build without a toolkit.
//
// Colours cross this interface as Colour values 0x00BBGGRR (red in the lowest byte) in a
// signed 32-bit integer, the order the brush arithmetic is written for.

#include "brush/pixel_view.h"

#include <cstdint>

namespace platform {

// The image view as the window system's handle. A type of this namespace rather than an alias
// of the brush's view, so that a call GetPixel(hdc, ...) finds the functions below by
// argument-dependent lookup.
struct DrawingContext : brush::PixelView {};

// The handle the brush receives; passed by value, like the window system's handle.
using HDC = DrawingContext;

// Colour value 0x00BBGGRR of pixel (x, y); -1 (all bits set) for any position outside the
// image, which the brush reads as black.
inline std::int32_t GetPixel(const HDC& hdc, std::int32_t x, std::int32_t y)
{
    if (!hdc.contains(x, y))
        return -1;
    const std::uint32_t p = hdc.bits[y * hdc.stride + x];
    return static_cast<std::int32_t>(((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16));
}

// Stores Colour value `colour` (0x00BBGGRR; the top byte is ignored) at (x, y) as an opaque
// pixel. Outside the image it does nothing and reports nothing.
inline void SetPixelV(const HDC& hdc, std::int32_t x, std::int32_t y, std::int32_t colour)
{
    if (!hdc.contains(x, y))
        return;
    const auto c = static_cast<std::uint32_t>(colour);
    hdc.bits[y * hdc.stride + x] =
        0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace platform
