#pragma once
// The image the brush works on, and the rectangles it reports.
//
// A PixelView addresses a 32-bit image owned by someone else (the canvas keeps it as a
// QImage::Format_RGB32): one 0xAARRGGBB word per pixel, rows `stride` words apart, origin at
// the top-left pixel, x to the right, y downwards. The view copies nothing; it stays valid
// only while the owner keeps the image alive and unresized.

#include <cstddef>
#include <cstdint>

namespace brush {

struct PixelView {
    std::uint32_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;  // words from one row to the next

    bool contains(std::int32_t x, std::int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
};

// A rectangle of canvas pixels: left and top inclusive, width and height may be 0 (empty).
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(std::int32_t x, std::int32_t y) const
    {
        return x >= left && y >= top && x - left < width && y - top < height;
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace brush
