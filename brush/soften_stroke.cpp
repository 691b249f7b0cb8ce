#include "brush/soften_stroke.h"

#include "brush/rounding.h"
#include "brush/soften_wavefront.h"
#include "brush/stroke_rings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    s.precision(9);
    s << v;
    return s.str();
}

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
    if (weight < 0)
        reject("weight", std::to_string(weight), "0..32767");
    checkPosition("x", x, radius);
    checkPosition("y", y, radius);
}

}  // namespace brush

namespace Module1 {

namespace {

constexpr std::uint32_t Opaque = 0xFF000000u;

using brush::detail::Ring;

// Rounded-half-to-even quotient n / d for 0 <= n < 2^23 and 3 <= d <= 32770, by a
// multiplication: q = floor(n * m / 2^40) is exact there because n * (m * d - 2^40) < 2^40.
struct RoundingDivider {
    std::uint64_t magic;
    std::uint32_t divisor;

    explicit RoundingDivider(std::uint32_t d)
        : magic((std::uint64_t{1} << 40) / d + 1), divisor(d)
    {
    }

    std::uint32_t operator()(std::uint32_t n) const
    {
        const auto q = static_cast<std::uint32_t>((n * magic) >> 40);
        const std::uint32_t twiceRest = 2 * (n - q * divisor);
        return q + (twiceRest > divisor) + ((twiceRest == divisor) & q);
    }
};

// The general path, for any pointer position. With a pointer on an exact half pixel, ties to
// even make neighbouring offsets share or skip a column (or row), so the block cells come from
// tables built with the same rounding as the per-pixel order rather than assumed contiguous.
// Blocks run one after the other in the per-pixel order on a copy of the reachable rectangle.
brush::PixelRect softenAnyPosition(const platform::HDC& hdc, float x, float y, std::int32_t r,
                                   const std::vector<Ring>& rings, std::int16_t weight)
{
    const std::int32_t x0 = brush::roundToInt32(static_cast<double>(x) - r - 1);
    const std::int32_t y0 = brush::roundToInt32(static_cast<double>(y) - r - 1);
    const std::int32_t x1 = brush::roundToInt32(static_cast<double>(x) + r);
    const std::int32_t y1 = brush::roundToInt32(static_cast<double>(y) + r);
    const std::int32_t cx0 = std::max(x0, 0);
    const std::int32_t cy0 = std::max(y0, 0);
    const std::int32_t cx1 = std::min(x1, hdc.width - 1);
    const std::int32_t cy1 = std::min(y1, hdc.height - 1);
    if (cx0 > cx1 || cy0 > cy1)
        return {};  // the whole disk and its blocks lie off the canvas
    const std::int32_t localWidth = x1 - x0 + 1;
    const std::int32_t localHeight = y1 - y0 + 1;

    const std::size_t side = static_cast<std::size_t>(2 * r + 1);
    std::vector<std::int32_t> colRight(side), colLeft(side), rowLower(side), rowUpper(side);
    for (std::int32_t i = -r; i <= r; ++i) {
        const double bx = static_cast<double>(x) + i;
        const double by = static_cast<double>(y) + i;
        colRight[i + r] = brush::roundToInt32(bx) - x0;
        colLeft[i + r] = brush::roundToInt32(bx - 1) - x0;
        rowLower[i + r] = brush::roundToInt32(by) - y0;
        rowUpper[i + r] = brush::roundToInt32(by - 1) - y0;
    }
    // The canvas part of the rectangle, in local coordinates.
    const std::int32_t ax = cx0 - x0, bx = cx1 - x0, ay = cy0 - y0, by = cy1 - y0;
    const auto onCanvas = [&](std::int32_t col, std::int32_t row) {
        return col >= ax && col <= bx && row >= ay && row <= by;
    };

    // The blocks in processing order, each with the cells it may write (bit k for position
    // k). A block with all four cells off the canvas reads black and has every write dropped,
    // so it changes nothing and is left out.
    struct Block {
        std::int32_t cell[4];
        unsigned writable;
    };
    std::vector<Block> blocks;
    blocks.reserve(side * side);
    std::int32_t left = bx + 1, right = ax - 1, top = by + 1, bottom = ay - 1;  // written cells
    for (const Ring& ring : rings) {
        const std::int32_t d = ring.radius;
        for (std::int32_t i = -d; i <= d; ++i) {
            for (std::int32_t j = -d; j <= d; ++j) {
                const std::int32_t dist = i * i + j * j;
                if (dist > d * d || dist <= ring.innerSquared)
                    continue;
                const std::int32_t cols[4] = {colRight[i + r], colRight[i + r], colLeft[i + r],
                                              colLeft[i + r]};
                const std::int32_t rows[4] = {rowLower[j + r], rowUpper[j + r], rowUpper[j + r],
                                              rowLower[j + r]};
                Block b{};
                for (int k = 0; k < 4; ++k) {
                    b.cell[k] = rows[k] * localWidth + cols[k];
                    if (onCanvas(cols[k], rows[k])) {
                        b.writable |= 1u << k;
                        left = std::min(left, cols[k]);
                        right = std::max(right, cols[k]);
                        top = std::min(top, rows[k]);
                        bottom = std::max(bottom, rows[k]);
                    }
                }
                if (b.writable != 0)
                    blocks.push_back(b);
            }
        }
    }
    if (blocks.empty())
        return {};

    // Working copy of the rectangle. Cells off the canvas are held at black and never
    // written, which is how the canvas itself answers for them.
    std::vector<std::uint32_t> work(static_cast<std::size_t>(localWidth) * localHeight, Opaque);
    for (std::int32_t row = ay; row <= by; ++row)
        std::copy_n(hdc.bits + (y0 + row) * hdc.stride + cx0, bx - ax + 1,
                    work.data() + static_cast<std::size_t>(row) * localWidth + ax);

    const RoundingDivider divide(static_cast<std::uint32_t>(weight) + 3);
    const std::int32_t weightLessOne = static_cast<std::int32_t>(weight) - 1;
    std::uint32_t* cells = work.data();
    for (const Block& b : blocks) {
        std::int32_t red[4], green[4], blue[4];
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t p = cells[b.cell[k]];
            red[k] = static_cast<std::int32_t>((p >> 16) & 0xFFu);
            green[k] = static_cast<std::int32_t>((p >> 8) & 0xFFu);
            blue[k] = static_cast<std::int32_t>(p & 0xFFu);
        }
        const std::int32_t sumRed = red[0] + red[1] + red[2] + red[3];
        const std::int32_t sumGreen = green[0] + green[1] + green[2] + green[3];
        const std::int32_t sumBlue = blue[0] + blue[1] + blue[2] + blue[3];
        // W * own + (sum - own) == (W - 1) * own + sum
        for (int k = 0; k < 4; ++k) {
            if (!(b.writable & (1u << k)))
                continue;
            cells[b.cell[k]] =
                Opaque |
                divide(static_cast<std::uint32_t>(weightLessOne * red[k] + sumRed)) << 16 |
                divide(static_cast<std::uint32_t>(weightLessOne * green[k] + sumGreen)) << 8 |
                divide(static_cast<std::uint32_t>(weightLessOne * blue[k] + sumBlue));
        }
    }

    for (std::int32_t row = top; row <= bottom; ++row)
        std::copy_n(work.data() + static_cast<std::size_t>(row) * localWidth + left,
                    right - left + 1, hdc.bits + (y0 + row) * hdc.stride + (x0 + left));
    return {x0 + left, y0 + top, right - left + 1, bottom - top + 1};
}

}  // namespace

brush::PixelRect SoftenStroke(const platform::HDC& hdc, float x, float y, std::int32_t radius,
                              std::int32_t passes, std::int16_t weight)
{
    brush::checkStrokeArguments(x, y, radius, passes, weight);
    const std::vector<Ring> rings = brush::detail::ringsOf(radius, passes);
    if (rings.empty())
        return {};
#if defined(LUMBRISCA_SOFTEN_WAVEFRONT)
    // Off the exact halves every offset moves the block by exactly one pixel.
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    if (fx - std::floor(fx) != 0.5 && fy - std::floor(fy) != 0.5)
        return brush::detail::softenWavefront(hdc, brush::roundToInt32(fx),
                                              brush::roundToInt32(fy), radius, rings, weight);
#endif
    return softenAnyPosition(hdc, x, y, radius, rings, weight);
}

}  // namespace Module1
