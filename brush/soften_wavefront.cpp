#include "brush/soften_wavefront.h"

#if defined(LUMBRISCA_SOFTEN_WAVEFRONT)

#include "brush/soften_kernel.h"
#include "brush/soften_lanes.h"
#include "brush/soften_window.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

// Order. Two blocks that share no pixel commute, so any order that keeps the per-pixel order
// between every two overlapping blocks (offsets at most one apart in i and in j) gives the same
// pixels. Within a ring the per-pixel order runs column by column, so of the neighbours of
// block (i, j) the ones to come first are (i - 1, j - 1), (i - 1, j), (i - 1, j + 1) and
// (i, j - 1). The level 2i + j is lower for each of them (by 3, 2, 1 and 1), so sweeping a ring
// level by level keeps every overlapping pair in order, while two blocks of one level,
// (i, j), (i + 1, j - 2), ..., lie at least two apart in j and share no pixel: they are blended
// side by side, four in the lanes of a vector. Rings run one after the other.
//
// Layout. The working copy is stored skewed: local pixel (col, row) lives in slot row
// (row + 2 * col) mod the slot row count, at column col. Then position k of the blocks of one
// level at consecutive columns is a run of consecutive words:
//   k = 0 (col,     row)      slot row t        (t = row + 2 * col of the block's own pixel)
//   k = 1 (col,     row - 1)  slot row t - 1
//   k = 2 (col - 1, row - 1)  slot row t - 3
//   k = 3 (col - 1, row)      slot row t - 2
// and four blocks of a level are four plain vector loads and stores. Pixels of one column never
// share a slot because there are at least as many slot rows as local rows, and the four slot
// rows of a level are distinct because there are at least four of them.
//
// Off-canvas cells are held at black with alpha 0, on-canvas cells carry alpha 0xFF whatever
// the canvas had, as after any SetPixelV. The alpha top bit then tells a store which cells it
// may write.

namespace brush::detail {

namespace {

// Which lanes of a group of blocks a store may change.
enum class Cells {
    Tested,   // the ring's lanes, on on-canvas cells only (the alpha top bit tells)
    OnCanvas, // the ring's lanes; every cell of the window is on the canvas
};

// Blends `Blocks` (4 or 2) blocks of one level side by side. p[k] points at position k of the
// first block; `write` has the RGB bytes set in the lanes of the ring's blocks.
template <bool Ties, Cells Mode, int Blocks>
inline void blendBlocks(std::uint32_t* const p[4], __m128i write, const LaneDivisor& dv)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i px[4], lo[4], hi[4];
    for (int k = 0; k < 4; ++k) {
        const auto* from = reinterpret_cast<const __m128i*>(p[k]);
        px[k] = Blocks == 4 ? _mm_loadu_si128(from) : _mm_loadl_epi64(from);
        lo[k] = _mm_unpacklo_epi8(px[k], zero);  // blocks 0 and 1, one channel per lane
        if constexpr (Blocks == 4)
            hi[k] = _mm_unpackhi_epi8(px[k], zero);  // blocks 2 and 3
    }
    const __m128i sumLo = _mm_add_epi16(_mm_add_epi16(lo[0], lo[1]), _mm_add_epi16(lo[2], lo[3]));
    __m128i sumHi = zero;
    if constexpr (Blocks == 4)
        sumHi = _mm_add_epi16(_mm_add_epi16(hi[0], hi[1]), _mm_add_epi16(hi[2], hi[3]));
    for (int k = 0; k < 4; ++k) {
        __m128i out = _mm_packus_epi16(blendLanes<Ties>(lo[k], sumLo, dv),
                                       Blocks == 4 ? blendLanes<Ties>(hi[k], sumHi, dv) : zero);
        __m128i mask = write;
        if constexpr (Mode == Cells::Tested)
            mask = _mm_and_si128(mask, _mm_srai_epi32(px[k], 31));
        // Lanes outside the mask store back what they read.
        out = _mm_xor_si128(px[k], _mm_and_si128(_mm_xor_si128(px[k], out), mask));
        auto* to = reinterpret_cast<__m128i*>(p[k]);
        if constexpr (Blocks == 4)
            _mm_storeu_si128(to, out);
        else
            _mm_storel_epi64(to, out);
    }
}

// The RGB bytes of the first n (1..4) of four pixels.
inline __m128i firstLanes(std::int32_t n)
{
    alignas(16) static constexpr std::uint32_t Table[8] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
                                                           0x00FFFFFF, 0, 0, 0, 0};
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Table + 4 - n));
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

