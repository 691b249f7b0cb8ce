#pragma once
// Private to brush/: the rings of one soften step, shared by its batched paths.

#include "brush/rounding.h"

#include <cstdint>
#include <vector>

namespace brush::detail {

// One ring of the step: the offsets with innerSquared < i*i + j*j <= radius*radius, where
// innerSquared is the square of the ring radius before (-1 for the first ring, so that it holds
// the centre). These are exactly the offsets that the ring's pass finds not yet done.
struct Ring {
    std::int32_t radius = 0;
    std::int32_t innerSquared = -1;

    friend bool operator==(const Ring&, const Ring&) = default;
};

// The rings that add offsets, in pass order, for checked arguments. Ring radii never shrink,
// so a pass whose radius does not grow past the one before finds every offset done and is
// left out. Empty when `passes` (as 16 bits) is below 1.
inline std::vector<Ring> ringsOf(std::int32_t radius, std::int32_t passes)
{
    std::vector<Ring> rings;
    const auto passCount = static_cast<std::int16_t>(passes);
    std::int32_t last = -1;
    for (std::int32_t c = 1; c <= passCount; ++c) {
        const std::int32_t d = ringRadius(radius, passes, c);
        if (d <= last)
            continue;
        rings.push_back({d, last < 0 ? -1 : last * last});
        last = d;
    }
    return rings;
}

}  // namespace brush::detail
