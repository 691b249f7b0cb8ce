#include "brush/soften_stroke.h"

#include "brush/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One ring of the step: the offsets with innerSquared < i*i + j*j <= radius*radius, where
// innerSquared is the square of the ring before (-1 for the first ring, so that it holds the
// centre). Exactly the offsets the ring's pass finds not yet done.
struct Ring {
    std::int32_t radius = 0;
    std::int32_t innerSquared = -1;
};

// The rings that add offsets, in pass order. Ring radii never shrink, so a pass whose radius
// does not grow past the one before finds every offset done and is left out.
std::vector<Ring> ringsOf(std::int32_t r, std::int32_t passes)
{
    std::vector<Ring> rings;
    const std::int16_t passCount = static_cast<std::int16_t>(passes);
    std::int32_t last = -1;
    for (std::int32_t c = 1; c <= passCount; ++c) {
        const std::int32_t d = brush::roundToInt16(
            (static_cast<double>(r) / static_cast<double>(passes)) * static_cast<double>(c));
        if (d <= last)
            continue;
        rings.push_back({d, last < 0 ? -1 : last * last});
        last = d;
    }
    return rings;
}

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
                    right - left + 1, hdc.bits + (y0 + row) * hdc.stride + x0 + left);
    return {x0 + left, y0 + top, right - left + 1, bottom - top + 1};
}

#if defined(__SSE2__)

// The fast path, for a pointer whose coordinates are not on an exact half (in practice they
// are whole): then block (i, j) is the 2x2 square whose lower right pixel is
// (X + i, Y + j), X and Y the rounded pointer.
//
// Order. Two blocks that share no pixel commute, so any order that keeps the per-pixel order
// between every two overlapping blocks (offsets at most one apart in i and in j) gives the
// same pixels. Within a ring the per-pixel order runs column by column, so block (i, j) must
// come after (i, j - 1) and after (i - 1, j + 1), and hence after all its earlier neighbours.
// Level t = 2i + j grows along both of those steps, so sweeping a ring level by level keeps
// every such pair in order, while the blocks of one level (i + 1, j - 2, ...) share no pixel
// and can be blended side by side, four in the lanes of a vector. Rings still run one after
// the other.
//
// Layout. The working copy is stored skewed: local pixel (col, row) lives in slot row
// (row + 2 * col) mod the slot row count, at column col. Then the four pixels of position k of
// the blocks of one level at consecutive columns are four consecutive words:
//   k = 0 (col,     row)      slot row t        (t = row + 2 * col of the block's own pixel)
//   k = 1 (col,     row - 1)  slot row t - 1
//   k = 2 (col - 1, row - 1)  slot row t - 3
//   k = 3 (col - 1, row)      slot row t - 2
// and one level is four plain vector loads and stores per four blocks. Pixels of one column
// never share a slot because there are at least as many slot rows as local rows, and the four
// slot rows of a level are distinct because there are at least four.
//
// Off-canvas cells are held at black with alpha 0; on-canvas cells carry alpha 0xFF whatever
// the canvas had, as every write of SetPixelV does. The alpha top bit then tells a store which
// cells it may write.

// Rounded-half-to-even n / D per 16-bit lane, written as n = D * own + e, where
// own is the lane's channel and e = sum - 4 * own with |e| <= 1020. The numerator itself
// would not fit 16 bits for every weight, e does, and only e needs dividing:
// h = floor(e * m / 2^16) with m = ceil(2^16 / D) is floor(e / D) or off by one at most, so
// q = own + h and the rest e - h * D lies in (-D / 64, D + D / 64): the answer is q or q + 1,
// and q + 1 exactly when 2 * rest > D, or 2 * rest == D and q is odd (a tie, possible only
// for an even D).
struct LaneDivisor {
    __m128i magic;
    __m128i divisor;
    __m128i half;  // D / 2, rounded down
    __m128i one;

