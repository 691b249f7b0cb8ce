#pragma once
// Test canvases for the brush: an image inside a frame of guard pixels, ways to run a stroke
// step by either path, and an image comparison that names the first differing pixel.
//
// The image is a window into a larger buffer (stride = width + 2 * Margin), so a step that
// mixes up width and stride, or reads or writes past an edge, meets the guard: reading it
// gives a bright colour instead of the black an outside pixel must count as, and writing it
// shows in guardIntact().

#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"
#include "platform/drawing_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace brush_test {

// 0xAARRGGBB words, as the canvas image holds them.
inline constexpr std::uint32_t Black = 0xFF000000u;
inline std::uint32_t argb(int r, int g, int b)
{
    return Black | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}
inline int redOf(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFFu); }
inline int greenOf(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFFu); }
inline int blueOf(std::uint32_t p) { return static_cast<int>(p & 0xFFu); }

inline std::string describePixel(std::uint32_t p)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X (r %d, g %d, b %d)", static_cast<unsigned>(p),
                  redOf(p), greenOf(p), blueOf(p));
    return text;
}

class TestCanvas {
public:
    static constexpr int Margin = 3;
    // Not opaque, so no stroke step can produce it, and bright, so that reading it as a canvas
    // pixel instead of as black changes the blend.
    static constexpr std::uint32_t Guard = 0x5AE0D0C0u;

    TestCanvas(int width, int height, std::uint32_t colour = Black)
        : m_width(width), m_height(height), m_stride(width + 2 * Margin),
          m_buffer(static_cast<std::size_t>(m_stride) * (height + 2 * Margin), Guard)
    {
        fill(colour);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    platform::HDC hdc()
    {
        return {m_buffer.data() + Margin * m_stride + Margin, m_width, m_height, m_stride};
    }

    std::uint32_t pixel(int x, int y) const { return m_buffer[index(x, y)]; }
    void setPixel(int x, int y, std::uint32_t p) { m_buffer[index(x, y)] = p; }

    void fill(std::uint32_t p)
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                setPixel(x, y, p);
    }
    void fillRandom(std::mt19937& rng)
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                setPixel(x, y, Black | (rng() & 0xFFFFFFu));
    }

    // Every guard pixel still holds Guard; names the first one that does not, in image
    // coordinates (so it lies outside the image).
    testing::AssertionResult guardIntact() const
    {
        for (int y = -Margin; y < m_height + Margin; ++y)
            for (int x = -Margin; x < m_width + Margin; ++x)
                if (!contains(x, y) && pixel(x, y) != Guard)
                    return testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") outside the " << m_width << "x"
                           << m_height << " image was written: " << describePixel(pixel(x, y));
        return testing::AssertionSuccess();
    }

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y + Margin) * m_stride + (x + Margin);
    }

    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<std::uint32_t> m_buffer;
};

// Same size, same pixels, both guards intact; otherwise the first differing pixel in row
// order with both colours.
inline testing::AssertionResult sameImage(const TestCanvas& expected, const TestCanvas& actual)
{
    if (expected.width() != actual.width() || expected.height() != actual.height())
        return testing::AssertionFailure() << "sizes differ: " << expected.width() << "x"
                                           << expected.height() << " vs " << actual.width()
                                           << "x" << actual.height();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != actual.pixel(x, y))
                return testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): expected "
                       << describePixel(expected.pixel(x, y)) << ", got "
                       << describePixel(actual.pixel(x, y));
    if (auto r = expected.guardIntact(); !r)
        return r;
    return actual.guardIntact();
}

// The two implementations of the step, so that a test can run on both.
enum class Path { PerPixel, Batched };

inline const char* pathName(Path p) { return p == Path::PerPixel ? "PerPixel" : "Batched"; }
inline void PrintTo(Path p, std::ostream* os) { *os << pathName(p); }

inline void stroke(Path path, TestCanvas& canvas, float x, float y, std::int32_t radius,
                   std::int32_t passes, std::int16_t weight)
{
    platform::HDC hdc = canvas.hdc();
    if (path == Path::PerPixel)
        brush::softenStrokePerPixel(hdc, x, y, radius, passes, weight);
    else
        Module1::SoftenStroke(hdc, x, y, radius, passes, weight);
}

}  // namespace brush_test
