#include "platform/display_colour.h"

#include <QPainter>

#include <lcms2.h>

namespace platform {

namespace {

// Qt's 32-bit formats hold a pixel as one native-endian word 0xAARRGGBB: blue first in memory
// on a little-endian machine.
constexpr cmsUInt32Number PixelType =
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;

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

void DisplayColour::convert(QImage& image, const QRect& rect) const
{
    const QRect area = rect & image.rect();
    if (m_transform == nullptr || area.isEmpty())
        return;
    const auto bytesPerLine = static_cast<cmsUInt32Number>(image.bytesPerLine());
    uchar* const first = image.scanLine(area.top()) + area.left() * 4;
    cmsDoTransformLineStride(m_transform, first, first, static_cast<cmsUInt32Number>(area.width()),
                             static_cast<cmsUInt32Number>(area.height()), bytesPerLine,
                             bytesPerLine, 0, 0);
}

void DisplayColour::draw(QPainter& painter, const QRect& target, const QImage& image,
                         const QRect& source) const
{
    if (m_transform == nullptr) {
        painter.drawImage(target, image, source);
        return;
    }
    QImage shown = image.copy(source);
    convert(shown, shown.rect());
    painter.drawImage(target, shown);
}

}  // namespace platform
