#pragma once
// ICC profiles for the tests of the view's colours, made with lcms2, and lcms2's own conversion
// of pixels between two of them: what the screen must show.

#include <QByteArray>
#include <QImage>

namespace test_support {

// Adobe RGB (1998): its primaries, D65, a gamma of 563/256. A photo in it shown unconverted
// looks dull.
QByteArray adobeRgbProfile();
// A screen's: sRGB's primaries with a gamma of 1.8, unlike sRGB's in every level but the ends.
QByteArray gammaOneEightProfile();
// sRGB's primaries with a gamma of 2.2: only its curves differ from the gamma-1.8 one's.
QByteArray gammaTwoTwoProfile();
// sRGB's primaries with a curve of its own for each channel: gammas of 1.8, 2.2 and 2.6.
QByteArray unevenGammaProfile();
// lcms2's sRGB.
QByteArray srgbProfile();
// A grey one: D65 and a gamma of 1.0, linear light, so that a middle grey shows far lighter
// converted than as it is.
QByteArray linearGreyProfile();

// `image` (RGB32 or ARGB32) with every pixel converted by lcms2 from `from` to `to` (empty:
// sRGB), perceptual intent, alpha copied.
QImage lcmsConverted(const QImage& image, const QByteArray& from, const QByteArray& to);

// `image` (RGB32, opaque, R = G = B) with every pixel's grey converted by lcms2 from the grey
// profile `from` to the RGB profile `to` (empty: sRGB), perceptual intent: lcms2 reads one
// byte of each pixel as its grey and skips the three others.
QImage lcmsGreyConverted(const QImage& image, const QByteArray& from, const QByteArray& to);

}  // namespace test_support
