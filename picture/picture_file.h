#pragma once
// A picture file of the user's own: read whole for editing, and written back atomically with
// the metadata it came with. Pixels go through Qt's image plugins (PNG, JPEG, GIF, BMP, and
// TIFF and WebP where qt6-image-formats-plugins is installed); EXIF, XMP, IPTC and the ICC
// profile go through libexiv2, because Qt's writers drop them. Needs a QGuiApplication (for
// the image format plugins). No function prints anything; every failure is the one line
// returned.

#include "picture/file_identity.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QRect>

#include <memory>
#include <optional>
#include <vector>

namespace picture {

// The largest picture read, in pixels a side (either side).
constexpr int MaxPictureSide = 16384;

// EXIF, XMP, IPTC and the ICC profile of the file read, kept to be written back. Opaque to
// callers; copying is cheap (the data are shared and never changed once read). Empty by
// default (a picture that carries nothing, or one not read from a file).
struct Metadata {
    struct Data;
    std::shared_ptr<const Data> data;
    bool isEmpty() const;
};

// The colour profile the picture's pixels are in, as ICC bytes: the file's embedded profile,
// else for a PNG one made from its sRGB, gAMA or cHRM chunk; empty where the file gives none.
QByteArray colourProfile(const Metadata& metadata);

struct OpenedPicture {
    QImage rgb;             // Format_RGB32, full size, upright (EXIF orientation applied), first frame
    QImage alpha;           // Format_Alpha8 of the same size, not premultiplied; null when the file has no alpha channel
    QByteArray format;      // Qt's name of the format read ("png", "jpeg", "gif", "bmp", "tiff", "webp", ...)
    bool deepChannels = false;  // the file had more than 8 bits per channel (saving over it asks first)
    Metadata metadata;
    QByteArray fileBytes;   // the file's bytes as read, whole: what pixels and metadata came from
    FileIdentity identity;  // of the file as read (device, inode, size, modification time)
};

// Reads the whole picture at `path` (its first frame, the EXIF orientation applied). A side
// above MaxPictureSide is refused from the file's header, before anything is decoded. Returns,
// on failure, one line naming the file and the reason, e.g.
//   cannot open "PATH": the file is empty
// (also: the system's words for a missing or unreadable file, "not a regular file",
// "too large: W × H pixels, the limit is 16384 pixels a side", "the file is damaged or cut
// short", "not a picture format that can be read", "not enough memory to read it"), and
// leaves `out` as it was. Qt's and libpng's messages meanwhile are not printed: standard
// error is set aside while the picture is decoded, and what other threads print then is
// passed on afterwards.
std::optional<QString> readPicture(const QString& path, OpenedPicture& out);

// Whether Qt has a writer for `format` (a name as in OpenedPicture::format, lower case) that
// writes that type ("cur" is written as an icon, so it is not one).
bool canWrite(const QByteArray& format);

// The format a picture saved as `path` is written in, from the name's suffix (case and blanks
// after it do not matter, "jpg", "jpe" and "jfif" give "jpeg", "tif" gives "tiff"); "png"
// when there is no suffix or Qt cannot write that one (a name of a picture type Qt cannot
// write is one to refuse: refusedSaveName).
QByteArray formatForSaveName(const QString& path);

// Why `path` is refused as the name of a picture to save, or nothing: a suffix that names a
// picture type Qt cannot write (e.g. "gif", "svg"), since PNG bytes under that name would
// say one type and hold another. The line names the file, the type and the types that can be
// written, e.g.
//   cannot save "PATH": GIF pictures cannot be written; save as PNG, JPEG, BMP, TIFF or WebP
// A name without a suffix, or with one that names no picture type, is not refused (it is
// saved as PNG).
std::optional<QString> refusedSaveName(const QString& path);
// The same reason without the file's name ("GIF pictures cannot be written; save as ..."), for
// a caller that names the file its own way.
std::optional<QString> unwritableType(const QString& path);

// The JPEG a picture was read from (or last saved to), for writing a JPEG back from its own
// coefficients: only the MCUs holding a pixel of `changed` are encoded again, and the file's
// markers (EXIF, XMP, ICC profile, comments, ...) are kept as they were, its orientation tag too.
struct JpegOriginal {
    QByteArray bytes;            // the file's bytes
    std::vector<QRect> changed;  // what changed since, in the upright picture's coordinates
};

// Writes `rgb` (any format; written as 8-bit RGB) to `path` in `format`, with `alpha`
// (Format_Alpha8 of the same size, not premultiplied) put back as its alpha channel where it
// is not null and the format keeps one. JPEG is written at quality 95, WebP lossless. `metadata` goes into
// the file where libexiv2 can write that format (not BMP or GIF), with the EXIF orientation
// set to 1, since the pixels are stored upright. Atomic: the pixels and metadata go to a
// temporary file in the same folder that replaces `path` only when complete, so on any
// failure the old file stays byte for byte. A target that exists and is not a regular file (a
// folder, a device, a pipe) is refused, since renaming over it would replace it. Returns, on
// failure, one line naming the file and why, e.g.  cannot save "PATH": the disk is full
// (else the system's words, e.g. "Read-only file system", "No such file or directory").
// JPEG from a JPEG original: where `original` is given and its bytes are a JPEG that can be
// written back in place (grey, YCbCr or RGB; not CMYK), the picture is written from the
// original's coefficients instead (encodeJpegPatched), in the file's stored orientation with
// its tag and metadata as they were (`metadata` is not used then, the EXIF thumbnail is made
// again where something changed), and with nothing changed the file's own bytes are written.
// `written`, where given, receives the bytes written that way, and is emptied otherwise.
// A profile is written only with pixels of its colour model (an RGB one with RGB pixels).
std::optional<QString> writePicture(const QString& path, const QImage& rgb, const QImage& alpha,
                                    const QByteArray& format, const Metadata& metadata,
                                    const JpegOriginal* original = nullptr,
                                    QByteArray* written = nullptr);

}  // namespace picture
