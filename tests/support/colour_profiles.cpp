#include "tests/support/colour_profiles.h"

#include <lcms2.h>

namespace test_support {

namespace {

QByteArray saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray rgbProfile(const cmsCIExyYTRIPLE& primaries, double gamma)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* const curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const QByteArray bytes = saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

cmsHPROFILE opened(const QByteArray& icc)
{
    return icc.isEmpty() ? cmsCreate_sRGBProfile()
                         : cmsOpenProfileFromMem(icc.constData(),
                                                 static_cast<cmsUInt32Number>(icc.size()));
}

}  // namespace

QByteArray adobeRgbProfile()
{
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
    for (cmsToneCurve* curve : curves)
        cmsFreeToneCurve(curve);
    return bytes;
}

QByteArray srgbProfile() { return saved(cmsCreate_sRGBProfile()); }

QImage lcmsConverted(const QImage& image, const QByteArray& from, const QByteArray& to)
{
    QImage out = image.copy();
    const cmsHPROFILE in = opened(from);
    const cmsHPROFILE screen = opened(to);
    const cmsHTRANSFORM transform = cmsCreateTransform(in, TYPE_BGRA_8, screen, TYPE_BGRA_8,
                                                       INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    for (int y = 0; y < out.height(); ++y)
        cmsDoTransform(transform, out.scanLine(y), out.scanLine(y),
                       static_cast<cmsUInt32Number>(out.width()));
    cmsDeleteTransform(transform);
    cmsCloseProfile(in);
    cmsCloseProfile(screen);
    return out;
}

}  // namespace test_support
