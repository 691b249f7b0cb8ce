#include "brush/soften_stroke.h"

#include "brush/rounding.h"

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

// One offset of the step, as indices into the working copy.
struct Block {
    std::int32_t cell[4];   // k = 0..3
    bool touchesOutside;    // some cell lies outside the canvas image
};

}  // namespace

brush::PixelRect SoftenStroke(const platform::HDC& hdc, float x, float y, std::int32_t radius,
                              std::int32_t passes, std::int16_t weight)
{
    brush::checkStrokeArguments(x, y, radius, passes, weight);
    const std::int16_t passCount = static_cast<std::int16_t>(passes);
    if (passCount < 1)
        return {};

    const std::int32_t r = radius;
    // Block coordinates depend on i alone (columns) and j alone (rows). With a pointer on an
    // exact half, ties to even make neighbouring offsets share or skip a column, so the tables
    // are built from the same rounding as the per-pixel order rather than assumed contiguous.
    const std::int32_t x0 = brush::roundToInt32(static_cast<double>(x) - r - 1);
    const std::int32_t y0 = brush::roundToInt32(static_cast<double>(y) - r - 1);
    const std::int32_t x1 = brush::roundToInt32(static_cast<double>(x) + r);
    const std::int32_t y1 = brush::roundToInt32(static_cast<double>(y) + r);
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

    // Working copy of every pixel the step can reach. Pixels outside the canvas are held at
    // black and never receive a write, which is how the canvas itself answers for them.
    std::vector<std::uint32_t> work(static_cast<std::size_t>(localWidth) * localHeight, Opaque);
    std::vector<bool> outside(work.size(), true);
    const std::int32_t cx0 = std::max(x0, 0);
    const std::int32_t cy0 = std::max(y0, 0);
    const std::int32_t cx1 = std::min(x1, hdc.width - 1);
    const std::int32_t cy1 = std::min(y1, hdc.height - 1);
    const brush::PixelRect changed =
        (cx0 <= cx1 && cy0 <= cy1) ? brush::PixelRect{cx0, cy0, cx1 - cx0 + 1, cy1 - cy0 + 1}
                                   : brush::PixelRect{};
    for (std::int32_t py = cy0; py <= cy1 && !changed.isEmpty(); ++py) {
        const std::uint32_t* src = hdc.bits + py * hdc.stride;
        const std::size_t row = static_cast<std::size_t>(py - y0) * localWidth;
        for (std::int32_t px = cx0; px <= cx1; ++px) {
            work[row + (px - x0)] = src[px];
            outside[row + (px - x0)] = false;
        }
    }
    if (changed.isEmpty())
        return {};  // the whole disk and its blocks lie off the canvas: nothing to write

    // The offsets in processing order: ring after ring, each only with the offsets the rings
    // before it did not cover (ring radii never shrink, so that is "outside the last ring").
    std::vector<Block> blocks;
    blocks.reserve(side * side);
    std::int32_t lastRing = -1;
    for (std::int32_t c = 1; c <= passCount; ++c) {
        const std::int32_t d = brush::roundToInt16(
            (static_cast<double>(r) / static_cast<double>(passes)) * static_cast<double>(c));
        if (d <= lastRing)
            continue;
        const std::int32_t inner = lastRing < 0 ? -1 : lastRing * lastRing;
        for (std::int32_t i = -d; i <= d; ++i) {
            for (std::int32_t j = -d; j <= d; ++j) {
                const std::int32_t dist = i * i + j * j;
                if (dist > d * d || dist <= inner)
                    continue;
                const std::int32_t lower = rowLower[j + r] * localWidth;
                const std::int32_t upper = rowUpper[j + r] * localWidth;
                Block b{{lower + colRight[i + r], upper + colRight[i + r], upper + colLeft[i + r],
                         lower + colLeft[i + r]},
                        false};
                for (std::int32_t cell : b.cell)
                    b.touchesOutside = b.touchesOutside || outside[cell];
                blocks.push_back(b);
            }
        }
        lastRing = d;
    }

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
        std::uint32_t out[4];
        // W * own + (sum - own) == (W - 1) * own + sum
        for (int m = 0; m < 4; ++m) {
            out[m] = Opaque |
                     divide(static_cast<std::uint32_t>(weightLessOne * red[m] + sumRed)) << 16 |
                     divide(static_cast<std::uint32_t>(weightLessOne * green[m] + sumGreen)) << 8 |
                     divide(static_cast<std::uint32_t>(weightLessOne * blue[m] + sumBlue));
        }
        if (!b.touchesOutside) {
            for (int k = 0; k < 4; ++k)
                cells[b.cell[k]] = out[k];
        } else {
            for (int k = 0; k < 4; ++k)
                if (!outside[b.cell[k]])
                    cells[b.cell[k]] = out[k];
        }
    }

    for (std::int32_t py = cy0; py <= cy1; ++py) {
        std::uint32_t* dst = hdc.bits + py * hdc.stride;
        const std::size_t row = static_cast<std::size_t>(py - y0) * localWidth;
        std::copy_n(work.data() + row + (cx0 - x0), cx1 - cx0 + 1, dst + cx0);
    }
    return changed;
}

}  // namespace Module1
