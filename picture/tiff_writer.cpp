#include "picture/tiff_writer.h"

#include "picture/picture_metadata.h"
#include "tiff_memory.h"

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

constexpr uint32_t TextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                 TIFFTAG_MODEL, TIFFTAG_PAGENAME, TIFFTAG_SOFTWARE,
                                 TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER,
                                 TIFFTAG_COPYRIGHT};
// Blocks given as a count of bytes and the bytes (libtiff 4.5 keeps IPTC as bytes too).
constexpr uint32_t BlockTags[] = {TIFFTAG_XMLPACKET, TIFFTAG_PHOTOSHOP, TIFFTAG_ICCPROFILE,
                                  TIFFTAG_RICHTIFFIPTC};

void copyText(TIFF* in, TIFF* out)
{
    for (uint32_t tag : TextTags) {
        char* text = nullptr;
        if (TIFFGetField(in, tag, &text) && text)
            TIFFSetField(out, tag, text);
    }
}

// `rgbProfileOnly`: an ICC profile is copied only where it is for RGB pixels, those written.
void copyBlocks(TIFF* in, TIFF* out, bool rgbProfileOnly)
{
    for (uint32_t tag : BlockTags) {
        uint32_t count = 0;
        void* data = nullptr;
        if (!TIFFGetField(in, tag, &count, &data) || !data || count == 0)
            continue;
        if (tag == TIFFTAG_ICCPROFILE && rgbProfileOnly
            && !profileFitsRgb(QByteArray::fromRawData(static_cast<const char*>(data),
                                                       qsizetype(count))))
            continue;
        TIFFSetField(out, tag, count, data);
    }
}

void copyResolution(TIFF* in, TIFF* out)
{
    float x = 0, y = 0;
    uint16_t unit = 0;
    if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &x))
        TIFFSetField(out, TIFFTAG_XRESOLUTION, double(x));
    if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &y))
        TIFFSetField(out, TIFFTAG_YRESOLUTION, double(y));
    if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit))
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
}

void copyPageTags(TIFF* in, TIFF* out)
{
    uint32_t subfile = 0;
    if (TIFFGetField(in, TIFFTAG_SUBFILETYPE, &subfile))
        TIFFSetField(out, TIFFTAG_SUBFILETYPE, subfile);
    uint16_t page = 0, pages = 0;
    if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &page, &pages))
        TIFFSetField(out, TIFFTAG_PAGENUMBER, page, pages);
}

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
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    if (takesPredictor(compression) && predictor != PREDICTOR_NONE)
        TIFFSetField(out, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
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

    const int channels = withAlpha ? 4 : 3;
    std::vector<uchar> row(std::size_t(rgb.width()) * std::size_t(channels));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        const uchar* a = withAlpha ? alpha.constScanLine(y) : nullptr;
        uchar* to = row.data();
        for (int x = 0; x < rgb.width(); ++x) {
            *to++ = uchar(qRed(line[x]));
            *to++ = uchar(qGreen(line[x]));
            *to++ = uchar(qBlue(line[x]));
            if (a)
                *to++ = a[x];
        }
        if (TIFFWriteScanline(out, row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(out) != 0;
}

// Copies `in`'s current directory to `out` as it is: its tags, and its strips or tiles still
// compressed.
bool copyPage(TIFF* in, TIFF* out)
{
    const auto copy16 = [&](uint32_t tag) {
        uint16_t v = 0;
        if (TIFFGetField(in, tag, &v))
            TIFFSetField(out, tag, v);
    };
    const auto copy32 = [&](uint32_t tag) {
        uint32_t v = 0;
        if (TIFFGetField(in, tag, &v))
            TIFFSetField(out, tag, v);
    };
    for (uint32_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP,
                         TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH})
        copy32(tag);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    // Old-style JPEG and the like are read by libtiff but cannot be written.
    if (compression != COMPRESSION_NONE &&
        (!TIFFIsCODECConfigured(compression) || compression == COMPRESSION_OJPEG))
        return false;
    for (uint32_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC,
                         TIFFTAG_PLANARCONFIG, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION,
                         TIFFTAG_SAMPLEFORMAT, TIFFTAG_INKSET})
        copy16(tag);
    // Raw data: libtiff must not decode or recode it, only know what it is.
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    copy16(TIFFTAG_PREDICTOR);
    uint16_t sub1 = 0, sub2 = 0;
    if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &sub1, &sub2))
        TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, sub1, sub2);
    float* floats = nullptr;
    if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &floats) && floats)
        TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, floats);
    if (TIFFGetField(in, TIFFTAG_YCBCRCOEFFICIENTS, &floats) && floats)
        TIFFSetField(out, TIFFTAG_YCBCRCOEFFICIENTS, floats);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0)
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    uint32_t tablesSize = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tablesSize, &tables) && tablesSize > 0)
        TIFFSetField(out, TIFFTAG_JPEGTABLES, tablesSize, tables);
    copyResolution(in, out);
    copyText(in, out);
    copyPageTags(in, out);
    copyBlocks(in, out, false);

    const bool tiled = TIFFIsTiled(in) != 0;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    uint64_t* sizes = nullptr;
    if (!TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) || !sizes)
        return false;
    std::vector<uchar> buffer;
    for (uint32_t i = 0; i < pieces; ++i) {
        buffer.resize(std::size_t(sizes[i]));
        const tmsize_t got = tiled ? TIFFReadRawTile(in, i, buffer.data(), tmsize_t(buffer.size()))
                                   : TIFFReadRawStrip(in, i, buffer.data(), tmsize_t(buffer.size()));
        if (got < 0)
            return false;
        const tmsize_t put = tiled ? TIFFWriteRawTile(out, i, buffer.data(), got)
                                   : TIFFWriteRawStrip(out, i, buffer.data(), got);
        if (put != got)
            return false;
    }
    return TIFFWriteDirectory(out) != 0;
}

bool encode(const QImage& rgb, const QImage& alpha, const QByteArray& original,
            const QByteArray& profile, bool otherPages, std::string& out)
{
    TiffMemory source;
    source.source = &original;
    std::unique_ptr<TIFF, TiffCloser> in(original.isEmpty() ? nullptr : openTiffMemory(source, "rm"));
    TiffMemory written;
    {
        // Big TIFF only where the classic one's 4 GB of offsets would not do.
        const bool big = qint64(rgb.sizeInBytes()) + original.size() > (qint64(1) << 31);
        std::unique_ptr<TIFF, TiffCloser> tiff(openTiffMemory(written, big ? "w8m" : "wm"));
        if (!tiff || !writeFirstPage(rgb, alpha, in.get(), profile, tiff.get()))
            return false;
        if (in && otherPages) {
            for (tdir_t page = 1; TIFFSetDirectory(in.get(), page); ++page)
                if (!copyPage(in.get(), tiff.get()))
                    return false;
        }
        tiff.reset();  // writes what is left
    }
    out = std::move(written.written);
    return true;
}

}  // namespace

std::optional<QString> encodeTiff(const QImage& rgb, const QImage& alpha,
                                  const QByteArray& original, const QByteArray& profile,
                                  QByteArray& out, bool& pagesKept)
{
    std::string bytes;
    try {
        pagesKept = encode(rgb, alpha, original, profile, true, bytes);
        if (!pagesKept && !encode(rgb, alpha, original, profile, false, bytes))
            return QStringLiteral("the TIFF could not be written");
        out = QByteArray(bytes.data(), qsizetype(bytes.size()));
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory to save it");
    }
    return std::nullopt;
}

}  // namespace picture
