#pragma once
// Private to brush/: the scaffold the batched paths of the soften step share. Each works on a
// copy of a window of the canvas, from the pixel its blocks reach up and left of the disk to
// the one down and right, in local coordinates (col, row) from that window's top-left cell.
// The paths differ in how they lay the copy out and blend it, not in what they copy, which
// rectangle they report or how they divide.

#include "brush/pixel_view.h"
#include "brush/soften_stroke.h"
#include "brush/stroke_rings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace brush::detail {

inline constexpr std::uint32_t Opaque = 0xFF000000u;

// The local window and its canvas part.
struct StepWindow {
    std::int32_t x0 = 0, y0 = 0;          // canvas pixel of local (0, 0)
    std::int32_t width = 0, height = 0;   // local size
    std::int32_t ax = 0, bx = 0, ay = 0, by = 0;  // the canvas part, inclusive local bounds

    bool allOnCanvas() const { return ax == 0 && ay == 0 && bx == width - 1 && by == height - 1; }
};

// The window with corners (x0, y0) and (x1, y1), inclusive canvas pixels, clipped to the
// canvas. False when no cell of it lies on the canvas: the whole disk and its blocks are off.
inline bool clipWindow(const PixelView& view, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1, StepWindow& w)
{
    const std::int32_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    const std::int32_t cx1 = std::min(x1, view.width - 1), cy1 = std::min(y1, view.height - 1);
    if (cx0 > cx1 || cy0 > cy1)
        return false;
    w = {x0, y0, x1 - x0 + 1, y1 - y0 + 1, cx0 - x0, cx1 - x0, cy0 - y0, cy1 - y0};
    return true;
}

// Columns from..to of one local row (none when from > to).
struct ColumnSpan {
    std::int32_t from = 0;
    std::int32_t to = -1;
};

// Copies canvas pixels into the working copy for local rows top..bottom, the columns
// spanOf(row) of each, with `orBits` set in every copied word. `Layout` places cells:
// copyRowIn(src, row, from, to, orBits) copies src[from..to] into local row `row`.
template <class Layout, class Spans>
void copyIn(const PixelView& view, const StepWindow& w, Layout& cells, std::int32_t top,
            std::int32_t bottom, const Spans& spanOf, std::uint32_t orBits)
{
    for (std::int32_t row = top; row <= bottom; ++row) {
        const ColumnSpan s = spanOf(row);
        if (s.from <= s.to)
            cells.copyRowIn(view.bits + (w.y0 + row) * view.stride + w.x0, row, s.from, s.to,
                            orBits);
    }
}

// Copies the working copy back, the same rows and spans as copyIn takes, with
// copyRowOut(dst, row, from, to).
template <class Layout, class Spans>
void copyOut(const PixelView& view, const StepWindow& w, Layout& cells, std::int32_t top,
             std::int32_t bottom, const Spans& spanOf)
{
    for (std::int32_t row = top; row <= bottom; ++row) {
        const ColumnSpan s = spanOf(row);
        if (s.from <= s.to)
            cells.copyRowOut(view.bits + (w.y0 + row) * view.stride + w.x0, row, s.from, s.to);
    }
}

// The bounding rectangle of the cells a step writes, gathered in local coordinates.
class WrittenBounds {
public:
    void add(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom)
    {
        m_left = std::min(m_left, left);
        m_right = std::max(m_right, right);
        m_top = std::min(m_top, top);
        m_bottom = std::max(m_bottom, bottom);
    }
    bool isEmpty() const { return m_left > m_right; }
    std::int32_t left() const { return m_left; }
    std::int32_t right() const { return m_right; }
    std::int32_t top() const { return m_top; }
    std::int32_t bottom() const { return m_bottom; }
    // On the canvas; assumes !isEmpty().
    PixelRect onCanvas(const StepWindow& w) const
    {
        return {w.x0 + m_left, w.y0 + m_top, m_right - m_left + 1, m_bottom - m_top + 1};
    }

private:
    std::int32_t m_left = INT32_MAX, m_right = INT32_MIN, m_top = INT32_MAX, m_bottom = INT32_MIN;
};

// The divisor the blend uses for self weight `weight` and its tie rule. From
// LargestDivisor up, |e| / D < 1/2 for every colour channel (e = sum - 4 * own, |e| <= 3 * 255),
// so every channel stays as it is: all larger divisors give the same pixels as this one,
// which keeps the lane arithmetic inside 16 bits.
inline constexpr std::int32_t LargestDivisor = 2 * 3 * 255 + 1;
struct BlendDivisor {
    std::int32_t value = 3;
    bool ties = false;  // value is even, so an exact half can occur
};
inline BlendDivisor blendDivisor(std::int16_t weight)
{
    const std::int32_t d = std::min<std::int32_t>(weight + 3, LargestDivisor);
    return {d, d % 2 == 0};
}

// A table per radius 0..MaxRadius, worked out on first use and kept for the process; safe to
// read from any thread.
template <class Table, Table (*Make)(std::int32_t)>
const Table& perRadius(std::int32_t radius)
{
    struct Cache {
        std::array<std::once_flag, MaxRadius + 1> once;
        std::array<Table, MaxRadius + 1> tables;
    };
    static Cache cache;
    const auto n = static_cast<std::size_t>(radius);
    std::call_once(cache.once[n], [n, radius] { cache.tables[n] = Make(radius); });
    return cache.tables[n];
}

// halfWidth[i + d] = the largest j with i*i + j*j <= d*d, for i = -d..d (by symmetry also the
// largest i for a given j).
std::vector<std::int32_t> makeDiskHalfWidths(std::int32_t d);
inline const std::vector<std::int32_t>& diskHalfWidths(std::int32_t d)
{
    return perRadius<std::vector<std::int32_t>, makeDiskHalfWidths>(d);
}

// make() for `keys`, kept per thread (and per call site, as each has its own Make) for the
// last keys asked: every step of a stroke asks the same again. The keys are compared in place
// and copied only when they change, so a hit allocates nothing.
template <class Make, class... Keys>
const auto& lastPerThread(Make make, const Keys&... keys)
{
    struct Last {
        std::optional<std::tuple<Keys...>> keys;
        decltype(make()) value;
    };
    thread_local Last last;
    if (!last.keys || !(*last.keys == std::tie(keys...))) {
        last.value = make();
        last.keys.emplace(keys...);
    }
    return last.value;
}

// The rings for (radius, passes), kept per thread for the last pair asked.
const std::vector<Ring>& cachedRings(std::int32_t radius, std::int32_t passes);

}  // namespace brush::detail
