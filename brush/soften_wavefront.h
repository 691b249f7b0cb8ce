#pragma once
// Private to brush/: the vectorised soften step, for a pointer whose rounded block
// coordinates are contiguous (neither coordinate on an exact half pixel), so that block (i, j)
// is the 2x2 square whose lower right pixel is (px + i, py + j). Available where SSE2 is
// (every x86-64); elsewhere the general path does all.

#include "brush/soften_stroke.h"
#include "brush/stroke_rings.h"

#include <cstdint>
#include <vector>

namespace brush::detail {

#if defined(__SSE2__)
#define LUMBRISCA_SOFTEN_WAVEFRONT 1

// The step for the rounded pointer (px, py) on checked arguments, `rings` non-empty. Same
// pixels as Module1::softenStrokePerPixel; returns the bounding rectangle of the canvas pixels
// it wrote, empty when it wrote none.
PixelRect softenWavefront(const platform::HDC& hdc, std::int32_t px, std::int32_t py,
                          std::int32_t radius, const std::vector<Ring>& rings,
                          std::int16_t weight);
#endif

}  // namespace brush::detail
