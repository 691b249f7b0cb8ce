#pragma once
// A drawing context for the per-pixel step that forwards to a real image and records every
// GetPixel and SetPixelV call, so that a test can see the order and number of pixel
// operations, and turn them back into the offsets the step processed.

#include "platform/drawing_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace brush_test {

struct PixelCall {
    enum Kind { Get, Set } kind = Get;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t colour = 0;  // Colour value read or written
};

struct RecordingDrawingContext {
    platform::HDC target;
    std::vector<PixelCall> calls;
};

// Found by argument-dependent lookup from brush::softenStrokePerPixel.
inline std::int32_t GetPixel(RecordingDrawingContext& dc, std::int32_t x, std::int32_t y)
{
    const std::int32_t c = platform::GetPixel(dc.target, x, y);
    dc.calls.push_back({PixelCall::Get, x, y, c});
    return c;
}

inline void SetPixelV(RecordingDrawingContext& dc, std::int32_t x, std::int32_t y,
                      std::int32_t colour)
{
    dc.calls.push_back({PixelCall::Set, x, y, colour});
    platform::SetPixelV(dc.target, x, y, colour);
}

struct Offset {
    std::int32_t i = 0;
    std::int32_t j = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
    friend auto operator<=>(const Offset&, const Offset&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Offset& o)
    {
        return os << "(" << o.i << ", " << o.j << ")";
    }
};

// Checks that the calls come in blocks of four reads then four writes, at the block positions
// k = 0..3 of one offset in that order for a pointer at whole pixel (x, y), and collects the
// offsets in processing order.
inline testing::AssertionResult decodeOffsets(const std::vector<PixelCall>& calls,
                                              std::int32_t x, std::int32_t y,
                                              std::vector<Offset>& offsets)
{
    offsets.clear();
    if (calls.size() % 8 != 0)
        return testing::AssertionFailure()
               << calls.size() << " pixel calls, not a whole number of 4-read 4-write blocks";
    for (std::size_t b = 0; b < calls.size(); b += 8) {
        const Offset o{calls[b].x - x, calls[b].y - y};
        const std::array<std::array<std::int32_t, 2>, 4> expected{{{x + o.i, y + o.j},
                                                                   {x + o.i, y + o.j - 1},
                                                                   {x + o.i - 1, y + o.j - 1},
                                                                   {x + o.i - 1, y + o.j}}};
        for (int n = 0; n < 8; ++n) {
            const PixelCall& c = calls[b + n];
            const int k = n % 4;
            const auto kind = n < 4 ? PixelCall::Get : PixelCall::Set;
            if (c.kind != kind || c.x != expected[k][0] || c.y != expected[k][1])
                return testing::AssertionFailure()
                       << "call " << b + n << " (block of offset " << o << ", k = " << k
                       << "): expected " << (kind == PixelCall::Get ? "GetPixel" : "SetPixelV")
                       << " at (" << expected[k][0] << ", " << expected[k][1] << "), got "
                       << (c.kind == PixelCall::Get ? "GetPixel" : "SetPixelV") << " at ("
                       << c.x << ", " << c.y << ")";
        }
        offsets.push_back(o);
    }
    return testing::AssertionSuccess();
}

}  // namespace brush_test
