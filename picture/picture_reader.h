#pragma once
// Reading a picture file of the user's own, whole, for editing. The file is read once, through
// one descriptor, into memory; its pixels (a PNG's through libpng, straight to 8 bits a channel
// into the picture's own planes; a JPEG's through libjpeg straight into the picture, but a
// CMYK one's through Qt; the others' through Qt's image plugins: GIF, BMP, and TIFF and WebP
// where qt6-image-formats-plugins is installed) and its metadata (through
// libexiv2) both come from those bytes, so that a file replaced meanwhile cannot pair one
// file's pixels with another's metadata. Needs a QGuiApplication (for the image format
// plugins). No function prints anything; every failure is the one line returned.

#include "picture/file_identity.h"
#include "picture/picture_formats.h"
#include "picture/picture_metadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace picture {

// The largest picture read, in pixels a side (either side).
constexpr int MaxPictureSide = 16384;

struct OpenedPicture {
    QImage rgb;             // Format_RGB32, full size, upright (EXIF orientation applied), first frame
    QImage alpha;           // Format_Alpha8 of the same size, not premultiplied; null when the file has no alpha channel
    QByteArray format;      // Qt's name of the format read ("png", "jpeg", "gif", "bmp", "tiff", "webp", ...)
    bool deepChannels = false;  // the file had more than 8 bits per channel (saving over it asks first)
    // A TIFF whose first page is in a colour model saving cannot keep (CMYK, Lab: see
    // tiffFirstPage), which a save over it writes as RGB. A JPEG's is told by jpegColourModel.
    bool otherColourModel = false;
    FileContents contents;  // the pages, frames or icon sizes the file holds besides the one read
    Metadata metadata;
    QByteArray fileBytes;   // the file's bytes as read, whole: what pixels and metadata came from
    FileIdentity identity;  // of the file as read (device, inode, size, modification time)
};

// Reads the whole picture at `path` (its first frame, the EXIF orientation applied). Anything
// but a regular file is refused before a byte is read, so that a pipe put in its place cannot
// hold the program. A side above MaxPictureSide, or a picture that would not fit in the memory
// available (memoryAvailable: its pixels, its alpha plane, the file's bytes and the decoder's
// own image), is refused from the file's header, before anything is decoded. Returns, on
// failure, one line naming the file and the reason, e.g.
//   cannot open "PATH": the file is empty
// (also: the system's words for a missing or unreadable file, "not a regular file",
// "too large: W × H pixels, the limit is 16384 pixels a side", "the file is damaged or cut
// short", "not a picture format that can be read", "not enough memory to read it", the last
// with what it needs and what is available where it is refused beforehand), and leaves `out`
// as it was. Qt's and libpng's messages meanwhile are not printed.
//
// `rowsRead`, where given, is told on the reading thread that the rows of the picture being
// read, `rgb` and `alpha` (null for an opaque picture) as `out` will hold them, are final from
// the top down to `rows` (not included): for a JPEG stored upright, band by band as libjpeg
// decodes them (JpegDecodeSettings::rowsDecoded); for any other picture once, with all its
// rows, when it is whole. It may keep copies of the images and read the rows told from any
// thread while the read goes on, but never write them. A read that fails may have told some.
using RowsRead = std::function<void(const QImage& rgb, const QImage& alpha, int rows)>;
std::optional<QString> readPicture(const QString& path, OpenedPicture& out,
                                   const RowsRead& rowsRead = {});

}  // namespace picture
