#pragma once
// Private to brush/: the vectorised soften step, for a pointer whose rounded block
// coordinates are contiguous (neither coordinate on an exact half pixel), so that block (i, j)
// is the 2x2 square whose lower right pixel is (px + i, py + j). Available where SSE2 is
// (every x86-64) and the lanes are built; elsewhere the general path does all.

#include "brush/pixel_view.h"
#include "brush/soften_lanes.h"
#include "brush/stroke_rings.h"

#include <cstdint>
#include <vector>

namespace brush::detail {

#if defined(LUMBRISCA_SOFTEN_LANES)
#define LUMBRISCA_SOFTEN_WAVEFRONT 1

// The step for the rounded pointer (px, py) on checked arguments, `rings` non-empty. Same
// pixels as brush::softenStrokePerPixel; returns the bounding rectangle of the canvas pixels
// it wrote, empty when it wrote none.
PixelRect softenWavefront(const PixelView& view, std::int32_t px, std::int32_t py,
                          std::int32_t radius, const std::vector<Ring>& rings,
                          std::int16_t weight);
#endif

}  // namespace brush::detail
