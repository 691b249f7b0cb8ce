#include "history/stroke_history.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace history {

namespace {

using brush::PixelRect;
using brush::PixelView;

PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const std::int32_t left = std::min(a.left, b.left);
    const std::int32_t top = std::min(a.top, b.top);
    const std::int32_t right = std::max(a.left + a.width, b.left + b.width);
    const std::int32_t bottom = std::max(a.top + a.height, b.top + b.height);
    return {left, top, right - left, bottom - top};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b)
{
    const std::int32_t left = std::max(a.left, b.left);
    const std::int32_t top = std::max(a.top, b.top);
    const std::int32_t right = std::min(a.left + a.width, b.left + b.width);
    const std::int32_t bottom = std::min(a.top + a.height, b.top + b.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

std::uint64_t tileKey(std::int32_t column, std::int32_t row)
{
    return (std::uint64_t{static_cast<std::uint32_t>(row)} << 32) |
           static_cast<std::uint32_t>(column);
}

// [first, last] of the pixels from `from` to `to` (inclusive) that lie in 0..size-1; empty
// (first > last) if none do.
void clipSpan(double from, double to, std::int32_t size, std::int32_t& first, std::int32_t& last)
{
    first = from <= 0 ? 0 : static_cast<std::int32_t>(std::min<double>(from, size));
    last = to >= size - 1 ? size - 1 : static_cast<std::int32_t>(std::max<double>(to, -1));
}

// A tile buffer, its pixels not set; null when memory runs short.
std::unique_ptr<std::uint32_t[]> newBuffer()
{
    constexpr std::size_t words = std::size_t{StrokeHistory::TileSize} * StrokeHistory::TileSize;
    return std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[words]);
}

}  // namespace

PixelRect stepReach(const PixelView& picture, float x, float y, std::int32_t radius)
{
    if (!std::isfinite(x) || !std::isfinite(y) || radius < 0)
        return {};
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    clipSpan(std::floor(fx) - radius - 1, std::ceil(fx) + radius, picture.width, left, right);
    clipSpan(std::floor(fy) - radius - 1, std::ceil(fy) + radius, picture.height, top, bottom);
    if (left > right || top > bottom)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

StrokeHistory::StrokeHistory(std::size_t boundBytes, std::size_t reserveBytes)
    : m_bound(boundBytes), m_reserveTiles(std::min(reserveBytes, boundBytes) / TileBytes)
{
    // Room for the whole reserve up front: giving a buffer back never allocates.
    m_spare.reserve(m_reserveTiles);
    m_openIndex.reserve(m_reserveTiles);
    refillReserve();
}

void StrokeHistory::refillReserve()
{
    while (m_spare.size() < m_reserveTiles && heldBytes() + TileBytes <= m_bound) {
        std::unique_ptr<std::uint32_t[]> buffer = newBuffer();
        if (!buffer)
            return;
        // Written, so that the system backs every page now and not in the step that takes it.
        std::memset(buffer.get(), 0, TileBytes);
        m_spare.push_back(std::move(buffer));
    }
}

std::unique_ptr<std::uint32_t[]> StrokeHistory::takeBuffer()
{
    if (!m_spare.empty()) {
        std::unique_ptr<std::uint32_t[]> buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }
    return newBuffer();
}

void StrokeHistory::giveBack(std::unique_ptr<std::uint32_t[]> buffer)
{
    if (buffer && m_spare.size() < m_reserveTiles)
        m_spare.push_back(std::move(buffer));  // within the capacity reserved: no allocation
}

void StrokeHistory::adopt(const PixelView& picture)
{
    if (picture.width == m_width && picture.height == m_height && m_sized)
        return;
    // The first picture is the one the history was made for, at its clean state; a later one
    // of another size is another picture, of which it knows nothing.
    const CleanMark mark = m_clean;
    clear();
    if (!m_sized)
        m_clean = mark;
    m_sized = true;
    m_width = picture.width;
    m_height = picture.height;
}

void StrokeHistory::beginStroke(const PixelView& picture)
{
    if (m_inStroke)
        endStroke(picture);
    adopt(picture);
    m_inStroke = true;
    m_unsaved = false;
}

void StrokeHistory::saveStep(const PixelView& picture, const PixelRect& reach)
{
    if (!m_inStroke)
        beginStroke(picture);
    adopt(picture);
    const PixelRect r = intersect(reach, {0, 0, picture.width, picture.height});
    if (r.isEmpty() || m_unsaved)
        return;
    m_open.changed = unite(m_open.changed, r);
    const std::int32_t firstColumn = r.left / TileSize, lastColumn = (r.left + r.width - 1) / TileSize;
    const std::int32_t firstRow = r.top / TileSize, lastRow = (r.top + r.height - 1) / TileSize;
    for (std::int32_t row = firstRow; row <= lastRow; ++row) {
        for (std::int32_t column = firstColumn; column <= lastColumn; ++column) {
            if (m_openIndex.count(tileKey(column, row)) != 0)
                continue;
            saveTile(picture, column, row);
            if (m_unsaved)
                return;
        }
    }
}

bool StrokeHistory::makeRoom()
{
    // A buffer of the reserve is inside the bound already; a new one must fit beside the rest.
    const auto full = [this] { return m_spare.empty() && heldBytes() + TileBytes > m_bound; };
    while (full() && !m_redo.empty()) {
        release(m_redo.front());
        m_redo.erase(m_redo.begin());
        m_clean.dropAfter(m_undo.size() + m_redo.size());
    }
    while (full() && !m_undo.empty()) {
        release(m_undo.front());
        m_undo.pop_front();
        m_clean.dropOldest(1);
    }
    return !full();
}

void StrokeHistory::saveTile(const PixelView& picture, std::int32_t column, std::int32_t row)
{
    bool kept = makeRoom();
    if (kept) {
        try {
            std::unique_ptr<std::uint32_t[]> buffer = takeBuffer();
            if (!buffer)
                throw std::bad_alloc();
            m_open.tiles.push_back({column, row, std::move(buffer)});
            try {
                m_openIndex.emplace(tileKey(column, row), m_open.tiles.size() - 1);
            } catch (...) {
                giveBack(std::move(m_open.tiles.back().pixels));
                m_open.tiles.pop_back();
                throw;
            }
        } catch (const std::bad_alloc&) {
            // Less memory than the bound allows for: as for a stroke beyond the bound.
            kept = false;
        }
    }
    if (!kept) {
        // The open stroke alone outgrows what may be kept. Every older entry lies under pixels
        // this stroke changes unsaved, so none of them could be restored any more either.
        clear();
        m_unsaved = true;
        return;
    }
    m_bytes += TileBytes;
    const Tile& saved = m_open.tiles.back();
    const PixelRect rect = tileRect(saved);
    for (std::int32_t y = 0; y < rect.height; ++y)
        std::memcpy(saved.pixels.get() + std::ptrdiff_t{y} * TileSize,
                    picture.bits + (rect.top + y) * picture.stride + rect.left,
                    static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t));
}