    explicit LaneDivisor(std::int32_t d)
        : magic(_mm_set1_epi16(static_cast<std::int16_t>((65536 + d - 1) / d))),
          divisor(_mm_set1_epi16(static_cast<std::int16_t>(d))),
          half(_mm_set1_epi16(static_cast<std::int16_t>(d / 2))),
          one(_mm_set1_epi16(1))
    {
    }
};

// A self weight so large that |e| / D < 1/2 for every channel (|e| <= 3 * 255) leaves every
// channel as it is: all divisors from this one up give the same result, and it keeps the
// lane arithmetic inside 16 bits.
constexpr std::int32_t LargestLaneDivisor = 2 * 3 * 255 + 1;

template <bool Ties>
inline __m128i blendLanes(__m128i own, __m128i sum, const LaneDivisor& dv)
{
    const __m128i e = _mm_sub_epi16(sum, _mm_slli_epi16(own, 2));
    const __m128i h = _mm_mulhi_epi16(e, dv.magic);
    const __m128i q = _mm_add_epi16(own, h);
    __m128i rest = _mm_sub_epi16(e, _mm_mullo_epi16(h, dv.divisor));
    // For an even D: 2 * rest > D, or == D with q odd, is rest + (q & 1) > D / 2. For an odd
    // D it is rest > D / 2.
    if constexpr (Ties)
        rest = _mm_add_epi16(rest, _mm_and_si128(q, dv.one));
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(rest, dv.half));  // true lanes are -1
}

// Blends four blocks of one level. p[k] points at position k of the first block; `write`
// has the RGB bytes set in the lanes of blocks that belong to the ring.
template <bool Ties>
inline void blendFourBlocks(std::uint32_t* const p[4], __m128i write, const LaneDivisor& dv)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i px[4], lo[4], hi[4];
    for (int k = 0; k < 4; ++k) {
        px[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k]));
        lo[k] = _mm_unpacklo_epi8(px[k], zero);  // blocks 0 and 1, one channel per lane
        hi[k] = _mm_unpackhi_epi8(px[k], zero);  // blocks 2 and 3
    }
    const __m128i sumLo = _mm_add_epi16(_mm_add_epi16(lo[0], lo[1]), _mm_add_epi16(lo[2], lo[3]));
    const __m128i sumHi = _mm_add_epi16(_mm_add_epi16(hi[0], hi[1]), _mm_add_epi16(hi[2], hi[3]));
    for (int k = 0; k < 4; ++k) {
        const __m128i blended = _mm_packus_epi16(blendLanes<Ties>(lo[k], sumLo, dv),
                                                 blendLanes<Ties>(hi[k], sumHi, dv));
        // Only the RGB of ring blocks on on-canvas cells changes; all else stores what it read.
        const __m128i mask = _mm_and_si128(write, _mm_srai_epi32(px[k], 31));
        const __m128i out = _mm_xor_si128(px[k], _mm_and_si128(_mm_xor_si128(px[k], blended), mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p[k]), out);
    }
}

// Largest s with s * s <= v, for 0 <= v < 2^31.
std::int32_t isqrt(std::int32_t v)
{
    auto s = static_cast<std::int32_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v)
        --s;
    while ((s + 1) * (s + 1) <= v)
        ++s;
    return s;
}

// An (i, j) pair as two 16-bit lanes of one 32-bit lane, i low, so that _mm_madd_epi16 of the
// vector with itself gives i * i + j * j.
std::int32_t offsetPair(std::int32_t i, std::int32_t j)
{
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(i) |
                                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(j)) << 16);
}

// The skewed working copy of the local window: local pixel (col, row), 0 <= col, row <= 2r + 1,
// is canvas pixel (X - r - 1 + col, Y - r - 1 + row); the lane of block (i, j) is col = i + r + 1.
struct SkewedWindow {
    std::int32_t r = 0;
    std::int32_t rowMask = 0;  // slot rows - 1; the count is a power of two
    std::int32_t stride = 0;   // words per slot row: the window plus room for a last vector
    std::int32_t ax = 0, bx = 0, ay = 0, by = 0;  // its canvas part, inclusive local bounds
    std::vector<std::uint32_t> words;

