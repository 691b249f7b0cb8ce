#include "brush/soften_any_position.h"

#include "brush/rounding.h"
#include "brush/soften_lanes.h"
#include "brush/soften_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The block cells come from tables built with the same rounding as the per-pixel order rather
// than assumed contiguous, and blocks run one after the other in the per-pixel order on a
// plain copy of the window.

namespace brush::detail {

namespace {

// One block: its cells in the working copy, k = 0..3, and the ones it may write (bit k for
// position k).
struct Block {
    std::int32_t cell[4];
    unsigned writable;
};

// Everything one step builds, kept per thread so that a stroke's steps reuse the storage.
struct Scratch {
    // Local pixel columns and rows of the blocks by offset (index offset + r), and which of
    // them lie on the canvas: per offset column bit 0 for the right pixel column, bit 1 for
    // the left; per offset row bit 0 for the lower pixel row, bit 1 for the upper.
    std::vector<std::int32_t> colRight, colLeft, rowLower, rowUpper;
    std::vector<unsigned> colOn, rowOn;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> work;
};

// The working copy, row-major, `width` cells a row.
struct PlainCells {
    std::uint32_t* cells;
    std::int32_t width;

    void copyRowIn(const std::uint32_t* src, std::int32_t row, std::int32_t from, std::int32_t to,
                   std::uint32_t orBits)
    {
        std::uint32_t* cell = cells + static_cast<std::ptrdiff_t>(row) * width;
        for (std::int32_t col = from; col <= to; ++col)
            cell[col] = src[col] | orBits;
    }
    void copyRowOut(std::uint32_t* dst, std::int32_t row, std::int32_t from, std::int32_t to) const
    {
        const std::uint32_t* cell = cells + static_cast<std::ptrdiff_t>(row) * width;
        std::copy(cell + from, cell + to + 1, dst + from);
    }
};

// round(v + i) - origin by the rounding rule, for i = -r..r at index i + r. v + i is exact, and
// an exact half exactly when v is one; then it goes to its even neighbour.
void roundedSteps(double v, std::int32_t r, std::int32_t origin, std::vector<std::int32_t>& steps)
{
    steps.resize(static_cast<std::size_t>(2 * r + 1));
    const double f = std::floor(v);
    const bool tie = v - f == 0.5;
    const std::int32_t base = tie ? static_cast<std::int32_t>(f) : roundToInt32(v);
    for (std::int32_t i = -r; i <= r; ++i) {
        std::int32_t n = base + i;
        if (tie)
            n += n & 1;
        steps[static_cast<std::size_t>(i + r)] = n - origin;
    }
}

// Offset rows jFirst..jLast hold every row with a pixel row on the canvas.
struct RowRange {
    std::int32_t first = 0;
    std::int32_t last = -1;
};

// Fills the block coordinate tables and returns the offset rows worth visiting.
RowRange blockTables(Scratch& s, double x, double y, std::int32_t r, const StepWindow& w)
{
    roundedSteps(x, r, w.x0, s.colRight);
    roundedSteps(x - 1, r, w.x0, s.colLeft);
    roundedSteps(y, r, w.y0, s.rowLower);
    roundedSteps(y - 1, r, w.y0, s.rowUpper);
    const auto side = static_cast<std::size_t>(2 * r + 1);
    s.colOn.resize(side);
    s.rowOn.resize(side);
    for (std::size_t n = 0; n < side; ++n) {
        s.colOn[n] = unsigned{s.colRight[n] >= w.ax && s.colRight[n] <= w.bx} |
                     unsigned{s.colLeft[n] >= w.ax && s.colLeft[n] <= w.bx} << 1;
        s.rowOn[n] = unsigned{s.rowLower[n] >= w.ay && s.rowLower[n] <= w.by} |
                     unsigned{s.rowUpper[n] >= w.ay && s.rowUpper[n] <= w.by} << 1;
    }
    // Pixel rows never fall as j grows (the lower row of j is the upper row of j + 1), so the
    // offset rows with a pixel row on the canvas are one run. A block outside it or in a
    // column without an on-canvas pixel column reads black and has every write dropped: it
    // changes nothing and is left out.
    RowRange rows{-r, r};
    while (rows.first <= r && s.rowOn[static_cast<std::size_t>(rows.first + r)] == 0)
        ++rows.first;
    while (rows.last >= rows.first && s.rowOn[static_cast<std::size_t>(rows.last + r)] == 0)
        --rows.last;
    return rows;
}

// The cells written: those on the canvas of the blocks of the full disk, column by column.
WrittenBounds writtenBounds(const Scratch& s, std::int32_t r, RowRange rows)
{
    const auto& fullDisk = diskHalfWidths(r);
    WrittenBounds bounds;
    for (std::int32_t i = -r; i <= r; ++i) {
        const auto c = static_cast<std::size_t>(i + r);
        const std::int32_t from = std::max(-fullDisk[c], rows.first);
        const std::int32_t to = std::min(fullDisk[c], rows.last);
        if (s.colOn[c] == 0 || from > to)
            continue;
        const auto f = static_cast<std::size_t>(from + r), t = static_cast<std::size_t>(to + r);
        bounds.add((s.colOn[c] & 2) ? s.colLeft[c] : s.colRight[c],
                   (s.colOn[c] & 1) ? s.colRight[c] : s.colLeft[c],
                   (s.rowOn[f] & 2) ? s.rowUpper[f] : s.rowLower[f],
                   (s.rowOn[t] & 1) ? s.rowLower[t] : s.rowUpper[t]);
    }
    return bounds;
}

// A large brush's blocks are listed and blended this many at a time, so that the list stays
// in the cache between the two (at radius 250 the whole list would take 4 MB).
constexpr std::size_t BlocksPerBatch = 4096;

// The blocks in processing order, ring by ring, each column from the top: in a ring's column
// the offsets beyond the ring before, |j| > its half width there, up to the ring's own half
// width. They are listed in s.blocks and handed to blendBatch() in order, at least
// BlocksPerBatch at a time but the last, each batch after those before it.
template <class BlendBatch>
void listBlocks(Scratch& s, std::int32_t r, RowRange rows, std::int32_t localWidth,
                const std::vector<Ring>& rings, BlendBatch blendBatch)
{
    // Writable positions k from the on-canvas bits of the block's column and row.
    static constexpr unsigned Writable[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 8, 4, 12},
                                                {0, 9, 6, 15}};
    s.blocks.clear();
    const auto add = [&](std::int32_t i, std::int32_t from, std::int32_t to) {
        const auto c = static_cast<std::size_t>(i + r);
        for (std::int32_t j = std::max(from, rows.first); j <= std::min(to, rows.last); ++j) {
            const auto n = static_cast<std::size_t>(j + r);
            const std::int32_t lower = s.rowLower[n] * localWidth;
            const std::int32_t upper = s.rowUpper[n] * localWidth;
            s.blocks.push_back({{lower + s.colRight[c], upper + s.colRight[c],
                                 upper + s.colLeft[c], lower + s.colLeft[c]},
                                Writable[s.colOn[c]][s.rowOn[n]]});
        }
    };
    std::int32_t before = -1;  // radius of the ring before
    const std::vector<std::int32_t>* beforeWidths = nullptr;
    for (const Ring& ring : rings) {
        const std::int32_t d = ring.radius;
        const auto& widths = diskHalfWidths(d);
        for (std::int32_t i = -d; i <= d; ++i) {
            if (s.colOn[static_cast<std::size_t>(i + r)] == 0)
                continue;
            const std::int32_t w = widths[static_cast<std::size_t>(i + d)];
            const std::int32_t done =
                std::abs(i) <= before ? (*beforeWidths)[static_cast<std::size_t>(i + before)] : -1;
            if (done < 0) {
                add(i, -w, w);
            } else {
                add(i, -w, -done - 1);
                add(i, done + 1, w);
            }
            if (s.blocks.size() >= BlocksPerBatch) {
                blendBatch();
                s.blocks.clear();
            }
        }
        before = d;
        beforeWidths = &widths;
    }
    blendBatch();
    s.blocks.clear();
}

#if defined(LUMBRISCA_SOFTEN_LANES)

// Blends the blocks one after the other, each block's four pixels in the lanes of one vector.
template <bool Ties>
void blendInOrder(std::uint32_t* cells, const std::vector<Block>& blocks, BlendDivisor divisor)
{
    const LaneDivisor dv(divisor.value);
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

void blend(std::uint32_t* cells, const std::vector<Block>& blocks, BlendDivisor divisor)
{
    if (divisor.ties)
        blendInOrder<true>(cells, blocks, divisor);
    else
        blendInOrder<false>(cells, blocks, divisor);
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
void blend(std::uint32_t* cells, const std::vector<Block>& blocks, BlendDivisor divisor)
{
    const RoundingDivider divide(static_cast<std::uint32_t>(divisor.value));
    // The weight that goes with the divisor, W = D - 3.
    const std::int32_t weightLessOne = divisor.value - 4;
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

}  // namespace

PixelRect softenAnyPosition(const PixelView& view, float x, float y, std::int32_t r,
                            const std::vector<Ring>& rings, std::int16_t weight)
{
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    StepWindow w;
    if (!clipWindow(view, roundToInt32(fx - r - 1), roundToInt32(fy - r - 1), roundToInt32(fx + r),
                    roundToInt32(fy + r), w))
        return {};

    thread_local Scratch s;
    const RowRange rows = blockTables(s, fx, fy, r, w);
    const WrittenBounds bounds = writtenBounds(s, r, rows);
    if (bounds.isEmpty())
        return {};

    // Cells off the canvas are held at black and never written, which is how the canvas
    // itself answers for them.
    s.work.assign(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height), Opaque);
    PlainCells cells{s.work.data(), w.width};
    copyIn(view, w, cells, w.ay, w.by, [&w](std::int32_t) { return ColumnSpan{w.ax, w.bx}; }, 0u);
    const BlendDivisor divisor = blendDivisor(weight);
    listBlocks(s, r, rows, w.width, rings, [&] { blend(s.work.data(), s.blocks, divisor); });
    copyOut(view, w, cells, bounds.top(), bounds.bottom(),
            [&bounds](std::int32_t) { return ColumnSpan{bounds.left(), bounds.right()}; });
    return bounds.onCanvas(w);
}

}  // namespace brush::detail
