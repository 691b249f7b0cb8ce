#pragma once
// Which parts of a picture changed since its file was read or last saved, as tiles of
// TileSide × TileSide pixels in picture coordinates (origin at the top-left pixel, x to the
// right, y down; the last row and column of tiles may be cut short by the picture's edge).
// Fed with the rectangle of every stroke step and of every undo or redo; a save from the
// file's own bytes encodes only these again.

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace document {

class ChangedTiles {
public:
    static constexpr int TileSide = 16;

    // Nothing changed, in a picture of `size` pixels (an empty size holds nothing).
    explicit ChangedTiles(QSize size = QSize());

    // Marks every tile `rect` reaches; the part outside the picture is ignored.
    void add(const QRect& rect);
    // Nothing changed (after a save).
    void clear();
    bool isEmpty() const { return m_count == 0; }

    // The changed tiles as rectangles in picture coordinates, cut to the picture, a run of
    // neighbouring tiles in a row of tiles as one, top to bottom, left to right.
    std::vector<QRect> rects() const;

private:
    QSize m_size;
    int m_across = 0;
    int m_down = 0;
    std::vector<std::uint8_t> m_tiles;  // row by row, 1 where changed
    int m_count = 0;
};

}  // namespace document
