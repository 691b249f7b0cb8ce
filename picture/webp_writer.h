#pragma once
// Writes a picture as a lossless WebP with libwebp, keeping the colour of fully transparent
// pixels and the metadata chunks of the WebP it was read from.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace picture {

// Encodes `rgb` (Format_RGB32) with `alpha` (Format_Alpha8 of the same size, straight; null
// for none) as a lossless WebP into `out`. Every pixel is kept exactly, the colour under an
// alpha of 0 too. `original` is the whole WebP the picture was read from, or empty: its ICCP,
// EXIF and XMP chunks are put in as they were (the EXIF orientation set to 1, since the pixels
// are stored upright). `profile` (an ICC profile, or empty) goes into the ICCP chunk when
// `original` has none; a profile that is not for RGB pixels is left out. Returns, on failure,
// the reason in a few words.
std::optional<QString> encodeWebp(const QImage& rgb, const QImage& alpha,
                                  const QByteArray& original, const QByteArray& profile,
                                  QByteArray& out);

// A side a WebP cannot exceed, in pixels.
constexpr int MaxWebpSide = 16383;

}  // namespace picture
