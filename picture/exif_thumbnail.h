#pragma once
// The small preview a camera keeps in a JPEG's EXIF block, made again from the edited picture,
// so that a file browser does not show the picture as it was before the edit. Uses libexiv2
// for the EXIF block and Qt's JPEG writer for the preview; only the EXIF APP1 segment of the
// file changes.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace picture {

// Replaces the EXIF thumbnail of the JPEG `jpeg` (where it has one that Qt can read) with
// `upright` scaled to the old thumbnail's size, stored turned back by EXIF `orientation` (1 to
// 8) as the file's pixels and the old thumbnail are. Every other segment stays byte for byte.
// A file without an EXIF thumbnail is left as it is. Returns, on failure, one line saying why
// (without a file name), with `jpeg` as it was.
std::optional<QString> renewExifThumbnail(QByteArray& jpeg, const QImage& upright, int orientation);

}  // namespace picture
