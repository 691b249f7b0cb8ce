#pragma once
// The undo history of a picture's strokes: every stroke (a press, its drag, up to the release)
// can be taken back byte for byte and put back again.
//
// It keeps only what strokes change. Before each stroke step the caller names the rectangle
// the step may write (stepReach); the history saves the pixels of that rectangle the stroke
// has not saved yet, in tiles of TileSize x TileSize pixels, so the work per step depends on
// the brush, not on the picture's size, and a step allocates only when it first touches a
// tile and the reserve (below) is empty. Undo swaps each saved tile with the picture's
// current one: the picture gets its before-state back, and the entry keeps the after-state
// for redo without another copy.
//
// Positions and rectangles are picture pixels of the brush::PixelView the caller hands in
// (origin top-left, y down), the same view the brush steps work on. The history keeps no
// view: each call gets the picture as it is now. A picture of another size than the last
// call's is another picture: the history forgets everything it held (writing old tiles into
// it would be wrong, and past its edge). A picture replaced at the same size must be told
// with clear().
//
// Tile buffers are kept ready in a reserve: taken and given back through a free list, every
// page of them written once, so that a step reaching tiles no stroke has touched copies into
// memory the process already has, instead of faulting fresh pages in from the system (which
// costs several times the copy). Tiles that entries let go go back to the reserve; the
// reserve is topped up with new buffers by refillReserve, which the owner calls where no step
// waits on it (after the release). A stroke that outgrows the reserve takes fresh buffers.
//
// The saved pixels and the reserve together are bounded by the constructor's byte count.
// When a stroke needs a tile and the reserve is empty and the bound reached, the history
// first drops the redo entries (a stroke that changes something drops them anyway), then the
// oldest strokes, silently; their tiles refill the reserve. A single stroke larger than the
// bound on its own cannot be taken back: the history forgets everything and saves nothing
// more until that stroke ends, as every older entry lies under pixels it could no longer
// restore.
//
// It also knows whether the picture is at the state of its file (as opened or last saved):
// markClean() names the present state so, and isClean() tells whether undo and redo have
// brought the picture back to it. Once the entries between that state and the present are
// let go (by the bound, by a new stroke after an undo, by clear()), it is never reached again.
//
// Not thread-safe; one picture's history, used from one thread.

#include "brush/pixel_view.h"
#include "history/clean_mark.h"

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
    // 512 tiles: a stroke at the largest brush across some 16000 pixels of untouched picture.
    static constexpr std::size_t DefaultReserve = std::size_t{8} << 20;

    // `boundBytes`: the most memory for pixels it holds, saved pixels and the reserve
    // together, in bytes (counted by whole tiles). `reserveBytes`: the ready tile buffers it
    // keeps at most, filled here (within the bound).
    explicit StrokeHistory(std::size_t boundBytes = DefaultBound,
                           std::size_t reserveBytes = DefaultReserve);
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

    // Forgets every entry and the open stroke's saved pixels (the stroke stays open). Their
    // buffers go to the reserve, as far as it takes them. The clean state is lost with them:
    // call markClean() after it when the picture is one just read from its file.
    void clear();

    // The picture, as the closed entries leave it, is at the state of its file: just opened,
    // or just saved. With a stroke open the file holds a state between two entries, which
    // undo and redo never reach: the clean state is lost instead.
    void markClean();
    // Whether the picture, as the closed entries leave it (an open stroke not counted), is at
    // the state markClean() named. True for a new history; false for good once that state
    // has been let go.
    bool isClean() const;

    // Tops the reserve up to its size with new buffers, every page of them written, as far as
    // the bound leaves room beside the saved pixels; where memory runs short it stops. Costs
    // a page fault or so per page of a buffer added: call it where no step is waiting (after
    // a stroke ends), not before a step.
    void refillReserve();

    std::size_t undoCount() const { return m_undo.size(); }
    std::size_t redoCount() const { return m_redo.size(); }
    // Saved pixels held now, open stroke included, in bytes.
    std::size_t savedBytes() const { return m_bytes; }
    // Ready tile buffers in the reserve, in bytes.
    std::size_t reserveBytes() const { return m_spare.size() * TileBytes; }
    // Everything it holds for pixels: savedBytes() + reserveBytes(), never above the bound.
    std::size_t heldBytes() const { return savedBytes() + reserveBytes(); }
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
    // A tile buffer from the reserve, or a new one; null when memory runs short.
    std::unique_ptr<std::uint32_t[]> takeBuffer();
    // Gives a buffer no tile uses any more back to the reserve, or to the system if full.
    void giveBack(std::unique_ptr<std::uint32_t[]> buffer);
    brush::PixelRect tileRect(const Tile& tile) const;
    void swapTiles(const brush::PixelView& picture, Entry& entry) const;

    std::size_t m_bound;
    std::size_t m_reserveTiles;  // the most buffers m_spare keeps
    std::size_t m_bytes = 0;  // saved pixels, m_spare not counted
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    bool m_sized = false;  // m_width and m_height are of a picture seen
    std::deque<Entry> m_undo;  // oldest first
    std::vector<Entry> m_redo;  // the next to redo last
    bool m_inStroke = false;
    bool m_unsaved = false;  // the open stroke outgrew the bound and is not kept
    Entry m_open;
    CleanMark m_clean;  // positions count the entries in m_undo
    std::unordered_map<std::uint64_t, std::size_t> m_openIndex;  // tile -> index in m_open
    std::vector<std::unique_ptr<std::uint32_t[]>> m_spare;  // the reserve: ready, touched
};

}  // namespace history