void StrokeHistory::endStroke(const PixelView& picture)
{
    if (!m_inStroke)
        return;
    adopt(picture);
    m_inStroke = false;
    m_unsaved = false;
    m_openIndex.clear();
    Entry entry = std::move(m_open);
    m_open = Entry{};
    // Only tiles that differ now are kept: a stroke over an even area, or wholly off the
    // picture, leaves no entry, and the memory goes to strokes that did something.
    PixelRect changed;
    const auto differs = [&](const Tile& tile) {
        const PixelRect rect = tileRect(tile);
        for (std::int32_t y = 0; y < rect.height; ++y)
            if (std::memcmp(tile.pixels.get() + std::ptrdiff_t{y} * TileSize,
                            picture.bits + (rect.top + y) * picture.stride + rect.left,
                            static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t)) != 0)
                return true;
        return false;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entry.tiles.size(); ++i) {
        Tile& tile = entry.tiles[i];
        if (differs(tile)) {
            changed = unite(changed, intersect(tileRect(tile), entry.changed));
            if (kept != i)
                entry.tiles[kept] = std::move(tile);
            ++kept;
        } else {
            m_bytes -= TileBytes;
            giveBack(std::move(tile.pixels));
        }
    }
    entry.tiles.erase(entry.tiles.begin() + static_cast<std::ptrdiff_t>(kept), entry.tiles.end());
    if (entry.tiles.empty())
        return;
    entry.changed = changed;
    for (Entry& e : m_redo)
        release(e);
    m_redo.clear();
    m_clean.dropAfter(m_undo.size());
    m_undo.push_back(std::move(entry));
}

PixelRect StrokeHistory::undo(const PixelView& picture)
{
    if (m_inStroke)
        return {};
    adopt(picture);
    if (m_undo.empty())
        return {};
    Entry entry = std::move(m_undo.back());
    m_undo.pop_back();
    swapTiles(picture, entry);
    const PixelRect changed = entry.changed;
    m_redo.push_back(std::move(entry));
    return changed;
}

PixelRect StrokeHistory::redo(const PixelView& picture)
{
    if (m_inStroke)
        return {};
    adopt(picture);
    if (m_redo.empty())
        return {};
    Entry entry = std::move(m_redo.back());
    m_redo.pop_back();
    swapTiles(picture, entry);
    const PixelRect changed = entry.changed;
    m_undo.push_back(std::move(entry));
    return changed;
}

void StrokeHistory::clear()
{
    for (Entry& e : m_undo)
        release(e);
    for (Entry& e : m_redo)
        release(e);
    release(m_open);
    m_undo.clear();
    m_redo.clear();
    m_openIndex.clear();
    m_clean.lose();
}

void StrokeHistory::markClean()
{
    // Saved halfway through a stroke, the file holds a state no undo or redo lands on.
    if (m_inStroke)
        m_clean.lose();
    else
        m_clean.set(m_undo.size());
}

bool StrokeHistory::isClean() const { return m_clean.isAt(m_undo.size()); }

void StrokeHistory::release(Entry& entry)
{
    m_bytes -= entry.tiles.size() * TileBytes;
    for (Tile& tile : entry.tiles)
        giveBack(std::move(tile.pixels));
    entry = Entry{};
}

PixelRect StrokeHistory::tileRect(const Tile& tile) const
{
    return intersect({tile.column * TileSize, tile.row * TileSize, TileSize, TileSize},
                     {0, 0, m_width, m_height});
}

void StrokeHistory::swapTiles(const PixelView& picture, Entry& entry) const
{
    for (Tile& tile : entry.tiles) {
        const PixelRect rect = tileRect(tile);
        for (std::int32_t y = 0; y < rect.height; ++y) {
            std::uint32_t* saved = tile.pixels.get() + std::ptrdiff_t{y} * TileSize;
            std::uint32_t* current = picture.bits + (rect.top + y) * picture.stride + rect.left;
            std::swap_ranges(saved, saved + rect.width, current);
        }
    }
}

}  // namespace history
