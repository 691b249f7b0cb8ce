#include "brush/soften_stroke.h"

#include "brush/rounding.h"
#include "brush/soften_lanes.h"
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

// One block of the general path: its cells in the working copy, k = 0..3, and the ones it may
// write (bit k for position k).
struct Block {
    std::int32_t cell[4];
    unsigned writable;
};

#if defined(__SSE2__)

// Blends the blocks one after the other, each block's four pixels in the lanes of one vector.
template <bool Ties>
void blendInOrder(std::uint32_t* cells, const std::vector<Block>& blocks, std::int16_t weight)
{
    using namespace brush::detail;
    const LaneDivisor dv(std::min<std::int32_t>(weight + 3, LargestLaneDivisor));
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<std::int32_t>(Opaque));
    for (const Block& b : blocks) {
        const __m128i px = _mm_setr_epi32(
            static_cast<std::int32_t>(cells[b.cell[0]]), static_cast<std::int32_t>(cells[b.cell[1]]),
            static_cast<std::int32_t>(cells[b.cell[2]]), static_cast<std::int32_t>(cells[b.cell[3]]));
        const __m128i lo = _mm_unpacklo_epi8(px, zero);  // positions 0 and 1
        const __m128i hi = _mm_unpackhi_epi8(px, zero);  // positions 2 and 3
        const __m128i pairs = _mm_add_epi16(lo, hi);
        const __m128i sum = _mm_add_epi16(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128i out = _mm_or_si128(
            _mm_packus_epi16(blendLanes<Ties>(lo, sum, dv), blendLanes<Ties>(hi, sum, dv)), opaque);
        alignas(16) std::uint32_t blended[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(blended), out);
        // In order k = 0..3: where two positions share a cell the later write stays.
        for (int k = 0; k < 4; ++k)
            if (b.writable & (1u << k))
                cells[b.cell[k]] = blended[k];
    }
}

#else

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

// Blends the blocks one after the other.
void blendInOrder(std::uint32_t* cells, const std::vector<Block>& blocks, std::int16_t weight)
{
    const RoundingDivider divide(static_cast<std::uint32_t>(weight) + 3);
    const std::int32_t weightLessOne = static_cast<std::int32_t>(weight) - 1;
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
        // W * own + (sum - own) == (W - 1) * own + sum. In order k = 0..3: where two positions
        // share a cell the later write stays.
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
}

#endif

// round(v + i) - origin by the rounding rule, for i = -r..r at index i + r. v + i is exact, and
// an exact half exactly when v is one; then it goes to its even neighbour.
std::vector<std::int32_t> roundedSteps(double v, std::int32_t r, std::int32_t origin)
{
    std::vector<std::int32_t> steps(static_cast<std::size_t>(2 * r + 1));
    const double f = std::floor(v);
    const bool tie = v - f == 0.5;
    const std::int32_t base = tie ? static_cast<std::int32_t>(f) : brush::roundToInt32(v);
    for (std::int32_t i = -r; i <= r; ++i) {
        std::int32_t n = base + i;
        if (tie)
            n += n & 1;
        steps[static_cast<std::size_t>(i + r)] = n - origin;
    }
    return steps;
}

