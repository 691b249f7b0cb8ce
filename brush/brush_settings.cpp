#include "brush/brush_settings.h"

#include "brush/rounding.h"
#include "brush/soften_stroke.h"

#include <cstdlib>

namespace brush {

// The largest brush must be one the step takes: R = V / 2 rounded half to even.
static_assert(MaxPictureSize / 2 <= MaxRadius && MaxPictureSize % 2 == 0);

StrokeParameters strokeParameters(std::int16_t size, std::int16_t strength)
{
    StrokeParameters p;
    p.radius = roundToInt32(static_cast<double>(size) / 2.0);
    p.passes = StrokePasses;
    // The difference is formed in int (as 16-bit arithmetic would give for the slider range).
    p.weight = static_cast<std::int16_t>(std::abs(strength - 255));
    return p;
}

}  // namespace brush
