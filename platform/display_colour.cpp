/*
 * Draws a picture converted from its own ICC profile to the screen's, converting only the tiles a
 * draw needs and keeping the result. setProfiles makes the transform; without one, draw paints the
 * picture as it is. draw has the tiles under its source rectangle converted into a second image of
 * the picture's size and format, which later draws reuse. After an edit, pictureChanged refreshes
 * the tiles already converted, comparing them with a copy of their source pixels; pictureReplaced
 * drops what is kept.
 */
#include "platform/display_colour.h"

#include <QPainter>

#include <cstring>
#include <new>

namespace platform {

namespace {

// Large enough that a tile's conversion costs little more than its pixels, small enough that
// a view converts little beyond what it shows.
constexpr int Tile = 128;

}  // namespace

DisplayColour::DisplayColour() = default;

DisplayColour::~DisplayColour() = default;

// Reads pixels as 32-bit words, so the image must have a 32-bit format. Alpha is ignored, the
// first coloured pixel ends the scan, and an image without pixels counts as grey.
bool pixelsGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* const row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            if (((p >> 16) & 0xff) != ((p >> 8) & 0xff) || ((p >> 8) & 0xff) != (p & 0xff))
                return false;
        }
    }
    return true;
}

void DisplayColour::setProfiles(const QByteArray& picture, const QByteArray& screen)
{
    if (picture == m_picture && screen == m_screen)
        return;
    m_picture = picture;
    m_screen = screen;
    // The pixels kept so far were converted with the old profiles.
    pictureReplaced();
    m_transform.reset();
    // ColourTransform takes an empty profile for sRGB; here an empty picture profile means no
    // conversion, as do equal profiles.
    if (picture.isEmpty() || picture == screen)
        return;
    auto transform = std::make_unique<ColourTransform>(picture, screen);
    if (transform->isValid())
        m_transform = std::move(transform);
}

// `rect` must lie inside the image, and m_shown must already have the image's size: both are
// addressed at the same coordinates.
void DisplayColour::convertRect(const QImage& image, const QRect& rect)
{
    const auto* const in =
        reinterpret_cast<const std::uint32_t*>(image.constScanLine(rect.top())) + rect.left();
    m_transform->convert(in, static_cast<std::size_t>(image.bytesPerLine()),
                         reinterpret_cast<std::uint32_t*>(m_shown.scanLine(rect.top())) +
                             rect.left(),
                         static_cast<std::size_t>(m_shown.bytesPerLine()), rect.width(),
                         rect.height());
}

void DisplayColour::convertTile(const QImage& image, std::size_t at, const QRect& tile)
{
    convertRect(image, tile);
    // Without room for it, every pixel a step reaches in the tile is converted.
    m_sources[at].reset(new (std::nothrow) std::uint32_t[std::size_t(Tile) * Tile]);
    if (m_sources[at] == nullptr)
        return;
    // Rows of the copy are Tile words apart even where the picture's edge cuts the tile short,
    // which is the stride updateTile counts on.
    for (int y = tile.top(); y <= tile.bottom(); ++y)
        std::memcpy(m_sources[at].get() + std::size_t(y - tile.top()) * Tile,
                    reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + tile.left(),
                    std::size_t(tile.width()) * 4);
}

void DisplayColour::updateTile(const QImage& image, std::size_t at, const QRect& tile,
                               const QRect& rect)
{
    std::uint32_t* const source = m_sources[at].get();
    if (source == nullptr) {
        convertRect(image, rect);
        return;
    }
    const auto left = static_cast<std::size_t>(rect.left());
    // The copy starts at the tile's corner, the images at the picture's: with a tile at (128, 128)
    // and a rect at (130, 131), the copy is entered at 3 * 128 + 2 = 386.
    m_transform->convertChanged(
        reinterpret_cast<const std::uint32_t*>(image.constScanLine(rect.top())) + left,
        static_cast<std::size_t>(image.bytesPerLine()),
        source + std::size_t(rect.top() - tile.top()) * Tile + (left - std::size_t(tile.left())),
        std::size_t(Tile) * 4,
        reinterpret_cast<std::uint32_t*>(m_shown.scanLine(rect.top())) + left,
        static_cast<std::size_t>(m_shown.bytesPerLine()), rect.width(), rect.height());
}

// Needed when another picture of the same size and format comes in, as convertTiles would
// otherwise go on using the old tiles. m_converted may stay stale: with m_shown null, convertTiles
// assigns it afresh before reading it.
void DisplayColour::pictureReplaced()
{
    m_shown = QImage();
    m_sources.clear();
    m_tilesAcross = 0;
}

void DisplayColour::convertTiles(const QImage& image, const QRect& rect)
{
    if (m_shown.size() != image.size() || m_shown.format() != image.format()) {
        m_shown = QImage(image.size(), image.format());
        // Rounded up to count a partial tile at the edge: a width of 300 gives 427 / 128 = 3.
        m_tilesAcross = (image.width() + Tile - 1) / Tile;
        m_sources.clear();
        m_sources.resize(static_cast<std::size_t>(m_tilesAcross) *
                         static_cast<std::size_t>((image.height() + Tile - 1) / Tile));
        m_converted.assign(m_sources.size(), false);
    }
    const QRect area = rect & image.rect();
    // m_shown is null here if its pixels could not be allocated; draw then paints the unconverted
    // picture.
    if (area.isEmpty() || m_shown.isNull())
        return;
    for (int ty = area.top() / Tile; ty <= area.bottom() / Tile; ++ty)
        for (int tx = area.left() / Tile; tx <= area.right() / Tile; ++tx) {
            const std::size_t at = static_cast<std::size_t>(ty) * m_tilesAcross + tx;
            if (m_converted[at])
                continue;
            convertTile(image, at, QRect(tx * Tile, ty * Tile, Tile, Tile) & image.rect());
            m_converted[at] = true;
        }
}

void DisplayColour::pictureChanged(const QImage& image, const QRect& rect)
{
    // A different size means that no tile of this picture is kept yet.
    if (m_transform == nullptr || m_shown.size() != image.size())
        return;
    const QRect area = rect & image.rect();
    if (area.isEmpty())
        return;
    // Only pixels of tiles already kept: the others are converted when first drawn.
    for (int ty = area.top() / Tile; ty <= area.bottom() / Tile; ++ty)
        for (int tx = area.left() / Tile; tx <= area.right() / Tile; ++tx) {
            const std::size_t at = static_cast<std::size_t>(ty) * m_tilesAcross + tx;
            if (!m_converted[at])
                continue;
            const QRect tile = QRect(tx * Tile, ty * Tile, Tile, Tile) & image.rect();
            updateTile(image, at, tile, tile & area);
        }
}

// Converts in place and keeps no record of it, so a second call on the same pixels would convert
// them twice.
void DisplayColour::convertShown(QImage& shown, const QRect& rect) const
{
    const QRect area = rect & shown.rect();
    if (m_transform == nullptr || area.isEmpty())
        return;
    auto* const first = reinterpret_cast<std::uint32_t*>(shown.scanLine(area.top())) + area.left();
    const auto stride = static_cast<std::size_t>(shown.bytesPerLine());
    m_transform->convert(first, stride, first, stride, area.width(), area.height());
}

void DisplayColour::draw(QPainter& painter, const QRect& target, const QImage& image,
                         const QRect& source)
{
    if (m_transform == nullptr) {
        painter.drawImage(target, image, source);
        return;
    }
    convertTiles(image, source);
    painter.drawImage(target, m_shown.isNull() ? image : m_shown, source);
}

}  // namespace platform
