#include "platform/display_colour.h"

#include <QPainter>

#include <lcms2.h>

namespace platform {

namespace {

// Qt's 32-bit formats hold a pixel as one native-endian word 0xAARRGGBB: blue first in memory
// on a little-endian machine.
constexpr cmsUInt32Number PixelType =
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;

// Large enough that a tile's conversion costs little more than its pixels, small enough that
// a view converts little beyond what it shows.
constexpr int Tile = 128;

cmsHPROFILE openProfile(const QByteArray& icc)
{
    return icc.isEmpty() ? cmsCreate_sRGBProfile()
                         : cmsOpenProfileFromMem(icc.constData(),
                                                 static_cast<cmsUInt32Number>(icc.size()));
}

}  // namespace

DisplayColour::DisplayColour() = default;

DisplayColour::~DisplayColour()
{
    if (m_transform != nullptr)
        cmsDeleteTransform(m_transform);
}

void DisplayColour::setProfiles(const QByteArray& picture, const QByteArray& screen)
{
    if (picture == m_picture && screen == m_screen)
        return;
    m_picture = picture;
    m_screen = screen;
    pictureReplaced();
    if (m_transform != nullptr)
        cmsDeleteTransform(m_transform);
    m_transform = nullptr;
    if (picture.isEmpty() || picture == screen)
        return;
    const cmsHPROFILE from = openProfile(picture);
    const cmsHPROFILE to = openProfile(screen);
    // Only RGB profiles on both sides read the pixels as they are laid out.
    if (from != nullptr && to != nullptr && cmsGetColorSpace(from) == cmsSigRgbData &&
        cmsGetColorSpace(to) == cmsSigRgbData)
        // The alpha byte is copied through; the perceptual intent where a profile has tables
        // for it, as viewers show photos.
        m_transform = cmsCreateTransform(from, PixelType, to, PixelType, INTENT_PERCEPTUAL,
                                         cmsFLAGS_COPY_ALPHA);
    if (from != nullptr)
        cmsCloseProfile(from);
    if (to != nullptr)
        cmsCloseProfile(to);
}

void DisplayColour::convertRect(const QImage& image, const QRect& rect)
{
    cmsDoTransformLineStride(m_transform, image.constScanLine(rect.top()) + rect.left() * 4,
                             m_shown.scanLine(rect.top()) + rect.left() * 4,
                             static_cast<cmsUInt32Number>(rect.width()),
                             static_cast<cmsUInt32Number>(rect.height()),
                             static_cast<cmsUInt32Number>(image.bytesPerLine()),
                             static_cast<cmsUInt32Number>(m_shown.bytesPerLine()), 0, 0);
}

void DisplayColour::pictureReplaced()
{
    m_shown = QImage();
    m_converted.clear();
    m_tilesAcross = 0;
}

void DisplayColour::convertTiles(const QImage& image, const QRect& rect)
{
    if (m_shown.size() != image.size() || m_shown.format() != image.format()) {
        m_shown = QImage(image.size(), image.format());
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
        convertRect(image, area);
        return;
    }
    for (int ty = area.top() / Tile; ty <= area.bottom() / Tile; ++ty)
        for (int tx = area.left() / Tile; tx <= area.right() / Tile; ++tx)
            if (m_converted[static_cast<std::size_t>(ty) * m_tilesAcross + tx])
                convertRect(image, QRect(tx * Tile, ty * Tile, Tile, Tile) & area);
}

void DisplayColour::convertShown(QImage& shown, const QRect& rect) const
{
    const QRect area = rect & shown.rect();
    if (m_transform == nullptr || area.isEmpty())
        return;
    // lcms2 converts in place where the input and the output are the same pixels.
    uchar* const first = shown.scanLine(area.top()) + std::size_t(area.left()) * 4;
    cmsDoTransformLineStride(m_transform, first, first, static_cast<cmsUInt32Number>(area.width()),
                             static_cast<cmsUInt32Number>(area.height()),
                             static_cast<cmsUInt32Number>(shown.bytesPerLine()),
                             static_cast<cmsUInt32Number>(shown.bytesPerLine()), 0, 0);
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
