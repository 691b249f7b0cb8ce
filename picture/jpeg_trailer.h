#pragma once
// What a JPEG file holds after its primary image's end-of-image marker: a camera's further
// images (MPF previews, described by an APP2 "MPF\0" block in the primary image's header) or a
// phone's video (Motion Photo). Neither libjpeg nor libexiv2 keeps these bytes when a file is
// written again, so a save carries them over here. No Qt but QByteArray.

#include <QByteArray>

#include <optional>

namespace picture {

// The offset just past the primary image's EOI marker in `jpeg` (SOI at offset 0), found by
// walking its markers and skipping each scan's entropy-coded data (stuffed 0xFF00 bytes, RSTn
// markers; several scans for a progressive file). Nothing for bytes that are not a whole JPEG
// image of that shape. Never reads outside `jpeg`.
std::optional<qsizetype> jpegPrimaryEnd(const QByteArray& jpeg);

// Appends to `written` (a JPEG made again from `original`, ending at its EOI) the bytes that
// followed the primary image of `original`, unchanged. Where `written` has an MPF APP2 block,
// its MP Index entries are brought up to date for their new place: the first image's size
// becomes the new primary image's length, and every other image's offset (counted from the
// MP header's byte-order mark) moves by the change in distance from that mark to the primary
// image's end. An MPF block that is damaged or not of that shape is left as it was; the
// trailer is kept either way. `written` is left as it is where `original` has no trailer or
// either file's primary end cannot be found.
void keepJpegTrailer(const QByteArray& original, QByteArray& written);

}  // namespace picture
