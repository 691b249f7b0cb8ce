#pragma once
// The view below 100 % as the renderer worked it out (platform/view_renderer.h), kept by tiles
// of the device grid for the last few zooms, so that going back to a zoom shows what was worked
// out there instead of averaging it again. Used by the canvas (platform/picture_box.h); never
// includes editor headers.
//
// Grid coordinates are those of the view at device zoom z (the zoom times the screen's whole
// scale): pixel (u, v) of the picture at that zoom, whatever the view's offset; a tile is
// TileSide pixels a side from a multiple of it. The pixels are the renderer's as they are
// (Format_RGB32, before any colour conversion) and only those it gives regardless of the view's
// offset: the caller keeps none of a picture with alpha, whose checkerboard follows the canvas.
// A tile's pixels that picture writes may have changed are stale, and held no longer, until they
// are kept again. At most MostTiles tiles are kept, the longest unused going first.

#include "document/zoom.h"
#include "platform/view_pyramid.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace platform {

class ViewTileCache {
public:
    static constexpr int TileSide = 256;
    static constexpr int MostTiles = 160;  // 40 MB
    static constexpr int KeptZooms = 4;
    // Writes close together (a stroke's steps) are marked stale by the rectangle bounding
    // them, up to this many grid pixels a side.
    static constexpr int PendingSide = 64;

    // Forgets everything (the picture, or what beyond it shows, was replaced).
    void clear();

    // Picture pixels `changed` (picture coordinates) were written, and `pyramid` brought up to
    // date or to be before the view is next worked out: every pixel kept at any zoom that they
    // may show in is stale.
    void pictureChanged(const QRect& changed, const ViewPyramid& pyramid);

    // What of `grid` at device zoom `z` is not kept or stale: a rectangle (grid coordinates)
    // for each tile with any, bounding what it lacks. Empty where all of grid is kept.
    std::vector<QRect> missing(document::Zoom z, const QRect& grid);
    // For each tile of `grid` (of which nothing may be missing): use(piece, tile, origin), piece
    // being the part of grid in it (grid coordinates) and origin the tile's top-left pixel.
    void forEachPiece(document::Zoom z, const QRect& grid,
                      const std::function<void(const QRect&, const QImage&, QPoint)>& use);
    // Keeps `view`, the renderer's pixels of `grid` (its size) at device zoom `z`.
    void keep(document::Zoom z, const QRect& grid, const QImage& view);

    int tileCount() const;

private:
    struct Tile {
        QImage pixels;
        QRegion stale;  // grid coordinates
        std::uint64_t used = 0;
    };
    struct Level {
        document::Zoom zoom;
        std::unordered_map<std::uint64_t, Tile> tiles;
        std::uint64_t used = 0;
        QRect pending;  // stale, grid coordinates, not yet marked on the tiles
    };
    static std::uint64_t keyOf(int tx, int ty);
    const Level* levelOf(document::Zoom z) const;
    Level& levelFor(document::Zoom z);
    void trim();
    static void makeStale(Tile& tile, const QRect& rect);
    static void markStale(Level& level, const QRect& grid);
    // Marks every level's pending rectangle on its tiles.
    void markPending();

    std::vector<Level> m_levels;
    std::uint64_t m_clock = 0;
};

}  // namespace platform
