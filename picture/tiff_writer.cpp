#include "picture/tiff_writer.h"

#include "tiff_memory.h"
#include "tiff_pages.h"
#include "tiff_tags.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <new>
#include <cstring>
#include <string>
#include <vector>

namespace picture {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const
    {
        if (tiff)
            TIFFClose(tiff);
    }
};

bool isLossless(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
        return TIFFIsCODECConfigured(compression) != 0;
    default:
        return false;
    }
}

bool takesPredictor(uint16_t compression)
{
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_ZSTD ||
           compression == COMPRESSION_LZMA;
}

// How a page's pixels are laid out in the file: in strips of rows or in tiles, and its
// samples interleaved or in planes of their own.
struct Layout {
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = 0;  // 0: libtiff's choice
    uint32_t tileWidth = 0;     // 0: in strips
    uint32_t tileLength = 0;
};

// The layout of `in`'s current page (or, without one, strips of libtiff's size, interleaved),
// so that a save gives a reader tuned to the file's tiles or strips what it had.
Layout layoutOf(TIFF* in)
{
    Layout layout;
    if (!in)
        return layout;
    uint16_t planar = PLANARCONFIG_CONTIG;
    if (TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar) && planar == PLANARCONFIG_SEPARATE)
        layout.planar = PLANARCONFIG_SEPARATE;
    uint32_t width = 0, length = 0;
    // Tile sides are multiples of 16 (libtiff writes no others).
    if (TIFFIsTiled(in) && TIFFGetField(in, TIFFTAG_TILEWIDTH, &width) &&
        TIFFGetField(in, TIFFTAG_TILELENGTH, &length) && width > 0 && length > 0 &&
        width % 16 == 0 && length % 16 == 0) {
        layout.tileWidth = width;
        layout.tileLength = length;
    } else if (!TIFFIsTiled(in)) {
        uint32_t rows = 0;
        if (TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &rows) && rows > 0)
            layout.rowsPerStrip = rows;
    }
    return layout;
}

// The picture's samples: R, G, B and, with an alpha plane, A.
struct Samples {
    const QImage& rgb;
    const QImage& alpha;  // null for none
    int channels() const { return alpha.isNull() ? 3 : 4; }
    uchar at(int x, int y, int channel) const
    {
        if (channel == 3)
            return alpha.constScanLine(y)[x];
        const QRgb p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y))[x];
        return uchar(channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p));
    }
};

bool writeStrips(const Samples& samples, const Layout& layout, TIFF* out)
{
    const int width = samples.rgb.width();
    const int channels = samples.channels();
    const bool planes = layout.planar == PLANARCONFIG_SEPARATE;
    std::vector<uchar> row(std::size_t(width) * std::size_t(planes ? 1 : channels));
    // Plane after plane: libtiff writes a separated page's strips in that order.
    for (int plane = 0; plane < (planes ? channels : 1); ++plane)
        for (int y = 0; y < samples.rgb.height(); ++y) {
            uchar* to = row.data();
            if (planes) {
                for (int x = 0; x < width; ++x)
                    *to++ = samples.at(x, y, plane);
            } else {
                const auto* line = reinterpret_cast<const QRgb*>(samples.rgb.constScanLine(y));
                const uchar* a = samples.alpha.isNull() ? nullptr : samples.alpha.constScanLine(y);
                for (int x = 0; x < width; ++x) {
                    *to++ = uchar(qRed(line[x]));
                    *to++ = uchar(qGreen(line[x]));
                    *to++ = uchar(qBlue(line[x]));
                    if (a)
                        *to++ = a[x];
                }
            }
            if (TIFFWriteScanline(out, row.data(), uint32_t(y), uint16_t(plane)) < 0)
                return false;
        }
    return true;
}

bool writeTiles(const Samples& samples, const Layout& layout, TIFF* out)
{
    const int width = samples.rgb.width();
    const int height = samples.rgb.height();
    const int channels = samples.channels();
    const bool planes = layout.planar == PLANARCONFIG_SEPARATE;
    const int step = planes ? 1 : channels;
    const int tileWidth = int(layout.tileWidth);
    const int tileLength = int(layout.tileLength);
    std::vector<uchar> tile(std::size_t(tileWidth) * std::size_t(tileLength) * std::size_t(step));
    for (int plane = 0; plane < (planes ? channels : 1); ++plane)
        for (int top = 0; top < height; top += tileLength)
            for (int left = 0; left < width; left += tileWidth) {
                // The part of a tile beyond the picture's edge is zeros, as libtiff pads it.
                std::fill(tile.begin(), tile.end(), uchar(0));
                for (int y = top; y < std::min(height, top + tileLength); ++y) {
                    uchar* to = tile.data() + std::size_t(y - top) * std::size_t(tileWidth) *
                                                  std::size_t(step);
                    for (int x = left; x < std::min(width, left + tileWidth); ++x) {
                        if (planes) {
                            *to++ = samples.at(x, y, plane);
                        } else {
                            for (int c = 0; c < channels; ++c)
                                *to++ = samples.at(x, y, c);
                        }
                    }
                }
                if (TIFFWriteTile(out, tile.data(), uint32_t(left), uint32_t(top), 0,
                                  uint16_t(plane)) < 0)
                    return false;
            }
    return true;
}

