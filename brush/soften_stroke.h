#pragma once
// One step of the soften brush at one pointer position.
//
// For every integer offset (i, j) of the disk i*i + j*j <= R*R, taken in `passes` growing
// rings (ring c has radius round((R / passes) * c)), each ring column by column from the
// left (i ascending) and each column from the top (j ascending), skipping offsets an earlier
// ring of the same call already did, the 2x2 block ending at pixel (x + i, y + j) is replaced
// by a weighted blend of its own four pixels. Block positions, always read and written in
// this order:
//   k = 0 (x+i,   y+j)    lower right, the offset's own pixel
//   k = 1 (x+i,   y+j-1)  upper right
//   k = 2 (x+i-1, y+j-1)  upper left
//   k = 3 (x+i-1, y+j)    lower left
// Each coordinate is the sum computed in double and rounded half to even. Per channel a
// position becomes (W * own + sum of the other three) / (W + 3), rounded half to even. All
// four reads of a block come before its writes, and every block sees the writes of the
// blocks before it, so within one step a pixel may be blended up to four times.
// Pixels outside the image take part as black; writes to them are dropped.
//
// Coordinates are canvas pixels (origin top-left, y down) as single-precision floats; they
// need not be whole. `passes` below 1 does nothing. Nothing is kept between calls: a second
// call at the same place softens the disk again.
//
// Accepted arguments (anything else throws std::invalid_argument naming the argument, its
// value and the allowed range, before a single pixel is touched):
//   x, y     finite, and x - radius - 1 and x + radius (y likewise) within 32-bit integers
//   radius   0..MaxRadius, the largest brush the size slider gives
//   passes   -32768..32767 (the ring counter is 16 bits wide)
//   weight   0..32767

#include "brush/pixel_view.h"

#include <cstdint>

namespace brush {

// A ring of radius d holds the offsets with i*i + j*j <= d*d, the square taken in 32 bits at
// every radius (a 16-bit square would wrap from d = 182 and leave such a ring empty).
inline constexpr std::int32_t MaxRadius = 250;
inline constexpr std::int32_t MinPasses = -32768;
inline constexpr std::int32_t MaxPasses = 32767;

// Throws std::invalid_argument unless the arguments are in the ranges listed above.
void checkStrokeArguments(float x, float y, std::int32_t radius, std::int32_t passes,
                          std::int16_t weight);

}  // namespace brush

namespace Module1 {

// The step on the image behind `hdc`, batched: it works on a copy of the pixels it can reach,
// with the same result as the pixel-by-pixel order above down to the last pixel. Returns the
// part of the image it may have changed (empty when it changed nothing), so that a view can
// repaint just that.
brush::PixelRect SoftenStroke(const brush::PixelView& hdc, float x, float y, std::int32_t radius,
                              std::int32_t passes, std::int16_t weight);

}  // namespace Module1