// Offsets i from lo to hi (none when lo > hi).
struct Span {
    std::int32_t lo = 0;
    std::int32_t hi = -1;
};
static_assert(sizeof(Span) == 8, "diskLevels stores spans as pairs of 32-bit lanes");

// The offsets of the disk of radius d by level: entry tau + reach holds the i with
// i*i + (tau - 2i)^2 <= d*d, for every level tau from -reach to reach; on the disk
// |2i + j| <= sqrt(5) d, so reach = floor(sqrt(5 d*d)). Worked out once per ring, four levels
// at a time and without data-dependent branches, so that the sweep finds its bounds without a
// square root or a mispredicted jump between two levels. (Checked against the definition for
// every radius up to MaxRadius.)
std::vector<Span> makeDiskLevels(std::int32_t d)
{
    const std::int32_t reach = isqrt(5 * d * d);
    const std::int32_t count = 2 * reach + 1;
    std::vector<Span> spans(static_cast<std::size_t>((count + 3) / 4 * 4));
    // Every number below is an integer under 2^24 or a square root of one, so the float lanes
    // hold the integers exactly; rounding only touches the roots, by far less than one.
    const __m128 d2 = _mm_set1_ps(static_cast<float>(d * d));
    const __m128 fiveD2 = _mm_set1_ps(static_cast<float>(5 * d * d));
    const __m128 fifth = _mm_set1_ps(0.2f);
    const __m128i one = _mm_set1_epi32(1);
    __m128i tauLanes = _mm_add_epi32(_mm_set1_epi32(-reach), _mm_set_epi32(3, 2, 1, 0));
    for (std::int32_t n = 0; n < count; n += 4) {
        const __m128 tau = _mm_cvtepi32_ps(tauLanes);
        tauLanes = _mm_add_epi32(tauLanes, _mm_set1_epi32(4));
        // All ones where offset i of level tau is on the disk.
        const auto on = [&](__m128i i) {
            const __m128 fi = _mm_cvtepi32_ps(i);
            const __m128 j = _mm_sub_ps(tau, _mm_add_ps(fi, fi));
            return _mm_castps_si128(
                _mm_cmple_ps(_mm_add_ps(_mm_mul_ps(fi, fi), _mm_mul_ps(j, j)), d2));
        };
        // The real roots of i*i + (tau - 2i)^2 = d*d (the lanes past the last level see a
        // clamped discriminant and are never read) ...
        const __m128 root =
            _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(fiveD2, _mm_mul_ps(tau, tau)), _mm_setzero_ps()));
        const __m128 twoTau = _mm_add_ps(tau, tau);
        const __m128 x1 = _mm_mul_ps(_mm_sub_ps(twoTau, root), fifth);
        const __m128 x2 = _mm_mul_ps(_mm_add_ps(twoTau, root), fifth);
        // ... the ceiling of the lower and the floor of the upper by truncation (true compare
        // lanes are -1) ...
        __m128i lo = _mm_cvttps_epi32(x1);
        lo = _mm_sub_epi32(lo, _mm_castps_si128(_mm_cmpgt_ps(x1, _mm_cvtepi32_ps(lo))));
        __m128i hi = _mm_cvttps_epi32(x2);
        hi = _mm_add_epi32(hi, _mm_castps_si128(_mm_cmplt_ps(x2, _mm_cvtepi32_ps(hi))));
        // ... then one step each way for a root that rounding put on the wrong side of an
        // integer.
        lo = _mm_add_epi32(lo, on(_mm_sub_epi32(lo, one)));
        lo = _mm_add_epi32(_mm_add_epi32(lo, one), on(lo));
        hi = _mm_sub_epi32(hi, on(_mm_add_epi32(hi, one)));
        hi = _mm_sub_epi32(_mm_sub_epi32(hi, one), on(hi));
        auto* to = reinterpret_cast<__m128i*>(spans.data() + n);
        _mm_storeu_si128(to, _mm_unpacklo_epi32(lo, hi));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(lo, hi));
    }
    spans.resize(static_cast<std::size_t>(count));
    return spans;
}