// Writes the picture as the current directory of `out`, with what `in`'s first page (or
// nothing) gives it.
bool writeFirstPage(const QImage& rgb, const QImage& alpha, TIFF* in, const QByteArray& profile,
                    TIFF* out)
{
    const bool withAlpha = !alpha.isNull();
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    if (in) {
        TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
        if (!isLossless(compression))
            compression = COMPRESSION_LZW;
        uint16_t old = PREDICTOR_NONE;
        if (TIFFGetField(in, TIFFTAG_PREDICTOR, &old) && old != PREDICTOR_NONE)
            predictor = PREDICTOR_HORIZONTAL;
    }
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, withAlpha ? 4 : 3);
    if (withAlpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    const Layout layout = layoutOf(in);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    if (takesPredictor(compression) && predictor != PREDICTOR_NONE)
        TIFFSetField(out, TIFFTAG_PREDICTOR, predictor);
    if (layout.tileWidth > 0) {
        TIFFSetField(out, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(out, TIFFTAG_TILELENGTH, layout.tileLength);
    } else {
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip > 0
                                                    ? layout.rowsPerStrip
                                                    : TIFFDefaultStripSize(out, 0));
    }
    if (in) {
        copyResolution(in, out);
        copyText(in, out);
        copyPageTags(in, out);
        copyBlocks(in, out, true);
    }
    uint32_t count = 0;
    void* data = nullptr;
    if (!profile.isEmpty() && !TIFFGetField(out, TIFFTAG_ICCPROFILE, &count, &data))
        TIFFSetField(out, TIFFTAG_ICCPROFILE, uint32_t(profile.size()),
                     const_cast<char*>(profile.constData()));

    const Samples samples{rgb, alpha};
    if (!(layout.tileWidth > 0 ? writeTiles(samples, layout, out) : writeStrips(samples, layout, out)))
        return false;
    return TIFFWriteDirectory(out) != 0;
}

// The TIFF made of the picture and `original`'s later pages (those that can be copied), or why
// not.
std::optional<QString> encode(const QImage& rgb, const QImage& alpha, const QByteArray& original,
                              const QByteArray& profile, std::string& out)
{
    const QString failed = QStringLiteral("the TIFF could not be written");
    TiffMemory source;
    source.source = &original;
    std::unique_ptr<TIFF, TiffCloser> in(original.isEmpty() ? nullptr : openTiffMemory(source, "rm"));
    TiffMemory written;
    {
        // Big TIFF only where the classic one's 4 GB of offsets would not do.
        const bool big = qint64(rgb.sizeInBytes()) + original.size() > (qint64(1) << 31);
        std::unique_ptr<TIFF, TiffCloser> tiff(openTiffMemory(written, big ? "w8m" : "wm"));
        if (!tiff || !writeFirstPage(rgb, alpha, in.get(), profile, tiff.get()))
            return failed;
        if (in) {
            const tdir_t pages = TIFFNumberOfDirectories(in.get());
            for (tdir_t page = 1; page < pages; ++page) {
                // The pages that cannot be copied are the ones the save asked about
                // (tiffPagesNotCopied); any other page is written whole or the save fails.
                if (!TIFFSetDirectory(in.get(), page) || !canCopyPage(in.get(), source.size()))
                    continue;
                if (!copyPage(in.get(), tiff.get()))
                    return QStringLiteral("page %1 of the TIFF could not be copied")
                        .arg(int(page) + 1);
            }
        }
        tiff.reset();  // writes what is left
    }
    out = std::move(written.written);
    return std::nullopt;
}

}  // namespace

std::optional<QString> encodeTiff(const QImage& rgb, const QImage& alpha,
                                  const QByteArray& original, const QByteArray& profile,
                                  QByteArray& out)
{
    std::string bytes;
    try {
        if (auto failure = encode(rgb, alpha, original, profile, bytes))
            return failure;
        out = QByteArray(bytes.data(), qsizetype(bytes.size()));
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory to save it");
    }
    return std::nullopt;
}

}  // namespace picture
