#pragma once
// Saving an edited JPEG over the JPEG it was read from without decoding and encoding it again:
// the original's DCT coefficients are kept, and only the MCUs (the file's smallest groups of
// blocks, 8 × 8 to 32 × 32 pixels) that hold a changed pixel are encoded again from the edited
// pixels, with the file's own quantisation tables, sampling factors, colour transform, mode
// (baseline or progressive, Huffman or arithmetic) and restart interval. Every other block keeps
// its coefficients bit for bit, and every APPn and COM marker is written back as the file had
// it, in its order. Uses libjpeg(-turbo); no Qt message or standard error output.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace picture {

class JpegScanIndex;

// How a JPEG's pixels are stored, from its header.
enum class JpegColourModel {
    NotJpeg,  // not a JPEG that libjpeg reads
    Grey,     // one component
    YCbCr,    // three components, the usual colour transform
    Rgb,      // three components stored as R, G, B (no colour transform)
    Other,    // CMYK, YCCK or an unusual count of components: pixels of another colour model
};

// The colour model of the JPEG `bytes`, reading its header only.
JpegColourModel jpegColourModel(const QByteArray& bytes);

// Whether `bytes` is a JPEG that encodeJpegPatched can write back in place: grey, YCbCr or RGB,
// 8 bits a sample, with whole-number ratios between its sampling factors (libjpeg writes no
// other). CMYK and YCCK ones cannot, since the edited picture is RGB.
bool canPatchJpeg(const QByteArray& bytes);

// The JPEG `original` with the MCUs that hold a pixel of `changed` encoded again from
// `uprightRgb`, into `out`. `uprightRgb` (Format_RGB32 or any format QImage converts) is the
// whole edited picture, shown upright: it is turned back to the file's stored orientation by
// EXIF `orientation` (1 to 8; the orientation that turned the stored pixels upright when the
// file was read), a permutation of whole pixels. `changed` is in the coordinates of
// `uprightRgb` (x to the right, y down, from the top-left pixel); rectangles may overlap or
// reach outside the picture. With nothing changed, `out` is `original` itself. The tags the
// file holds (orientation, thumbnail) are not touched here.
// Returns, on failure, one line saying why (without a file name) and leaves `out` empty:
// "the original is not a JPEG that can be written back in place", "the picture is not the size
// of the original", "not enough memory to save it", or libjpeg's words.
// With `index` (JpegScanIndex::build of `original`), the MCUs not changed are copied as the
// coded bits they were instead of being decoded and coded again, for a baseline Huffman file:
// one with the standard tables (most cameras') is then the same file either way; one with
// tables made for its picture keeps them (instead of getting new ones made for the edited
// picture) where they have a code for every symbol the changed MCUs need. The coefficients
// are the same either way. `copiedBits`, where given, tells whether the bits were copied.
std::optional<QString> encodeJpegPatched(const QByteArray& original, const QImage& uprightRgb,
                                         const std::vector<QRect>& changed, int orientation,
                                         QByteArray& out, const JpegScanIndex* index = nullptr,
                                         bool* copiedBits = nullptr);

}  // namespace picture
