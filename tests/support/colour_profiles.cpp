/*
 * Makes ICC profiles with lcms2 as byte arrays and converts images between two such profiles. The
 * profile functions build a profile in memory and pass it to saved(), which turns it into bytes
 * and closes it. The conversions go the other way: opened() turns bytes back into a profile, a
 * transform is made from the two, and the image is converted row by row. No state is kept between
 * calls, so each function releases the curves, profiles and transforms it makes.
 */
#include "tests/support/colour_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace test_support {

namespace {

// Takes over `profile` and closes it, so a caller must not use the handle afterwards.
QByteArray saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // With a null buffer lcms2 only reports the size needed; the second call fills an array of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    // lcms stamps the header with the time it was saved: a fixed date (2000-01-01, big-endian
    // 16-bit fields at bytes 24 to 35) makes a profile made twice the same bytes, also across a
    // second's turn.
    static constexpr unsigned char Date[12] = {0x07, 0xd0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    // The date ends at byte 35, so anything shorter than 36 bytes, such as an empty result, is
    // left as it is.
    if (bytes.size() >= 36)
        std::copy(std::begin(Date), std::end(Date), bytes.begin() + 24);
    return bytes;
}

QByteArray rgbProfile(const cmsCIExyYTRIPLE& primaries, double gamma)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* const curve = cmsBuildGamma(nullptr, gamma);
    // All three channels point to one curve, which is why it is freed once below and not once per
    // entry.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const QByteArray bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// The caller closes the profile returned, whichever branch made it.
cmsHPROFILE opened(const QByteArray& icc)
{
    return icc.isEmpty() ? cmsCreate_sRGBProfile()
                         : cmsOpenProfileFromMem(icc.constData(),
                                                 static_cast<cmsUInt32Number>(icc.size()));
}

}  // namespace

QByteArray adobeRgbProfile()
{
    // 563 / 256 is 2.19921875, slightly under 2.2.
    return rgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256);
}

QByteArray gammaOneEightProfile()
{
    return rgbProfile({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.8);
}

QByteArray gammaTwoTwoProfile()
{
    return rgbProfile({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 2.2);
}

QByteArray unevenGammaProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curves[3] = {cmsBuildGamma(nullptr, 1.8), cmsBuildGamma(nullptr, 2.2),
                               cmsBuildGamma(nullptr, 2.6)};
    const QByteArray bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
    // The three curves are separate objects here, so each needs its own free.
    for (cmsToneCurve* curve : curves)
        cmsFreeToneCurve(curve);
    return bytes;
}

QByteArray srgbProfile() { return saved(cmsCreate_sRGBProfile()); }

QByteArray linearGreyProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    // With this curve a grey of 128 means about half the light, which sRGB writes as about 188.
    cmsToneCurve* const curve = cmsBuildGamma(nullptr, 1.0);
    const QByteArray bytes = saved(cmsCreateGrayProfile(&white, curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

QImage lcmsConverted(const QImage& image, const QByteArray& from, const QByteArray& to)
{
    // A deep copy, so that converting in place leaves the caller's pixels alone.
    QImage out = image.copy();
    const cmsHPROFILE in = opened(from);
    const cmsHPROFILE screen = opened(to);
    const cmsHTRANSFORM transform = cmsCreateTransform(in, TYPE_BGRA_8, screen, TYPE_BGRA_8,
                                                       INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    // Source and destination are the same row, which works because both formats take 4 bytes a
    // pixel.
    for (int y = 0; y < out.height(); ++y)
        cmsDoTransform(transform, out.scanLine(y), out.scanLine(y),
                       static_cast<cmsUInt32Number>(out.width()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(screen);
    return out;
}

QImage lcmsGreyConverted(const QImage& image, const QByteArray& from, const QByteArray& to)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const cmsHPROFILE in = opened(from);
    const cmsHPROFILE screen = opened(to);
    // Blue, the first byte of a pixel on a little-endian machine, the last on a big-endian one.
    const cmsUInt32Number grey =
        Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? (TYPE_GRAY_8 | EXTRA_SH(3))
                                        : (TYPE_GRAY_8 | EXTRA_SH(3) | SWAPFIRST_SH(1));
    const cmsHTRANSFORM transform =
        cmsCreateTransform(in, grey, screen, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // The output has 3 bytes a pixel and the input 4, so a row is converted into this buffer first
    // and then packed back.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(out.width()) * 3);
    for (int y = 0; y < out.height(); ++y) {
        cmsDoTransform(transform, out.constScanLine(y), rgb.data(),
                       static_cast<cmsUInt32Number>(out.width()));
        auto* const line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Pixel x has its samples at 3x to 3x + 2, so pixel 2 takes bytes 6, 7 and 8; qRgb makes
        // it opaque.
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgb(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(screen);
    return out;
}

}  // namespace test_support
