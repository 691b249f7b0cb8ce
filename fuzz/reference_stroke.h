#pragma once
// The pixel-by-pixel soften step, compiled apart from the fuzz targets without coverage
// tracing: it is the yardstick, not what is being explored, and tracing its every comparison
// took most of the fuzzer's time. It keeps AddressSanitizer and UBSan.

#include "platform/drawing_context.h"

#include <cstdint>

namespace fuzz {

// brush::softenStrokePerPixel on `hdc`; throws what it throws.
void referenceStroke(platform::HDC hdc, float x, float y, std::int32_t radius,
                     std::int32_t passes, std::int16_t weight);

}  // namespace fuzz
