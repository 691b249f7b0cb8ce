#pragma once
// Float-to-integer conversion used throughout the brush: nearest integer, exact halves to the
// even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> 0). Computed with floor and exact
// differences only, so it gives the same answer whatever floating-point rounding mode the
// process happens to be in.

#include <cfenv>
#include <cmath>
#include <cstdint>

namespace brush {

// Assumes a finite v whose result fits the caller's integer type; callers validate first.
inline double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double frac = v - f;  // exact: f and v are less than one apart
    if (frac > 0.5)
        return f + 1.0;
    if (frac < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

inline std::int32_t roundToInt32(double v) { return static_cast<std::int32_t>(roundHalfEven(v)); }
inline std::int16_t roundToInt16(double v) { return static_cast<std::int16_t>(roundHalfEven(v)); }

// Radius of ring c of a stroke with `passes` rings: (radius / passes) * c in double, rounded
// half to even. The quotient and the product are taken in round-to-nearest even when the
// caller has switched the mode: R = 13, N = 6 would otherwise give ring 3 a radius of 7 under
// FE_UPWARD instead of 6. Assumes passes != 0 and a result within 16 bits.
inline std::int16_t ringRadius(std::int32_t radius, std::int32_t passes, std::int32_t c)
{
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    // Volatile keeps the arithmetic between the two mode switches.
    volatile double r = radius;
    volatile double n = passes;
    volatile double k = c;
    volatile double d = (r / n) * k;
    const double value = d;
    if (mode != FE_TONEAREST)
        std::fesetround(mode);
    return roundToInt16(value);
}

}  // namespace brush
