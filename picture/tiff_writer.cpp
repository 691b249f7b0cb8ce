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