const std::vector<Span>& diskLevels(std::int32_t d)
{
    return perRadius<std::vector<Span>, makeDiskLevels>(d);
}

Span levelSpan(const std::vector<Span>& spans, std::int32_t tau)
{
    const auto reach = static_cast<std::int32_t>(spans.size() / 2);
    if (tau < -reach || tau > reach)
        return {};
    return spans[static_cast<std::size_t>(tau + reach)];
}

// The skewed working copy of the local window: local pixel (col, row), both 0..2r + 1, is
// canvas pixel (px - r - 1 + col, py - r - 1 + row); block (i, j) has its own pixel at
// col = i + r + 1, row = j + r + 1.
struct SkewedWindow {
    StepWindow area;
    std::int32_t r = 0;
    std::int32_t slotRows = 0;  // a power of two, at least 4 and at least 2r + 2
    std::int32_t stride = 0;    // words per slot row: the window plus room for a last vector
    std::uint32_t* words = nullptr;

    std::uint32_t* slotRow(std::int32_t t)
    {
        return words + static_cast<std::ptrdiff_t>(t & (slotRows - 1)) * stride;
    }

    // Along a local row the slot row grows by 2 per column and wraps around; forRowPieces cuts
    // the row at the wraps and calls f(cell, col, n, step) for each piece: n cells from column col,
    // `step` words apart from `cell` on.
    template <class F>
    void forRowPieces(std::int32_t row, std::int32_t from, std::int32_t to, F f) const
    {
        const std::ptrdiff_t step = 2 * static_cast<std::ptrdiff_t>(stride) + 1;
        for (std::int32_t col = from; col <= to;) {
            const std::int32_t slot = (row + 2 * col) & (slotRows - 1);
            const std::int32_t n = std::min(to - col + 1, (slotRows - slot + 1) / 2);
            f(words + static_cast<std::ptrdiff_t>(slot) * stride + col, col, n, step);
            col += n;
        }
    }

    // The cells of a row lie `step` words apart, so four at a time go through one vector.
    void copyRowIn(const std::uint32_t* src, std::int32_t row, std::int32_t from, std::int32_t to,
                   std::uint32_t orBits) const
    {
        forRowPieces(row, from, to, [src, orBits](std::uint32_t* cell, std::int32_t col,
                                                  std::int32_t n, std::ptrdiff_t step) {
            const __m128i bits = _mm_set1_epi32(static_cast<std::int32_t>(orBits));
            std::int32_t m = 0;
            for (; m + 4 <= n; m += 4, cell += 4 * step) {
                const __m128i v = _mm_or_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + col + m)), bits);
                cell[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
                cell[step] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1)));
                cell[2 * step] =
                    static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2)));
                cell[3 * step] =
                    static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3)));
            }
            for (; m < n; ++m, cell += step)
                *cell = src[col + m] | orBits;
        });
    }

    void copyRowOut(std::uint32_t* dst, std::int32_t row, std::int32_t from, std::int32_t to) const
    {
        forRowPieces(row, from, to, [dst](const std::uint32_t* cell, std::int32_t col,
                                          std::int32_t n, std::ptrdiff_t step) {
            std::int32_t m = 0;
            for (; m + 4 <= n; m += 4, cell += 4 * step) {
                const __m128i v = _mm_setr_epi32(
                    static_cast<std::int32_t>(cell[0]), static_cast<std::int32_t>(cell[step]),
                    static_cast<std::int32_t>(cell[2 * step]),
                    static_cast<std::int32_t>(cell[3 * step]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + col + m), v);
            }
            for (; m < n; ++m, cell += step)
                dst[col + m] = *cell;
        });
    }
};

