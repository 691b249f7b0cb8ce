#pragma once
// Writes a picture as a TIFF with libtiff that keeps what the TIFF it was read from held: its
// compression and tags on the first page, and its other pages as they were.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace picture {

// Encodes `rgb` (Format_RGB32) as the first page of an 8-bit RGB TIFF, RGBA with `alpha`
// (Format_Alpha8 of the same size, straight; null for none) as unassociated alpha, into `out`.
//
// `original` is the whole TIFF the picture was read from, or empty. Its first page gives the
// compression (a lossless one: a JPEG-compressed page is written with LZW instead, so that the
// pixels the brush left are not degraded again), the predictor, the layout (tiles of its
// size, or strips of its rows, and its samples interleaved or in planes), the resolution, the page
// number, the descriptive text tags (description, make, model, software, date, artist,
// copyright, ...) and its XMP, IPTC, Photoshop and ICC blocks as they were; the orientation is
// top-left, since the pixels are stored upright. Its other pages follow, each with its own
// tags and compressed data copied as they were, not decoded, but for those that cannot be
// copied (a compression libtiff cannot write: see tiffPagesNotCopied, which the save asks
// about first), which are left out; a later page is never written damaged, and one that
// should copy but does not fails the save. Without `original` the picture is written
// uncompressed. The first page's ICC profile is copied only where it is for RGB pixels;
// `profile` (an RGB ICC profile, or empty) goes in when it gives none. Returns, on failure, the
// reason in a few words. libtiff's messages meanwhile are the caller's to hold back
// (QuietCodecs).
std::optional<QString> encodeTiff(const QImage& rgb, const QImage& alpha,
                                  const QByteArray& original, const QByteArray& profile,
                                  QByteArray& out);

}  // namespace picture