    std::uint32_t* slotRow(std::int32_t t) { return words.data() + (t & rowMask) * stride; }
    std::uint32_t& at(std::int32_t col, std::int32_t row) { return slotRow(row + 2 * col)[col]; }
};

template <bool Ties>
void sweepRing(SkewedWindow& w, const Ring& ring, const LaneDivisor& dv)
{
    const std::int32_t r = w.r;
    const std::int32_t d = ring.radius;
    const __m128i outer = _mm_set1_epi32(d * d);
    const __m128i inner = _mm_set1_epi32(ring.innerSquared);
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i laneOffsets = _mm_set_epi32(offsetPair(3, -6), offsetPair(2, -4),
                                              offsetPair(1, -2), offsetPair(0, 0));
    const __m128i nextFour = _mm_set1_epi32(offsetPair(4, -8));
    // On the disk |2i + j| <= sqrt(5) d.
    const std::int32_t reach = isqrt(5 * d * d);
    for (std::int32_t level = -reach; level <= reach; ++level) {
        // The disk's offsets of this level: i*i + (level - 2i)^2 <= d*d, an interval of i
        // around its real roots, taken a little wide; the lane test below is the exact one.
        const double root = std::sqrt(static_cast<double>(5 * d * d - level * level));
        const auto iLo = static_cast<std::int32_t>(std::floor((2 * level - root) / 5));
        const auto iHi = static_cast<std::int32_t>(std::ceil((2 * level + root) / 5));
        // Local level of the block's own pixel, and lanes whose block has a cell on the canvas:
        // columns col - 1..col meet ax..bx, rows t - 2col - 1..t - 2col meet ay..by.
        const std::int32_t t = level + 3 * (r + 1);
        const std::int32_t first = std::max({iLo + r + 1, 1, w.ax, (t - w.by - 1 + 1) >> 1});
        const std::int32_t last = std::min({iHi + r + 1, 2 * r + 1, w.bx + 1, (t - w.ay) >> 1});
        if (first > last)
            continue;
        std::uint32_t* rows[4] = {w.slotRow(t), w.slotRow(t - 1), w.slotRow(t - 3) - 1,
                                  w.slotRow(t - 2) - 1};
        const std::int32_t i0 = first - r - 1;
        __m128i offsets = _mm_add_epi16(_mm_set1_epi32(offsetPair(i0, level - 2 * i0)), laneOffsets);
        for (std::int32_t col = first; col <= last; col += 4) {
            const __m128i dist = _mm_madd_epi16(offsets, offsets);
            offsets = _mm_add_epi16(offsets, nextFour);
            const __m128i member =
                _mm_andnot_si128(_mm_cmpgt_epi32(dist, outer), _mm_cmpgt_epi32(dist, inner));
            if (_mm_movemask_epi8(member) == 0)
                continue;  // the hole of a ring
            std::uint32_t* const p[4] = {rows[0] + col, rows[1] + col, rows[2] + col,
                                         rows[3] + col};
            blendFourBlocks<Ties>(p, _mm_and_si128(member, rgb), dv);
        }
    }
}