// The blocks of one level in lanes first..last, in a window that may reach off the canvas.
template <bool Ties>
void blendRun(std::uint32_t* const rows[4], std::int32_t first, std::int32_t last,
              const LaneDivisor& dv)
{
    for (std::int32_t col = first; col <= last; col += 4) {
        const std::int32_t n = last - col + 1;
        std::uint32_t* const p[4] = {rows[0] + col, rows[1] + col, rows[2] + col, rows[3] + col};
        if (n >= 4)
            blendBlocks<Ties, Cells::Tested, 4>(p, firstLanes(4), dv);
        else if (n == 3)
            blendBlocks<Ties, Cells::Tested, 4>(p, firstLanes(3), dv);
        else
            blendBlocks<Ties, Cells::Tested, 2>(p, firstLanes(n), dv);
    }
}

// The ring's blocks of one level: the four slot rows that hold positions k = 0..3 of its
// blocks (row k shifted so that column col addresses the block of column col), and up to two
// runs of columns, left and right of the hole the ring before left; run 1 is empty unless
// the hole splits the level.
struct Level {
    std::uint32_t* rows[4];
    ColumnSpan runs[2];
    std::int32_t tau;
};

struct Sse2Kernel {
    template <bool Ties>
    static void blend(const Level& level, const LaneDivisor& dv)
    {
        for (const ColumnSpan& run : level.runs)
            blendRun<Ties>(level.rows, run.from, run.to, dv);
    }
};

// One ring, level by level. `disk` holds the ring's disk by level, `hole` the disk of the ring
// before (whose offsets are done), or nothing for the first ring. Kernel::blend does the
// blocks of each level.
template <class Kernel, bool Ties, class Divisor>
inline void sweepRing(SkewedWindow& w, const std::vector<Span>& disk,
                      const std::vector<Span>* hole, const Divisor& dv)
{
    const std::int32_t r = w.r;
    const auto reach = static_cast<std::int32_t>(disk.size() / 2);
    for (std::int32_t tau = -reach; tau <= reach; ++tau) {
        const Span s = disk[static_cast<std::size_t>(tau + reach)];
        // Lanes are local columns. Leave out blocks with no cell on the canvas (they read black
        // and every write is dropped): columns col - 1..col must meet ax..bx and rows
        // t - 2 col - 1..t - 2 col must meet ay..by.
        const std::int32_t t = tau + 3 * (r + 1);
        const std::int32_t first = std::max({s.lo + r + 1, w.area.ax, (t - w.area.by) >> 1});
        const std::int32_t last = std::min({s.hi + r + 1, w.area.bx + 1, (t - w.area.ay) >> 1});
        if (first > last)
            continue;
        Level level{{w.slotRow(t), w.slotRow(t - 1), w.slotRow(t - 3) - 1, w.slotRow(t - 2) - 1},
                    {{first, last}, {}},
                    tau};
        const Span h = hole ? levelSpan(*hole, tau) : Span{};
        if (h.lo <= h.hi) {
            level.runs[0].to = std::min(last, h.lo + r);
            level.runs[1] = {std::max(first, h.hi + r + 2), last};
        }
        Kernel::template blend<Ties>(level, dv);
    }
}

template <class Kernel, bool Ties, class Divisor>
inline void sweepRings(SkewedWindow& w, const std::vector<Ring>& rings, const Divisor& dv)
{
    const std::vector<Span>* before = nullptr;
    for (const Ring& ring : rings) {
        const std::vector<Span>& disk = diskLevels(ring.radius);
        sweepRing<Kernel, Ties>(w, disk, before, dv);
        before = &disk;
    }
}

// The AVX2 kernel. Position k of four blocks, widened to 16-bit lanes straight from memory,
// fills one 256-bit register, so a group of blocks takes half the SSE2 kernel's instructions.
// It runs the planned sweep below; steps at the canvas's edges keep the SSE2 kernel, where
// pairing the short runs of a level in one register cost more than it saved.

