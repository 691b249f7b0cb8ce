/*
 * Decodes a 16-bit CMYK page in memory through libtiff, tile by tile or strip by strip, into one
 * 8-bit picture. Each piece is read into a shared buffer, and place() narrows its samples and puts
 * them at their spot, the inks going into the RGB32 picture's own bytes. Only when every piece is
 * in does a last pass turn those ink bytes into RGB, since with separate planes a pixel's four
 * inks arrive in different reads. A failed read gives up the whole picture.
 */
#include "tiff_deep_cmyk.h"

#include "picture/picture_reader.h"
#include "tiff_memory.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace picture {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Rounds to the nearest, as 65535 = 255 × 257: 128 gives 0, 129 gives 1 and 65535 gives 255.
uchar toEightBits(uint16_t v) { return uchar((unsigned(v) + 128) / 257); }

// Where the samples of one strip or tile go: its pixels' C, M, Y, K bytes in `inks` (RGB32
// lines, turned to RGB afterwards) and its first extra sample in `alpha`.
struct Target {
    QImage& inks;
    QImage& alpha;  // null for none
    int samples;    // a pixel's, of the page
    bool planes;    // each sample in a plane of its own
};

// Puts a piece of `width` × `rows` samples (of plane `plane`, or all interleaved) read at
// (`left`, `top`) into `target`, clipped to the picture.
void place(const Target& t, const uint16_t* piece, int left, int top, int width, int rows,
           int plane)
{
    // Distance between samples of one channel: with separate planes a piece holds one channel
    // only, otherwise a whole pixel's samples lie together.
    const int step = t.planes ? 1 : t.samples;
    // Tiles at the right and bottom edges are full size and reach past the picture. `from` still
    // advances by the piece's full width per row, so the clipped columns are skipped.
    const int right = std::min(t.inks.width(), left + width);
    const int bottom = std::min(t.inks.height(), top + rows);
    for (int y = top; y < bottom; ++y) {
        const uint16_t* from = piece + std::size_t(y - top) * std::size_t(width) * std::size_t(step);
        uchar* inks = t.inks.scanLine(y);
        uchar* alpha = t.alpha.isNull() ? nullptr : t.alpha.scanLine(y);
        for (int x = left; x < right; ++x, from += step) {
            for (int s = 0; s < step; ++s) {
                // Channels 0 to 3 are the inks and 4 is the alpha; further samples are dropped.
                const int channel = t.planes ? plane : s;
                if (channel < 4)
                    inks[4 * x + channel] = toEightBits(from[s]);
                else if (channel == 4 && alpha)
                    alpha[x] = toEightBits(from[s]);
            }
        }
    }
}

}  // namespace

QImage deepCmykPage(const QByteArray& bytes, QImage& alpha)
{
    // Cleared first and set only at the end, so that every early return leaves it null.
    alpha = QImage();
    try {
        // Declared before the handle, so that it outlives TIFFClose.
        TiffMemory memory;
        memory.source = &bytes;
        std::unique_ptr<TIFF, TiffCloser> tiff(openTiffMemory(memory, "rm"));
        if (!tiff)
            return {};
        TIFF* t = tiff.get();
        uint32_t width = 0, height = 0;
        uint16_t samples = 0, planar = PLANARCONFIG_CONTIG, extras = 0;
        uint16_t* kinds = nullptr;
        if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
            width > uint32_t(MaxPictureSide) || height > uint32_t(MaxPictureSide))
            return {};
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
        if (samples < 4)
            return {};
        QImage inks(int(width), int(height), QImage::Format_RGB32);
        QImage extra = extras > 0 ? QImage(int(width), int(height), QImage::Format_Alpha8)
                                  : QImage();
        // QImage reports a failed allocation by being null, while the vector below throws; both
        // end in a null result.
        if (inks.isNull() || extra.isNull() != (extras == 0))
            return {};
        const Target target{inks, extra, samples, planar == PLANARCONFIG_SEPARATE};
        const int planes = target.planes ? samples : 1;
        std::vector<uint16_t> piece;
        if (TIFFIsTiled(t)) {
            uint32_t tileWidth = 0, tileLength = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength);
            if (tileWidth == 0 || tileLength == 0)
                return {};
            // In 16-bit units, with one more so that an odd byte count still fits.
            piece.resize(std::size_t(TIFFTileSize(t)) / 2 + 1);
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t top = 0; top < height; top += tileLength)
                    for (uint32_t left = 0; left < width; left += tileWidth) {
                        if (TIFFReadTile(t, piece.data(), left, top, 0, uint16_t(plane)) < 0)
                            return {};
                        place(target, piece.data(), int(left), int(top), int(tileWidth),
                              int(tileLength), plane);
                    }
        } else {
            uint32_t rows = height;
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
            // Without the tag libtiff's default is the largest 32-bit number, meaning one strip;
            // held to the height, it keeps `top` from wrapping round, and at least 1 lets the loop
            // advance.
            rows = std::clamp<uint32_t>(rows, 1, height);
            piece.resize(std::size_t(TIFFStripSize(t)) / 2 + 1);
            for (int plane = 0; plane < planes; ++plane)
                for (uint32_t top = 0; top < height; top += rows) {
                    const tstrip_t strip = TIFFComputeStrip(t, top, uint16_t(plane));
                    if (TIFFReadEncodedStrip(t, strip, piece.data(), -1) < 0)
                        return {};
                    place(target, piece.data(), 0, int(top), int(width), int(rows), plane);
                }
        }
        // C, M, Y, K to RGB in place, as libtiff's 8-bit CMYK conversion.
        for (int y = 0; y < inks.height(); ++y) {
            uchar* line = inks.scanLine(y);
            for (int x = 0; x < inks.width(); ++x) {
                uchar* p = line + 4 * x;
                // All four inks are read before the pixel is overwritten. C 0, M 255, Y 0, K 55
                // gives k = 200 and so RGB 200, 0, 200.
                const unsigned k = 255u - p[3];
                const unsigned r = k * (255u - p[0]) / 255u;
                const unsigned g = k * (255u - p[1]) / 255u;
                const unsigned b = k * (255u - p[2]) / 255u;
                reinterpret_cast<QRgb*>(line)[x] = qRgb(int(r), int(g), int(b));
            }
        }
        alpha = std::move(extra);
        return inks;
    } catch (const std::bad_alloc&) {
        alpha = QImage();
        return {};
    }
}

}  // namespace picture
