/*
 * Keeps one byte per tile and a running count of the marked ones: add() raises both, clear()
 * zeroes both, and rects() turns the marks back into pixel rectangles, using the count as its
 * shortcut for an unchanged picture.
 */
#include "document/changed_tiles.h"

#include <algorithm>

namespace document {

// Tile counts round up: a picture 33 pixels wide has (33 + 15) / 16 = 3 tiles across, the last
// holding 1 pixel column.
ChangedTiles::ChangedTiles(QSize size)
    : m_size(size.isValid() ? size : QSize(0, 0)),
      m_across((m_size.width() + TileSide - 1) / TileSide),
      m_down((m_size.height() + TileSide - 1) / TileSide),
      m_tiles(static_cast<size_t>(m_across) * static_cast<size_t>(m_down), 0)
{
}

void ChangedTiles::add(const QRect& rect)
{
    const QRect inside = rect.intersected(QRect(QPoint(0, 0), m_size));
    if (inside.isEmpty())
        return;
    // QRect's right() and bottom() are inclusive, so x from 10 to 16 reaches tiles 0 and 1.
    for (int ty = inside.top() / TileSide; ty <= inside.bottom() / TileSide; ++ty)
        for (int tx = inside.left() / TileSide; tx <= inside.right() / TileSide; ++tx) {
            std::uint8_t& tile = m_tiles[static_cast<size_t>(ty) * static_cast<size_t>(m_across) +
                                         static_cast<size_t>(tx)];
            // Counts a tile only on its first marking, so overlapping rectangles leave m_count
            // equal to the ones in m_tiles.
            m_count += tile == 0;
            tile = 1;
        }
}

void ChangedTiles::clear()
{
    std::fill(m_tiles.begin(), m_tiles.end(), std::uint8_t(0));
    m_count = 0;
}

std::vector<QRect> ChangedTiles::rects() const
{
    std::vector<QRect> out;
    if (m_count == 0)
        return out;
    const QRect picture(QPoint(0, 0), m_size);
    for (int ty = 0; ty < m_down; ++ty) {
        const std::uint8_t* row = m_tiles.data() + static_cast<size_t>(ty) * static_cast<size_t>(m_across);
        for (int tx = 0; tx < m_across;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            const int first = tx;
            while (tx < m_across && row[tx])
                ++tx;
            out.push_back(QRect(first * TileSide, ty * TileSide, (tx - first) * TileSide, TileSide)
                              .intersected(picture));
        }
    }
    return out;
}

}  // namespace document
