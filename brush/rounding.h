#pragma once
// Float-to-integer conversion used throughout the brush: nearest integer, exact halves to the
// even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> 0). Computed with floor and exact
// differences only, so it gives the same answer whatever floating-point rounding mode the
// process happens to be in.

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

}  // namespace brush
