/*
 * Keeps rendered view pixels in square tiles, a set for each zoom, and tracks which of them
 * picture writes have put out of date. A write becomes a grid rectangle that first waits in its
 * level, and moves to the tiles' stale regions before those are read or cut down. The calls go
 * missing(), keep() for what it returned, then forEachPiece(), which needs every tile of its grid
 * present. One clock stamps levels and tiles alike, so ages compare across zooms when something
 * has to go.
 */
#include "platform/view_tile_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform {

namespace {

// Rounds towards negative infinity, where plain division rounds towards zero, so that pixels left
// of or above 0 get tiles of their own: -1 over 256 gives -1, not 0. b must be positive.
int floorDiv(std::int64_t a, std::int64_t b)
{
    return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// The tiles a grid rectangle touches, as [first, last] in tile units.
struct TileRange {
    int left, top, right, bottom;
};

TileRange tilesOf(const QRect& grid)
{
    // A QRect's right() and bottom() are its last pixels, not one past them: a grid 256 wide from
    // 0 ends at 255 and touches tile 0 only.
    return {floorDiv(grid.left(), ViewTileCache::TileSide), floorDiv(grid.top(), ViewTileCache::TileSide),
            floorDiv(grid.right(), ViewTileCache::TileSide), floorDiv(grid.bottom(), ViewTileCache::TileSide)};
}

QRect tileRect(int tx, int ty)
{
    return QRect(tx * ViewTileCache::TileSide, ty * ViewTileCache::TileSide, ViewTileCache::TileSide,
                 ViewTileCache::TileSide);
}

}  // namespace

std::uint64_t ViewTileCache::keyOf(int tx, int ty)
{
    // Through 32 unsigned bits first, or a negative tx would spread its sign over ty's half: (-1,
    // 2) gives 0x00000002ffffffff. markStale() splits the key the same way.
    return (std::uint64_t(std::uint32_t(ty)) << 32) | std::uint32_t(tx);
}

void ViewTileCache::clear() { m_levels.clear(); }

int ViewTileCache::tileCount() const
{
    int count = 0;
    for (const Level& l : m_levels)
        count += static_cast<int>(l.tiles.size());
    return count;
}

const ViewTileCache::Level* ViewTileCache::levelOf(document::Zoom z) const
{
    for (const Level& l : m_levels)
        if (l.zoom == z)
            return &l;
    return nullptr;
}

// Adding a level can evict another and move the rest in memory, so a Level reference or pointer
// taken before this call may no longer hold.
ViewTileCache::Level& ViewTileCache::levelFor(document::Zoom z)
{
    for (Level& l : m_levels)
        if (l.zoom == z)
            return l;
    if (static_cast<int>(m_levels.size()) >= KeptZooms) {
        const auto oldest = std::min_element(m_levels.begin(), m_levels.end(),
                                             [](const Level& a, const Level& b) { return a.used < b.used; });
        m_levels.erase(oldest);
    }
    m_levels.push_back(Level{z, {}, m_clock, QRect()});
    return m_levels.back();
}

void ViewTileCache::makeStale(Tile& tile, const QRect& rect)
{
    tile.stale += rect;
    // A long stroke's many steps would make the region ever dearer to add to: past a few
    // rectangles, what they bound is stale (worked out again once, when next shown).
    constexpr int MostRects = 8;
    if (tile.stale.rectCount() > MostRects)
        tile.stale = tile.stale.boundingRect();
}

void ViewTileCache::pictureChanged(const QRect& changed, const ViewPyramid& pyramid)
{
    if (changed.isEmpty())
        return;
    for (Level& level : m_levels) {
        const document::Zoom z = level.zoom;
        // The pyramid level the average reads: a changed picture pixel changes the whole level
        // pixel above it, which every grid pixel over any of it shows.
        int k = 0;
        // Ends at the largest k with z at most 1/2^k, within the pyramid's levels: at 3/8, 6 <= 8
        // passes but 12 <= 8 does not, so k is 1 and a block 2 pixels.
        while (k < pyramid.levelCount() && (std::int64_t{z.num} << (k + 1)) <= z.den)
            ++k;
        const std::int64_t block = std::int64_t{1} << k;
        const std::int64_t left = floorDiv(changed.left(), block) * block;
        const std::int64_t top = floorDiv(changed.top(), block) * block;
        // One past the last block touched: pixel 5 alone, with blocks of 2, gives 4 to 6. At 3/8
        // the grid below then runs from 12 / 8 - 1 = 0 to 18 / 8 rounded up = 3; that exclusive
        // end, used as a last pixel, is already the extra one on this side.
        const std::int64_t right = (floorDiv(std::int64_t{changed.left()} + changed.width() - 1, block) + 1) * block;
        const std::int64_t bottom = (floorDiv(std::int64_t{changed.top()} + changed.height() - 1, block) + 1) * block;
        // Rounded out, and a pixel more each way for the taps' reach.
        const QRect grid(QPoint(floorDiv(left * z.num, z.den) - 1, floorDiv(top * z.num, z.den) - 1),
                         QPoint(floorDiv(right * z.num + z.den - 1, z.den), floorDiv(bottom * z.num + z.den - 1, z.den)));
        // A stroke's steps follow one another closely: what they bound together is marked on
        // the tiles at once, so that a step costs no region arithmetic of its own.
        const QRect joined = level.pending | grid;
        // An empty pending rectangle adds nothing to the union. A write too large or too far off
        // sends the old rectangle to the tiles and waits in its place, whatever its own size.
        if (joined.width() <= PendingSide && joined.height() <= PendingSide) {
            level.pending = joined;
            continue;
        }
        markStale(level, level.pending);
        level.pending = grid;
    }
}

void ViewTileCache::markStale(Level& level, const QRect& grid)
{
    if (grid.isEmpty())
        return;
    const TileRange r = tilesOf(grid);
    // When the rectangle spans more tiles than the level holds, going through the held ones is
    // cheaper, so a write over the whole picture costs no more than the tiles kept. The product is
    // taken in 64 bits, as it can pass an int.
    if (std::int64_t{r.right - r.left + 1} * (r.bottom - r.top + 1) > static_cast<std::int64_t>(level.tiles.size())) {
        for (auto& [key, tile] : level.tiles) {
            const QRect at = tileRect(int(std::uint32_t(key)), int(std::uint32_t(key >> 32)));
            if (at.intersects(grid))
                makeStale(tile, at & grid);
        }
        return;
    }
    for (int ty = r.top; ty <= r.bottom; ++ty)
        for (int tx = r.left; tx <= r.right; ++tx)
            if (const auto found = level.tiles.find(keyOf(tx, ty)); found != level.tiles.end())
                makeStale(found->second, tileRect(tx, ty) & grid);
}

void ViewTileCache::markPending()
{
    for (Level& level : m_levels) {
        markStale(level, level.pending);
        level.pending = QRect();
    }
}

std::vector<QRect> ViewTileCache::missing(document::Zoom z, const QRect& grid)
{
    std::vector<QRect> parts;
    if (grid.isEmpty())
        return parts;
    markPending();
    // Looked up without creating or stamping a level: asking what is missing neither evicts a zoom
    // nor makes this one younger.
    const Level* level = levelOf(z);
    const TileRange r = tilesOf(grid);
    for (int ty = r.top; ty <= r.bottom; ++ty)
        for (int tx = r.left; tx <= r.right; ++tx) {
            const QRect piece = grid & tileRect(tx, ty);
            const Tile* tile = nullptr;
            if (level != nullptr)
                if (const auto found = level->tiles.find(keyOf(tx, ty)); found != level->tiles.end())
                    tile = &found->second;
            // With tile 0 kept and tile 1 not, a grid of columns 200 to 299 yields columns 256 to
            // 299. For a stale tile the bounding rectangle may take in some good pixels too, which
            // are merely worked out again.
            if (tile == nullptr)
                parts.push_back(piece);
            else if (tile->stale.intersects(piece))
                parts.push_back((tile->stale & piece).boundingRect());
        }
    return parts;
}

void ViewTileCache::forEachPiece(document::Zoom z, const QRect& grid,
                                 const std::function<void(const QRect&, const QImage&, QPoint)>& use)
{
    markPending();
    Level& level = levelFor(z);
    level.used = ++m_clock;
    const TileRange r = tilesOf(grid);
    for (int ty = r.top; ty <= r.bottom; ++ty)
        for (int tx = r.left; tx <= r.right; ++tx) {
            // at() throws for a tile that is not there. `use` gets the cache's own image and must
            // not call back into anything that adds or drops levels or tiles, as this loop holds
            // references to them.
            Tile& tile = level.tiles.at(keyOf(tx, ty));
            tile.used = m_clock;
            const QRect at = tileRect(tx, ty);
            use(grid & at, tile.pixels, at.topLeft());
        }
}

void ViewTileCache::keep(document::Zoom z, const QRect& grid, const QImage& view)
{
    // The copy below finds its rows by grid offset at 4 bytes a pixel, so another size or format
    // would read the wrong memory.
    if (grid.isEmpty() || view.size() != grid.size() || view.format() != QImage::Format_RGB32)
        return;
    // What was written before these pixels were worked out is in them.
    markPending();
    Level& level = levelFor(z);
    level.used = ++m_clock;
    const TileRange r = tilesOf(grid);
    for (int ty = r.top; ty <= r.bottom; ++ty)
        for (int tx = r.left; tx <= r.right; ++tx) {
            const QRect at = tileRect(tx, ty);
            auto [found, added] = level.tiles.try_emplace(keyOf(tx, ty));
            Tile& tile = found->second;
            if (added) {
                tile.pixels = QImage(TileSide, TileSide, QImage::Format_RGB32);
                if (tile.pixels.isNull()) {
                    // Out of memory for a tile: the view is worked out afresh there each time.
                    level.tiles.erase(found);
                    continue;
                }
                // A new QImage's pixels are uninitialised, so the whole tile starts stale and only
                // the piece copied below is taken off.
                tile.stale = at;
            }
            tile.used = m_clock;
            const QRect piece = grid & at;
            // Each side has its own origin: for a grid from column 300, the piece in tile 1 starts
            // 44 pixels, or 176 bytes, into the tile's row but at byte 0 of the view's.
            for (int y = piece.top(); y <= piece.bottom(); ++y)
                std::memcpy(tile.pixels.scanLine(y - at.top()) + std::size_t(piece.left() - at.left()) * 4,
                            view.constScanLine(y - grid.top()) + std::size_t(piece.left() - grid.left()) * 4,
                            std::size_t(piece.width()) * 4);
            tile.stale -= piece;
        }
    // Last, once the new tiles carry the newest stamp, so that older ones go before them.
    trim();
}

void ViewTileCache::trim()
{
    int count = tileCount();
    while (count > MostTiles) {
        // The longest unused tile of any zoom.
        Level* oldestLevel = nullptr;
        std::uint64_t oldestKey = 0, oldestUse = std::numeric_limits<std::uint64_t>::max();
        // Tiles of one keep() or forEachPiece() share a stamp; among equals the first met goes. A
        // level left without tiles stays, and still counts towards KeptZooms.
        for (Level& l : m_levels)
            for (const auto& [key, tile] : l.tiles)
                if (tile.used < oldestUse) {
                    oldestUse = tile.used;
                    oldestKey = key;
                    oldestLevel = &l;
                }
        if (oldestLevel == nullptr)
            return;
        oldestLevel->tiles.erase(oldestKey);
        --count;
    }
}

}  // namespace platform
