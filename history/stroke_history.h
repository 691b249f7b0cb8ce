#pragma once
// The undo history of a picture's strokes: every stroke (a press, its drag, up to the release)
// can be taken back byte for byte and put back again.
//
// It keeps only what strokes change. Before each stroke step the caller names the rectangle
// the step may write (stepReach); the history saves the pixels of that rectangle the stroke
// has not saved yet, in tiles of TileSize x TileSize pixels, so the work per step depends on
// the brush, not on the picture's size, and a step allocates only when it first touches a
// tile. Undo swaps each saved tile with the picture's current one: the picture gets its
// before-state back, and the entry keeps the after-state for redo without another copy.
//
// Positions and rectangles are picture pixels of the brush::PixelView the caller hands in
// (origin top-left, y down), the same view the brush steps work on. The history keeps no
// view: each call gets the picture as it is now. A picture of another size than the last
// call's is another picture: the history forgets everything it held (writing old tiles into
// it would be wrong, and past its edge). A picture replaced at the same size must be told
// with clear().
//
// The saved pixels are bounded by the constructor's byte count. When a stroke needs more, the
// history first drops the redo entries (a stroke that changes something drops them anyway),
// then the oldest strokes, silently. A single stroke larger than the bound on its own cannot
// be taken back: the history forgets everything and saves nothing more until that stroke
// ends, as every older entry lies under pixels it could no longer restore.
//
// Not thread-safe; one picture's history, used from one thread.

#include "brush/pixel_view.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace history {

// The rectangle of `picture` that a SoftenStroke step at (x, y) with `radius` may write:
// the disk's offsets reach `radius` either way of the position and each 2x2 block one pixel
// further left and up; rounded outwards, so that whatever the halves round to lies inside.
// Clipped to the picture (empty for a position wholly off it, or not finite).
brush::PixelRect stepReach(const brush::PixelView& picture, float x, float y,
                           std::int32_t radius);

class StrokeHistory {
public:
    static constexpr std::int32_t TileSize = 64;  // pixels a side
    static constexpr std::size_t TileBytes =
        std::size_t{TileSize} * TileSize * sizeof(std::uint32_t);
    static constexpr std::size_t DefaultBound = std::size_t{512} << 20;

    // `boundBytes`: the most saved pixels it keeps, in bytes (counted by whole tiles).
    explicit StrokeHistory(std::size_t boundBytes = DefaultBound);
    StrokeHistory(const StrokeHistory&) = delete;
    StrokeHistory& operator=(const StrokeHistory&) = delete;

    // Opens a stroke; one already open is ended first.
    void beginStroke(const brush::PixelView& picture);
    // Saves what of `reach` the open stroke has not saved yet, before the step writes it.
    // Opens a stroke if none is open (a step needs no press to be taken back).
    void saveStep(const brush::PixelView& picture, const brush::PixelRect& reach);
    // Closes the open stroke (nothing if none is). It becomes the newest entry, and the redo
    // entries go, if it changed at least one pixel; tiles it did not change are let go.
    void endStroke(const brush::PixelView& picture);
    bool inStroke() const { return m_inStroke; }

    // Restores every pixel of the newest stroke as it was before it, and returns the rectangle
    // of pixels that may have changed. Empty, changing nothing, when there is nothing to undo
    // or a stroke is open.
    brush::PixelRect undo(const brush::PixelView& picture);
    // Puts the last undone stroke back; as undo otherwise.
    brush::PixelRect redo(const brush::PixelView& picture);

    // Forgets every entry and the open stroke's saved pixels (the stroke stays open).
    void clear();

    std::size_t undoCount() const { return m_undo.size(); }
    std::size_t redoCount() const { return m_redo.size(); }
    // Saved pixels held now, open stroke included, in bytes.
    std::size_t savedBytes() const { return m_bytes; }
    std::size_t boundBytes() const { return m_bound; }

private:
    struct Tile {
        std::int32_t column = 0;  // tile column and row: pixels from TileSize * column
        std::int32_t row = 0;
        std::unique_ptr<std::uint32_t[]> pixels;  // TileSize words a row
    };
    struct Entry {
        std::vector<Tile> tiles;
        brush::PixelRect changed;  // what a swap may change, for the repaint
    };

    // Forgets everything if `picture` is not of the size the entries were taken from.
    void adopt(const brush::PixelView& picture);
    // Makes room for one more tile; false if the open stroke alone fills the bound.
    bool makeRoom();
    void saveTile(const brush::PixelView& picture, std::int32_t column, std::int32_t row);
    void release(Entry& entry);
    brush::PixelRect tileRect(const Tile& tile) const;
    void swapTiles(const brush::PixelView& picture, Entry& entry) const;

    std::size_t m_bound;
    std::size_t m_bytes = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::deque<Entry> m_undo;  // oldest first
    std::vector<Entry> m_redo;  // the next to redo last
    bool m_inStroke = false;
    bool m_unsaved = false;  // the open stroke outgrew the bound and is not kept
    Entry m_open;
    std::unordered_map<std::uint64_t, std::size_t> m_openIndex;  // tile -> index in m_open
};

}  // namespace history
