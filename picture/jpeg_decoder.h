#pragma once
// libjpeg(-turbo)'s decode of a JPEG held in memory into a Format_RGB32 image, each row
// written straight as B, G, R, 0xff (no conversion pass after it): the one scaffold of the
// full read (picture_reader.h) and of the quick view (jpeg_preview.h). A fatal error of
// libjpeg's leaves the decode, never the program; its warnings are kept, never printed.
// Touches no widget; may run on any thread. Assumes a little-endian machine (checked where
// it is built).

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

namespace picture {

struct JpegDecodeSettings {
    // The decode's size in eighths of the stored picture's (1 to 8; libjpeg rounds a scaled
    // side up), chosen once the header gives `stored` (as the file stores it, before any EXIF
    // orientation). 0 decodes nothing. Unset: 8, the whole picture.
    std::function<int(QSize stored)> eighths;
    // libjpeg's fast integer DCT and plain upsampling, for a view that is soon replaced. Off,
    // libjpeg's exact defaults: the very pixels Qt's JPEG reader gives.
    bool fast = false;
    // Makes the image decoded into, of the size given, in Format_RGB32; a null image stops the
    // decode as out of memory. Unset: a plain QImage.
    std::function<QImage(QSize)> allocate;
    // Told on the decoding thread, in order, that the rows of `image` (the one being decoded
    // into) from the top down to `rows` (not included) are decoded and will not change: after
    // each RowsBand rows and after the last. It may read those rows, from any thread, while
    // the decode writes the next ones, and keep a copy of `image` to do so: the decode writes
    // through the memory it began with, which a copy kept does not move.
    std::function<void(const QImage& image, int rows)> rowsDecoded;
    static constexpr int RowsBand = 64;
    // With `fast` and no `rowsDecoded`: up to this many bands of a JPEG with restart markers
    // decoded on threads at once (jpeg_bands.h), which gives the same pixels; a file that
    // cannot be cut so, or a band that fails, is decoded whole on the calling thread.
    int threads = 1;
};

struct JpegDecoded {
    enum class Outcome {
        Decoded,
        Skipped,    // `eighths` chose 0
        NotRgb,     // CMYK or YCCK, which libjpeg gives only as its own four channels
        CutShort,   // the data ends early: `image` holds the rows libjpeg made up (grey) for it
        Damaged,    // libjpeg gave up: not a JPEG, or one it cannot read
        NoMemory,   // libjpeg's memory, or `allocate`'s, was lacking
    };
    Outcome outcome = Outcome::Damaged;
    QSize stored;  // the picture's size as the header gives it; invalid when it was not read
    QImage image;  // Decoded, CutShort: the pixels; otherwise null
};

JpegDecoded decodeJpeg(const QByteArray& jpeg, const JpegDecodeSettings& settings = {});

}  // namespace picture
