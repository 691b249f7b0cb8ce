/*
 * Validates a step's arguments, fetches the rings for its radius and passes, and hands the work to
 * one of two paths. The wavefront path needs neighbouring offsets to land on neighbouring pixels,
 * so a coordinate on an exact half goes to the general path. Validation comes first because the
 * steps after it rely on the ranges.
 */
#include "brush/soften_stroke.h"

#include "brush/rounding.h"
#include "brush/soften_any_position.h"
#include "brush/soften_wavefront.h"
#include "brush/soften_window.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace brush {

namespace {

[[noreturn]] void reject(const char* name, const std::string& value, const std::string& range)
{
    std::ostringstream msg;
    msg << "SoftenStroke: " << name << " = " << value << " is outside the allowed range "
        << range;
    throw std::invalid_argument(msg.str());
}

std::string floatText(float v)
{
    std::ostringstream s;
    // Nine significant digits tell any two floats apart; the default six could print a rejected
    // value as an accepted one.
    s.precision(9);
    s << v;
    return s.str();
}

// Finiteness is tested first because NaN would slip through both range comparisons. The largest
// float below 2^31 is 2147483520: it passes with radius 127, whose sum is 2147483647, and fails
// with 128.
void checkPosition(const char* name, float v, std::int32_t radius)
{
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Every block coordinate lies between v - radius - 1 and v + radius; both ends must round
    // to 32-bit integers.
    if (!std::isfinite(v) || static_cast<double>(v) - radius - 1 < lowest ||
        static_cast<double>(v) + radius > highest) {
        reject(name, floatText(v), "of finite values with " + std::string(name) +
                                       " - radius - 1 >= -2147483648 and " + name +
                                       " + radius <= 2147483647");
    }
}

}  // namespace

void checkStrokeArguments(float x, float y, std::int32_t radius, std::int32_t passes,
                          std::int16_t weight)
{
    if (radius < 0 || radius > MaxRadius)
        reject("radius", std::to_string(radius), "0.." + std::to_string(MaxRadius));
    if (passes < MinPasses || passes > MaxPasses)
        reject("passes", std::to_string(passes),
               std::to_string(MinPasses) + ".." + std::to_string(MaxPasses));
    // The type itself caps weight at 32767.
    if (weight < 0)
        reject("weight", std::to_string(weight), "0..32767");
    checkPosition("x", x, radius);
    checkPosition("y", y, radius);
}

}  // namespace brush

namespace Module1 {

brush::PixelRect SoftenStroke(const brush::PixelView& hdc, float x, float y, std::int32_t radius,
                              std::int32_t passes, std::int16_t weight)
{
    brush::checkStrokeArguments(x, y, radius, passes, weight);
    const auto& rings = brush::detail::cachedRings(radius, passes);
    if (rings.empty())
        return {};
#if defined(LUMBRISCA_SOFTEN_WAVEFRONT)
    // Off the exact halves every offset moves the block by exactly one pixel.
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    // At x = 2.5, offsets 0 and 1 round to columns 2 and 4, skipping 3. Subtracting the floor
    // catches negative halves too: -0.5 - (-1) is 0.5.
    if (fx - std::floor(fx) != 0.5 && fy - std::floor(fy) != 0.5)
        return brush::detail::softenWavefront(hdc, brush::roundToInt32(fx),
                                              brush::roundToInt32(fy), radius, rings, weight);
#endif
    return brush::detail::softenAnyPosition(hdc, x, y, radius, rings, weight);
}

}  // namespace Module1