brush::PixelRect softenWholePixels(const platform::HDC& hdc, std::int32_t px, std::int32_t py,
                                   std::int32_t r, const std::vector<Ring>& rings,
                                   std::int16_t weight)
{
    const std::int32_t x0 = px - r - 1;
    const std::int32_t y0 = py - r - 1;
    const std::int32_t cx0 = std::max(x0, 0);
    const std::int32_t cy0 = std::max(y0, 0);
    const std::int32_t cx1 = std::min(px + r, hdc.width - 1);
    const std::int32_t cy1 = std::min(py + r, hdc.height - 1);
    if (cx0 > cx1 || cy0 > cy1)
        return {};  // the whole disk and its blocks lie off the canvas

    SkewedWindow w;
    w.r = r;
    const std::int32_t side = 2 * r + 2;
    std::int32_t slotRows = 4;
    while (slotRows < side)
        slotRows *= 2;
    w.rowMask = slotRows - 1;
    w.stride = side + 4;
    w.ax = cx0 - x0;
    w.bx = cx1 - x0;
    w.ay = cy0 - y0;
    w.by = cy1 - y0;

    // Every block writes its four cells, so the cells written are those of the full disk's
    // blocks: in local row `row` the columns r - h..r + 1 + h, h the half width of the disk at
    // the block rows j = row - r - 1 (row is their lower row) and row - r (their upper row).
    std::vector<std::int32_t> halfWidth(static_cast<std::size_t>(2 * r + 1));
    for (std::int32_t j = 0, h = r; j <= r; ++j) {
        while (h * h + j * j > r * r)
            --h;
        halfWidth[r + j] = halfWidth[r - j] = h;
    }
    const auto spanOf = [&](std::int32_t row) {
        std::int32_t h = -1;
        if (row >= 1)
            h = halfWidth[row - 1];
        if (row <= 2 * r)
            h = std::max(h, halfWidth[row]);
        return std::pair{std::max(w.ax, r - h), std::min(w.bx, r + 1 + h)};
    };
    std::int32_t left = w.bx + 1, right = w.ax - 1, top = w.by + 1, bottom = w.ay - 1;
    for (std::int32_t row = w.ay; row <= w.by; ++row) {
        const auto [from, to] = spanOf(row);
        if (from > to)
            continue;
        left = std::min(left, from);
        right = std::max(right, to);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    if (left > right)
        return {};  // the canvas meets the window only where no block reaches

    w.words.assign(static_cast<std::size_t>(slotRows) * w.stride, 0u);
    for (std::int32_t row = w.ay; row <= w.by; ++row) {
        const std::uint32_t* src = hdc.bits + (y0 + row) * hdc.stride + x0;
        for (std::int32_t col = w.ax; col <= w.bx; ++col)
            w.at(col, row) = src[col] | Opaque;
    }

    const std::int32_t divisor = std::min<std::int32_t>(weight + 3, LargestLaneDivisor);
    const LaneDivisor dv(divisor);
    for (const Ring& ring : rings) {
        if (divisor % 2 == 0)
            sweepRing<true>(w, ring, dv);
        else
            sweepRing<false>(w, ring, dv);
    }

    // Only written cells go back: the others keep the canvas's own alpha.
    for (std::int32_t row = top; row <= bottom; ++row) {
        const auto [from, to] = spanOf(row);
        std::uint32_t* dst = hdc.bits + (y0 + row) * hdc.stride + x0;
        for (std::int32_t col = from; col <= to; ++col)
            dst[col] = w.at(col, row);
    }
    return {x0 + left, y0 + top, right - left + 1, bottom - top + 1};
}

#endif  // __SSE2__

}  // namespace

brush::PixelRect SoftenStroke(const platform::HDC& hdc, float x, float y, std::int32_t radius,
                              std::int32_t passes, std::int16_t weight)
{
    brush::checkStrokeArguments(x, y, radius, passes, weight);
    const std::vector<Ring> rings = ringsOf(radius, passes);
    if (rings.empty())
        return {};
#if defined(__SSE2__)
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    if (fx - std::floor(fx) != 0.5 && fy - std::floor(fy) != 0.5)
        return softenWholePixels(hdc, brush::roundToInt32(fx), brush::roundToInt32(fy), radius,
                                 rings, weight);
#endif
    return softenAnyPosition(hdc, x, y, radius, rings, weight);
}

}  // namespace Module1
