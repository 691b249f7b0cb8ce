#include "platform/display_colour.h"

#include <QPainter>

#include <cstring>

namespace platform {

namespace {

// Large enough that a tile's conversion costs little more than its pixels, small enough that
// a view converts little beyond what it shows.
constexpr int Tile = 128;

}  // namespace

DisplayColour::DisplayColour() = default;

DisplayColour::~DisplayColour() = default;

void DisplayColour::setProfiles(const QByteArray& picture, const QByteArray& screen)
{
    if (picture == m_picture && screen == m_screen)
        return;
    m_picture = picture;
    m_screen = screen;
    pictureReplaced();
    m_transform.reset();
    if (picture.isEmpty() || picture == screen)
        return;
    auto transform = std::make_unique<ColourTransform>(picture, screen);
    if (transform->isValid())
        m_transform = std::move(transform);
}

void DisplayColour::convertRect(const QImage& image, const QRect& rect)
{
    const auto* const in =
        reinterpret_cast<const std::uint32_t*>(image.constScanLine(rect.top())) + rect.left();
    m_transform->convert(in, static_cast<std::size_t>(image.bytesPerLine()),
                         reinterpret_cast<std::uint32_t*>(m_shown.scanLine(rect.top())) +
                             rect.left(),
                         static_cast<std::size_t>(m_shown.bytesPerLine()), rect.width(),
                         rect.height());
    if (m_source.isNull())
        return;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(reinterpret_cast<std::uint32_t*>(m_source.scanLine(y)) + rect.left(),
                    reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + rect.left(),
                    std::size_t(rect.width()) * 4);
}

void DisplayColour::updateRect(const QImage& image, const QRect& rect)
{
    if (m_source.isNull()) {
        convertRect(image, rect);
        return;
    }
    // Row addresses from one detach of each image: a step's rows are many and short.
    const uchar* const in = image.constBits();
    uchar* const source = m_source.bits();
    uchar* const shown = m_shown.bits();
    const auto inStride = static_cast<std::size_t>(image.bytesPerLine());
    const auto stride = static_cast<std::size_t>(m_shown.bytesPerLine());
    const auto left = static_cast<std::size_t>(rect.left()) * 4;
    for (auto y = static_cast<std::size_t>(rect.top()); y <= static_cast<std::size_t>(rect.bottom());
         ++y)
        m_transform->convertChanged(
            reinterpret_cast<const std::uint32_t*>(in + y * inStride + left),
            reinterpret_cast<std::uint32_t*>(source + y * stride + left),
            reinterpret_cast<std::uint32_t*>(shown + y * stride + left),
            static_cast<std::size_t>(rect.width()));
}

void DisplayColour::pictureReplaced()
{
    m_shown = QImage();
    m_source = QImage();
    m_converted.clear();
    m_tilesAcross = 0;
}

void DisplayColour::convertTiles(const QImage& image, const QRect& rect)
{
    if (m_shown.size() != image.size() || m_shown.format() != image.format()) {
        m_shown = QImage(image.size(), image.format());
        // Without room for it, every pixel a step reaches is converted.
        m_source = m_shown.isNull() ? QImage() : QImage(image.size(), image.format());
        m_tilesAcross = (image.width() + Tile - 1) / Tile;
        m_converted.assign(static_cast<std::size_t>(m_tilesAcross) *
                               static_cast<std::size_t>((image.height() + Tile - 1) / Tile),
                           false);
    }
    const QRect area = rect & image.rect();
    if (area.isEmpty() || m_shown.isNull())
        return;
    for (int ty = area.top() / Tile; ty <= area.bottom() / Tile; ++ty)
        for (int tx = area.left() / Tile; tx <= area.right() / Tile; ++tx) {
            const std::size_t at = static_cast<std::size_t>(ty) * m_tilesAcross + tx;
            if (m_converted[at])
                continue;
            convertRect(image, QRect(tx * Tile, ty * Tile, Tile, Tile) & image.rect());
            m_converted[at] = true;
        }
}

void DisplayColour::pictureChanged(const QImage& image, const QRect& rect)
{
    if (m_transform == nullptr || m_shown.size() != image.size())
        return;
    const QRect area = rect & image.rect();
    if (area.isEmpty())
        return;
    // Only pixels of tiles already kept: the others are converted when first drawn. The
    // tiles a step reaches are almost always all kept already, and one call for all of its
    // rows costs far less than one a row.
    bool allKept = true;
    for (int ty = area.top() / Tile; ty <= area.bottom() / Tile && allKept; ++ty)
        for (int tx = area.left() / Tile; tx <= area.right() / Tile && allKept; ++tx)
            allKept = m_converted[static_cast<std::size_t>(ty) * m_tilesAcross + tx];
    if (allKept) {
        updateRect(image, area);
        return;
    }
    for (int ty = area.top() / Tile; ty <= area.bottom() / Tile; ++ty)
        for (int tx = area.left() / Tile; tx <= area.right() / Tile; ++tx)
            if (m_converted[static_cast<std::size_t>(ty) * m_tilesAcross + tx])
                updateRect(image, QRect(tx * Tile, ty * Tile, Tile, Tile) & area);
}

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
