#pragma once
// Pixel access by window-system names, used by brush/ and the canvas; must never include Qt
// or any other toolkit header, so that brush/ stays toolkit-free.
//
// A DrawingContext addresses a 32-bit image owned by someone else (the canvas keeps it as a
// QImage::Format_RGB32): one 0xAARRGGBB word per pixel, rows `stride` words apart, origin at
// the top-left pixel, x to the right, y downwards. The context copies nothing; it stays valid
// only while the owner keeps the image alive and unresized.
//
// Colours cross this interface as Colour values 0x00BBGGRR (red in the lowest byte) in a
// signed 32-bit integer, the order the brush arithmetic is written for.

#include <cstddef>
#include <cstdint>

namespace platform {

struct DrawingContext {
    std::uint32_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;  // words from one row to the next

    bool contains(std::int32_t x, std::int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
};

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