// Blends the four blocks of px (position k of lane n's block in px[k] lane n); lanes outside
// `write` (RGB bytes of the ring's lanes) keep px.
template <bool Ties>
LUMBRISCA_AVX2 inline void blendFour(const __m128i px[4], __m128i out[4], __m128i write,
                                     const LaneDivisor256& dv)
{
    __m256i c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = _mm256_cvtepu8_epi16(px[k]);
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(c[0], c[1]), _mm256_add_epi16(c[2], c[3]));
    for (int k = 0; k < 4; ++k) {
        const __m256i b = blendLanes<Ties>(c[k], sum, dv);
        out[k] = _mm_packus_epi16(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
        out[k] = _mm_blendv_epi8(px[k], out[k], write);
    }
}

// Every block writes its four cells, so the cells written are those of the blocks of the full
// disk: in local row `row` the columns r - h..r + 1 + h, h the half width of the disk at the
// block rows j = row - r - 1 (where `row` is the lower block row) and j = row - r (the upper
// one), clipped to the canvas. Worked out once per step for every row of the window, as
// copying in, copying out and the bounds all ask for them.
struct WrittenRows {
    // Left uninitialised on purpose: only rows ay..by are set and read, and clearing the whole
    // array cost small steps more than the rest of their bookkeeping.
    struct Span {
        std::int32_t from, to;
    };
    std::array<Span, 2 * MaxRadius + 2> spans;
    WrittenBounds bounds;

    WrittenRows(const StepWindow& w, std::int32_t r)
    {
        const auto& halfWidth = diskHalfWidths(r);
        // The bounds gather in locals and go into `bounds` once: updating the members row by
        // row made the loop wait on its own stores.
        std::int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
        for (std::int32_t row = w.ay; row <= w.by; ++row) {
            std::int32_t h = -1;
            if (row >= 1)
                h = halfWidth[static_cast<std::size_t>(row - 1)];
            if (row <= 2 * r)
                h = std::max(h, halfWidth[static_cast<std::size_t>(row)]);
            const ColumnSpan s{std::max(w.ax, r - h), std::min(w.bx, r + 1 + h)};
            spans[static_cast<std::size_t>(row)] = {s.from, s.to};
            if (s.from <= s.to) {
                left = std::min(left, s.from);
                right = std::max(right, s.to);
                top = std::min(top, row);
                bottom = row;
            }
        }
        if (left <= right)
            bounds.add(left, right, top, bottom);
    }
    ColumnSpan operator()(std::int32_t row) const
    {
        const Span s = spans[static_cast<std::size_t>(row)];
        return {s.from, s.to};
    }
};

// The slot rows for radius r.
void shapeSlots(SkewedWindow& w, std::int32_t r)
{
    w.r = r;
    const std::int32_t side = 2 * r + 2;
    w.slotRows = 4;
    while (w.slotRows < side)
        w.slotRows *= 2;
    w.stride = side + 4;
}

// A step whose window lies wholly on the canvas, which is nearly every step of a stroke,
// blends the same groups of blocks at the same places of the working copy wherever it is. So
// its sweep is worked out once for the rings of a stroke, as a list of groups in sweep order,
// and then run as one straight loop: the run lengths that change from level to level and the
// branches on them, the sweep's main cost, go.

// Four blocks of one level: word offsets in the working copy of position k of the first
// block, and how many (1..4) of the four are the ring's. Loads reach past a run by up to three
// blocks; that is harmless because groups run in order and such lanes are stored back as
// read, before any later group may change them.
struct Group {
    std::int32_t cell[4];
    std::int32_t lanes;
};

// Records the groups of a ring's sweep instead of blending them, each with the place in the
// plan of its level: the level plus `lag`.
struct GroupRecorder {
    std::vector<std::pair<std::int32_t, Group>>* groups;
    const std::uint32_t* words;
    std::int32_t lag;
};

struct RecordingKernel {
    template <bool>
    static void blend(const Level& level, const GroupRecorder& to)
    {
        for (const ColumnSpan& run : level.runs)
            for (std::int32_t col = run.from; col <= run.to; col += 4) {
                Group g{};
                for (int k = 0; k < 4; ++k)
                    g.cell[k] = static_cast<std::int32_t>(level.rows[k] + col - to.words);
                g.lanes = std::min(4, run.to - col + 1);
                to.groups->emplace_back(level.tau + to.lag, g);
            }
    }
};

