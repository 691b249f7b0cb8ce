// Built against the earlier commit's brush/ only, with its namespaces renamed on the command
// line so that it links beside today's brush.
#include "soften_baseline.h"

#include "brush/soften_stroke.h"

void softenStrokeBaseline(std::uint32_t* bits, std::int32_t width, std::int32_t height,
                          std::ptrdiff_t stride, float x, float y, std::int32_t radius,
                          std::int32_t passes, std::int16_t weight)
{
    Module1::SoftenStroke({bits, width, height, stride}, x, y, radius, passes, weight);
}
