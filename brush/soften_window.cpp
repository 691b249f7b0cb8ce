#include "brush/soften_window.h"

namespace brush::detail {

std::vector<std::int32_t> makeDiskHalfWidths(std::int32_t d)
{
    std::vector<std::int32_t> halfWidth(static_cast<std::size_t>(2 * d + 1));
    for (std::int32_t i = 0, w = d; i <= d; ++i) {
        while (w * w + i * i > d * d)
            --w;
        halfWidth[static_cast<std::size_t>(d + i)] = halfWidth[static_cast<std::size_t>(d - i)] = w;
    }
    return halfWidth;
}

const std::vector<Ring>& cachedRings(std::int32_t radius, std::int32_t passes)
{
    return lastPerThread([=] { return ringsOf(radius, passes); }, radius, passes);
}

}  // namespace brush::detail