std::vector<Group> planSweep(std::int32_t r, const std::vector<Ring>& rings)
{
    SkewedWindow w;
    shapeSlots(w, r);
    const std::int32_t side = 2 * r + 2;
    w.area = {0, 0, side, side, 0, side - 1, 0, side - 1};
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w.slotRows * w.stride));
    w.words = words.data();
    // The rings overlap in time: level tau of ring n goes with level tau - RingLag * n of
    // ring 0, so that one level's groups wait less for the stores of the level before. Two
    // blocks of rings m < n that overlap have levels at most 3 apart, so with a lag of 4 the
    // one of ring m still comes first; within a ring the levels keep their order.
    constexpr std::int32_t RingLag = 4;
    std::vector<std::pair<std::int32_t, Group>> placed;
    const std::vector<Span>* before = nullptr;
    for (std::size_t n = 0; n < rings.size(); ++n) {
        const std::vector<Span>& disk = diskLevels(rings[n].radius);
        sweepRing<RecordingKernel, false>(
            w, disk, before,
            GroupRecorder{&placed, w.words, RingLag * static_cast<std::int32_t>(n)});
        before = &disk;
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Group> groups;
    groups.reserve(placed.size());
    for (const auto& [place, g] : placed)
        groups.push_back(g);
    return groups;
}

// The plan for the last radius and rings this thread asked for.
const std::vector<Group>& plannedSweep(std::int32_t r, const std::vector<Ring>& rings)
{
    return lastPerThread([&] { return planSweep(r, rings); }, r, rings);
}

template <bool Ties>
void sweepPlannedSse2(std::uint32_t* words, const std::vector<Group>& groups,
                      const LaneDivisor& dv)
{
    for (const Group& g : groups) {
        std::uint32_t* const p[4] = {words + g.cell[0], words + g.cell[1], words + g.cell[2],
                                     words + g.cell[3]};
        blendBlocks<Ties, Cells::OnCanvas, 4>(p, firstLanes(g.lanes), dv);
    }
}

template <bool Ties>
LUMBRISCA_AVX2 void sweepPlannedAvx2(std::uint32_t* words, const std::vector<Group>& groups,
                                     const LaneDivisor& dv)
{
    const LaneDivisor256 dv256(dv);
    for (const Group& g : groups) {
        __m128i px[4], out[4];
        for (int k = 0; k < 4; ++k)
            px[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + g.cell[k]));
        blendFour<Ties>(px, out, firstLanes(g.lanes), dv256);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + g.cell[k]), out[k]);
    }
}

template <bool Ties>
void sweepAll(SkewedWindow& w, const std::vector<Ring>& rings, const LaneDivisor& dv)
{
    const Kernel kernel = activeKernel();
    if (w.area.allOnCanvas()) {
        const std::vector<Group>& groups = plannedSweep(w.r, rings);
        if (kernel == Kernel::Avx2)
            sweepPlannedAvx2<Ties>(w.words, groups, dv);
        else
            sweepPlannedSse2<Ties>(w.words, groups, dv);
    } else {
        sweepRings<Sse2Kernel, Ties>(w, rings, dv);
    }
}

// The AVX2 kernel on a window wholly on the canvas, with a divisor that the direct division
// takes. Its working copy holds each cell as its four channels widened to 16 bits, one 64-bit
// word per cell in the slots of SkewedWindow, so that position k of four blocks is one 256-bit
// load and one store: a cell is widened once on the way in and packed once on the way out,
// instead of at every block that touches it. Lanes outside a group's blocks are kept as
// blendLanesDirect keeps them, which holds for values 0..255: cells this step does not copy in
// hold what an earlier one left, and every store here leaves channels in that range. Any divisor
// the direct division does not take goes the way of the 8-bit working copy.
template <DirectForm Form>
LUMBRISCA_AVX2 void sweepWide(std::uint64_t* cells, const std::vector<Group>& groups,
                              const DirectDivisor256& dv)
{
    for (const Group& g : groups) {
        __m256i c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + g.cell[k]));
        const int row = g.lanes - 1;
        const __m256i weights =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(dv.weights[row]));
        const __m256i biasedSum = _mm256_add_epi16(
            _mm256_and_si256(
                _mm256_add_epi16(_mm256_add_epi16(c[0], c[1]), _mm256_add_epi16(c[2], c[3])),
                DirectDivisor256::sumMaskRow(row)),
            dv.bias);
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + g.cell[k]),
                                blendLanesDirect<Form>(c[k], biasedSum, weights, dv));
    }
}

