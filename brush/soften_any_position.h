#pragma once
// Private to brush/: the general path of the soften step, for any pointer position, also one
// on an exact half pixel, where ties to even make neighbouring offsets share or skip a pixel
// column (or row).

#include "brush/pixel_view.h"
#include "brush/stroke_rings.h"

#include <cstdint>
#include <vector>

namespace brush::detail {

// The step at pointer (x, y) on checked arguments, `rings` non-empty. Same pixels as
// brush::softenStrokePerPixel; returns the bounding rectangle of the canvas pixels it wrote,
// empty when it wrote none.
PixelRect softenAnyPosition(const PixelView& view, float x, float y, std::int32_t radius,
                            const std::vector<Ring>& rings, std::int16_t weight);

}  // namespace brush::detail
