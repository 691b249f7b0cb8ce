#include "fuzz/reference_stroke.h"

#include "brush/soften_stroke_per_pixel.h"

namespace fuzz {

void referenceStroke(platform::HDC hdc, float x, float y, std::int32_t radius,
                     std::int32_t passes, std::int16_t weight)
{
    brush::softenStrokePerPixel(hdc, x, y, radius, passes, weight);
}

}  // namespace fuzz