// Windows wider than StripFrom columns are copied in strips of StripWidth columns.
constexpr std::int32_t StripFrom = 128;
constexpr std::int32_t StripWidth = 64;

// The whole step that way; false, having done nothing, for a divisor it does not take.
LUMBRISCA_AVX2 bool softenWide(const PixelView& view, const SkewedWindow& w,
                               const WrittenRows& written, const std::vector<Ring>& rings,
                               const BlendDivisor& divisor)
{
    const DirectDivisor256 direct(divisor.value);
    if (!direct.exact)
        return false;
    const auto size = static_cast<std::size_t>(w.slotRows) * static_cast<std::size_t>(w.stride);
    thread_local std::vector<std::uint64_t> wide;
    if (wide.size() < size)
        wide.resize(size);
    std::uint64_t* const cells = wide.data();
    const std::ptrdiff_t step = 2 * static_cast<std::ptrdiff_t>(w.stride) + 1;
    const std::int32_t top = written.bounds.top(), bottom = written.bounds.bottom();
    // Along a local row the slot row grows by 2 per column; the row is cut where it wraps, as
    // in SkewedWindow::forRowPieces.
    const auto piece = [&w](std::int32_t row, std::int32_t col, std::int32_t to,
                            std::int32_t& slot) {
        slot = (row + 2 * col) & (w.slotRows - 1);
        return std::min(to - col + 1, (w.slotRows - slot + 1) / 2);
    };
    // A local row's cells lie a slot row apart, each on a cache line of its own, and a line
    // holds cells of rows far apart. Copied a whole row at a time, a large brush's copy (2 MB
    // at radius 250) would be fetched again for every row that meets a line; copied in strips
    // of columns, top to bottom, the lines a strip touches (about 300 KB) stay in the cache
    // until it is done with them. A small brush's copy is smaller than one strip's. (Strips
    // of 32 to 64 columns measured best with bench_large_brush; 8 cost a quarter more.)
    const std::int32_t stripWidth = w.area.width > StripFrom ? StripWidth : w.area.width;
    const auto strip = [&written](std::int32_t row, std::int32_t first, std::int32_t last) {
        const ColumnSpan span = written(row);
        return ColumnSpan{std::max(span.from, first), std::min(span.to, last)};
    };
    const std::int32_t left = written.bounds.left(), right = written.bounds.right();
    const __m128i opaque = _mm_set1_epi32(static_cast<std::int32_t>(Opaque));
    for (std::int32_t first = left; first <= right; first += stripWidth) {
        for (std::int32_t row = top; row <= bottom; ++row) {
            const ColumnSpan span = strip(row, first, first + stripWidth - 1);
            const std::uint32_t* src = view.bits + (w.area.y0 + row) * view.stride + w.area.x0;
            for (std::int32_t col = span.from, slot = 0; col <= span.to;) {
                const std::int32_t n = piece(row, col, span.to, slot);
                std::uint64_t* cell = cells + static_cast<std::ptrdiff_t>(slot) * w.stride + col;
                std::int32_t m = 0;
                for (; m + 4 <= n; m += 4, cell += 4 * step) {
                    const __m256i v = _mm256_cvtepu8_epi16(_mm_or_si128(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + col + m)), opaque));
                    const __m128i lo = _mm256_castsi256_si128(v);
                    const __m128i hi = _mm256_extracti128_si256(v, 1);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(cell), lo);
                    _mm_storeh_pd(reinterpret_cast<double*>(cell + step), _mm_castsi128_pd(lo));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + 2 * step), hi);
                    _mm_storeh_pd(reinterpret_cast<double*>(cell + 3 * step), _mm_castsi128_pd(hi));
                }
                for (; m < n; ++m, cell += step)
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(cell),
                                     _mm_cvtepu8_epi16(_mm_cvtsi32_si128(
                                         static_cast<std::int32_t>(src[col + m] | Opaque))));
                col += n;
            }
        }
    }
    const std::vector<Group>& groups = plannedSweep(w.r, rings);
    switch (direct.form) {
    case DirectForm::Odd:
        sweepWide<DirectForm::Odd>(cells, groups, direct);
        break;
    case DirectForm::Even:
        sweepWide<DirectForm::Even>(cells, groups, direct);
        break;
    case DirectForm::EvenHalved:
        sweepWide<DirectForm::EvenHalved>(cells, groups, direct);
        break;
    case DirectForm::OddSaturated:
        sweepWide<DirectForm::OddSaturated>(cells, groups, direct);
        break;
    }
    for (std::int32_t first = left; first <= right; first += stripWidth) {
        for (std::int32_t row = top; row <= bottom; ++row) {
            const ColumnSpan span = strip(row, first, first + stripWidth - 1);
            std::uint32_t* dst = view.bits + (w.area.y0 + row) * view.stride + w.area.x0;
            for (std::int32_t col = span.from, slot = 0; col <= span.to;) {
                const std::int32_t n = piece(row, col, span.to, slot);
                const std::uint64_t* cell =
                    cells + static_cast<std::ptrdiff_t>(slot) * w.stride + col;
                const auto load = [](const std::uint64_t* at) {
                    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
                };
                std::int32_t m = 0;
                for (; m + 4 <= n; m += 4, cell += 4 * step)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(dst + col + m),
                        _mm_packus_epi16(_mm_unpacklo_epi64(load(cell), load(cell + step)),
                                         _mm_unpacklo_epi64(load(cell + 2 * step),
                                                            load(cell + 3 * step))));
                for (; m < n; ++m, cell += step) {
                    const __m128i v = load(cell);
                    dst[col + m] =
                        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
                }
                col += n;
            }
        }
    }
    return true;
}

}  // namespace

