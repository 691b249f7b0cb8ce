#pragma once
// Writing a picture of the user's own: encoded whole in memory (PNG, TIFF and WebP by writers
// of our own that keep what a file of the same format held, the others by Qt's writers), its
// metadata put in by libexiv2 where the writer did not keep it (Qt's writers drop it), then put
// on disk by the one file writer (FileWriter: atomic, or in place where only that keeps the
// file's identity). Needs a QGuiApplication (for the image format plugins). No function prints
// anything.

#include "picture/jpeg_scan_index_job.h"
#include "picture/picture_formats.h"
#include "picture/picture_metadata.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace picture {

// The whole file `rgb` (any format; written as 8-bit RGB) makes in `format`, with `alpha`
// (Format_Alpha8 of the same size, not premultiplied) as its alpha channel where it is not null
// and the format keeps one, and `metadata` where the format keeps it (with the EXIF
// orientation set to 1, since the pixels are stored upright; see embedMetadata). A profile is
// written only with pixels of its colour model (an RGB one with RGB pixels). JPEG is written
// at quality 95. Where `metadata` was read from a file of `format` itself, a PNG keeps that
// file's chunks, a TIFF its compression, tags and other pages, a WebP its chunks (see
// encodePng, encodeTiff, encodeWebp); a WebP is written lossless, the colour under transparent
// pixels kept. Returns, on failure, why in a few words (e.g. "not enough memory to save it",
// "pictures cannot be written as \"gif\"").
std::optional<QString> encodePicture(QByteArray& out, const QImage& rgb, const QImage& alpha,
                                     const QByteArray& format, const Metadata& metadata);

// What saving the picture `rgb` (with `alpha`, null for none) read with `metadata` from a file
// holding `contents` loses as `format`, in the user's words (savingLoses): the pages, frames,
// icon sizes or transparency the format cannot hold, and a palette PNG's palette where the
// picture no longer fits one (outgrowsPalette). Empty when nothing. The one rule that the
// window's questions and the replayer's word after --output share.
QStringList savingLoses(const FileContents& contents, const QImage& rgb, const QImage& alpha,
                        const QByteArray& format, const Metadata& metadata);

// The JPEG a picture was read from (or last saved to), for writing a JPEG back from its own
// coefficients: only the MCUs holding a pixel of `changed` are encoded again, and the file's
// markers (EXIF, XMP, ICC profile, comments, ...) are kept as they were, its orientation tag too.
// `scanIndex`, where given (made of `bytes`), lets the save copy the coded bits of untouched
// MCUs; without one the save makes the index itself first.
struct JpegOriginal {
    QByteArray bytes;            // the file's bytes
    std::vector<QRect> changed;  // what changed since, in the upright picture's coordinates
    std::shared_ptr<const JpegScanIndexJob> scanIndex = {};
};

// The whole file a save of `rgb` in `format` writes: from `original`'s own coefficients where
// it is a JPEG that can be written back so (only the changed MCUs encoded again, its EXIF
// thumbnail made again and what followed the picture in the file (MPF preview images, a
// video) kept after it when anything changed), else as encodePicture makes it. `patched` tells
// which. Returns, on failure, why in a few words.
std::optional<QString> encodeForSave(QByteArray& out, const QImage& rgb, const QImage& alpha,
                                     const QByteArray& format, const Metadata& metadata,
                                     const JpegOriginal* original, bool& patched);

// Encodes as encodePicture does and writes the file to `path` with the file writer, so that on
// any failure the old file stays as it was (see FileWriter). Returns, on failure, one line
// naming the file and why, e.g.  cannot save "PATH": the disk is full  (else the system's
// words, e.g. "Read-only file system", "Is a directory", "not a regular file").
// JPEG from a JPEG original: where `original` is given and its bytes are a JPEG that can be
// written back in place (grey, YCbCr or RGB; not CMYK), the picture is written from the
// original's coefficients instead (encodeJpegPatched), in the file's stored orientation with
// its tag and metadata as they were (`metadata` is not used then, the EXIF thumbnail is made
// again where something changed), and with nothing changed the file's own bytes are written.
// `written`, where given, receives the bytes written that way, and is emptied otherwise.
std::optional<QString> writePicture(const QString& path, const QImage& rgb, const QImage& alpha,
                                    const QByteArray& format, const Metadata& metadata,
                                    const JpegOriginal* original = nullptr,
                                    QByteArray* written = nullptr);

}  // namespace picture