// halfWidth[i + d] = the largest j with i*i + j*j <= d*d, for i = -d..d.
std::vector<std::int32_t> diskHalfWidths(std::int32_t d)
{
    std::vector<std::int32_t> halfWidth(static_cast<std::size_t>(2 * d + 1));
    for (std::int32_t i = 0, w = d; i <= d; ++i) {
        while (w * w + i * i > d * d)
            --w;
        halfWidth[static_cast<std::size_t>(d + i)] = halfWidth[static_cast<std::size_t>(d - i)] = w;
    }
    return halfWidth;
}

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
    // The canvas part of the rectangle, in local coordinates.
    const std::int32_t ax = cx0 - x0, bx = cx1 - x0, ay = cy0 - y0, by = cy1 - y0;

    // Local pixel columns and rows of the blocks by offset (index offset + r), and which of
    // them lie on the canvas: per offset column bit 0 for the right pixel column, bit 1 for
    // the left; per offset row bit 0 for the lower pixel row, bit 1 for the upper.
    const auto colRight = roundedSteps(static_cast<double>(x), r, x0);
    const auto colLeft = roundedSteps(static_cast<double>(x) - 1, r, x0);
    const auto rowLower = roundedSteps(static_cast<double>(y), r, y0);
    const auto rowUpper = roundedSteps(static_cast<double>(y) - 1, r, y0);
    const std::size_t side = static_cast<std::size_t>(2 * r + 1);
    std::vector<unsigned> colOn(side), rowOn(side);
    for (std::size_t n = 0; n < side; ++n) {
        colOn[n] = unsigned{colRight[n] >= ax && colRight[n] <= bx} |
                   unsigned{colLeft[n] >= ax && colLeft[n] <= bx} << 1;
        rowOn[n] = unsigned{rowLower[n] >= ay && rowLower[n] <= by} |
                   unsigned{rowUpper[n] >= ay && rowUpper[n] <= by} << 1;
    }
    // Pixel rows never fall as j grows (the lower row of j is the upper row of j + 1), so the
    // offset rows with a pixel row on the canvas run from jFirst to jLast. A block outside them
    // or in a column without an on-canvas pixel column reads black and has every write
    // dropped: it changes nothing and is left out.
    std::int32_t jFirst = -r;
    while (jFirst <= r && rowOn[jFirst + r] == 0)
        ++jFirst;
    std::int32_t jLast = r;
    while (jLast >= jFirst && rowOn[jLast + r] == 0)
        --jLast;

    // The cells written: those on the canvas of the blocks of the full disk, column by column.
    const auto fullDisk = diskHalfWidths(r);
    std::int32_t left = bx + 1, right = ax - 1, top = by + 1, bottom = ay - 1;
    for (std::int32_t i = -r; i <= r; ++i) {
        const std::size_t c = static_cast<std::size_t>(i + r);
        const std::int32_t from = std::max(-fullDisk[c], jFirst);
        const std::int32_t to = std::min(fullDisk[c], jLast);
        if (colOn[c] == 0 || from > to)
            continue;
        const std::size_t f = static_cast<std::size_t>(from + r), t = static_cast<std::size_t>(to + r);
        left = std::min(left, (colOn[c] & 2) ? colLeft[c] : colRight[c]);
        right = std::max(right, (colOn[c] & 1) ? colRight[c] : colLeft[c]);
        top = std::min(top, (rowOn[f] & 2) ? rowUpper[f] : rowLower[f]);
        bottom = std::max(bottom, (rowOn[t] & 1) ? rowLower[t] : rowUpper[t]);
    }
    if (left > right)
        return {};

    // The blocks in processing order, ring by ring, each column from the top: in a ring's
    // column the offsets beyond the ring before, |j| > its half width there, up to the ring's
    // own half width.
    // Writable positions k from the on-canvas bits of the block's column and row.
    static constexpr unsigned Writable[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 8, 4, 12},
                                                {0, 9, 6, 15}};
    std::vector<Block> blocks;
    blocks.reserve(side * side);
    const auto add = [&](std::int32_t i, std::int32_t from, std::int32_t to) {
        const std::size_t c = static_cast<std::size_t>(i + r);
        for (std::int32_t j = std::max(from, jFirst); j <= std::min(to, jLast); ++j) {
            const std::size_t n = static_cast<std::size_t>(j + r);
            const std::int32_t lower = rowLower[n] * localWidth, upper = rowUpper[n] * localWidth;
            blocks.push_back({{lower + colRight[c], upper + colRight[c], upper + colLeft[c],
                               lower + colLeft[c]},
                              Writable[colOn[c]][rowOn[n]]});
        }
    };
    std::int32_t before = -1;  // radius of the ring before
    std::vector<std::int32_t> beforeWidths;
    for (const Ring& ring : rings) {
        const std::int32_t d = ring.radius;
        const auto widths = diskHalfWidths(d);
        for (std::int32_t i = -d; i <= d; ++i) {
            if (colOn[static_cast<std::size_t>(i + r)] == 0)
                continue;
            const std::int32_t w = widths[static_cast<std::size_t>(i + d)];
            const std::int32_t done =
                std::abs(i) <= before ? beforeWidths[static_cast<std::size_t>(i + before)] : -1;
            if (done < 0) {
                add(i, -w, w);
            } else {
                add(i, -w, -done - 1);
                add(i, done + 1, w);
            }
        }
        before = d;
        beforeWidths = widths;
    }

    // Working copy of the rectangle. Cells off the canvas are held at black and never
    // written, which is how the canvas itself answers for them.
    std::vector<std::uint32_t> work(static_cast<std::size_t>(localWidth) * localHeight, Opaque);
    for (std::int32_t row = ay; row <= by; ++row)
        std::copy_n(hdc.bits + (y0 + row) * hdc.stride + cx0, bx - ax + 1,
                    work.data() + static_cast<std::size_t>(row) * localWidth + ax);

#if defined(__SSE2__)
    if ((weight + 3) % 2 == 0 && weight + 3 <= brush::detail::LargestLaneDivisor)
        blendInOrder<true>(work.data(), blocks, weight);
    else
        blendInOrder<false>(work.data(), blocks, weight);
#else
    blendInOrder(work.data(), blocks, weight);
#endif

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