PixelRect softenWavefront(const PixelView& view, std::int32_t px, std::int32_t py,
                          std::int32_t r, const std::vector<Ring>& rings, std::int16_t weight)
{
    SkewedWindow w;
    if (!clipWindow(view, px - r - 1, py - r - 1, px + r, py + r, w.area))
        return {};
    const WrittenRows written(w.area, r);
    const WrittenBounds& bounds = written.bounds;
    if (bounds.isEmpty())
        return {};  // the canvas meets the window only where no block reaches

    shapeSlots(w, r);
    const BlendDivisor divisor = blendDivisor(weight);
    if (w.area.allOnCanvas() && activeKernel() == Kernel::Avx2 &&
        softenWide(view, w, written, rings, divisor))
        return bounds.onCanvas(w.area);
    const auto size = static_cast<std::size_t>(w.slotRows) * static_cast<std::size_t>(w.stride);
    thread_local std::vector<std::uint32_t> words;
    if (words.size() < size)
        words.resize(size);
    w.words = words.data();
    // Blocks read only cells they write, so those are all the copy needs; the copied ones are
    // opaque whatever the canvas had, as after any SetPixelV. Off-canvas cells must read as
    // black with alpha 0; where the whole window is on the canvas there are none, and cells
    // left from an earlier step are read only by lanes whose stores put them back.
    if (!w.area.allOnCanvas())
        std::fill_n(w.words, size, 0u);
    copyIn(view, w.area, w, bounds.top(), bounds.bottom(), written, Opaque);
    const LaneDivisor dv(divisor.value);
    if (divisor.ties)
        sweepAll<true>(w, rings, dv);
    else
        sweepAll<false>(w, rings, dv);
    // Only written cells go back, so the others keep the canvas's own alpha.
    copyOut(view, w.area, w, bounds.top(), bounds.bottom(), written);
    return bounds.onCanvas(w.area);
}

}  // namespace brush::detail

#endif  // LUMBRISCA_SOFTEN_WAVEFRONT
