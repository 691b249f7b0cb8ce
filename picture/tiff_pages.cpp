/*
 * Moves pages between TIFFs without decoding them, and tells which pages allow it. The check and
 * the copy both work on the directory the caller has made current in `in`, and the check comes
 * first because the copy relies on the byte counts it has verified. A copy sets the tags, then
 * moves the raw strips or tiles, then closes the directory. The listing function runs the same
 * check over a whole file held in memory, without writing anything.
 */
#include "tiff_pages.h"

#include "tiff_memory.h"
#include "tiff_tags.h"

#include <cstdint>
#include <vector>

namespace picture {

bool canCopyPage(TIFF* in, toff_t fileSize)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    // Old-style JPEG and the like are read by libtiff but cannot be written.
    if (compression != COMPRESSION_NONE &&
        (!TIFFIsCODECConfigured(compression) || compression == COMPRESSION_OJPEG))
        return false;
    const bool tiled = TIFFIsTiled(in) != 0;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    // The arrays belong to libtiff and are not freed here; a page that lacks either one cannot be
    // copied raw.
    if (!TIFFGetField(in, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) ||
        !offsets || !sizes)
        return false;
    // The first test keeps the subtraction in the second from wrapping, and no sum is formed that
    // could overflow. In a file of 1000 bytes, a strip at 900 with 200 bytes fails, since 200 >
    // 100.
    for (uint32_t i = 0; i < pieces; ++i)
        if (offsets[i] > fileSize || sizes[i] > fileSize - offsets[i])
            return false;
    return true;
}

bool copyPage(TIFF* in, TIFF* out)
{
    // A tag the page lacks stays unset in `out`. The variable's width must match what libtiff
    // stores for the tag, since TIFFGetField writes through an untyped pointer; hence one helper
    // for 16 bits and one for 32.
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
    // A page in strips has no tile sizes and a tiled one normally no rows per strip, so what gets
    // set here also decides which kind `out` becomes.
    for (uint32_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP,
                         TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH})
        copy32(tag);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    for (uint32_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC,
                         TIFFTAG_PLANARCONFIG, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION,
                         TIFFTAG_SAMPLEFORMAT, TIFFTAG_INKSET})
        copy16(tag);
    // Raw data: libtiff must not decode or recode it, only know what it is.
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    // The predictor belongs to the codec, so libtiff accepts it only once the compression is set.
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
    // libtiff takes the length of the three arrays from the bits per sample, which must therefore
    // be set already: 8 bits mean 256 entries each.
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    uint32_t tablesSize = 0;
    void* tables = nullptr;
    // Strips of a JPEG-compressed page may leave their shared tables to this tag, and could not be
    // decoded without it.
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tablesSize, &tables) && tablesSize > 0)
        TIFFSetField(out, TIFFTAG_JPEGTABLES, tablesSize, tables);
    copyResolution(in, out);
    copyText(in, out);
    copyPageTags(in, out);
    // The pixels keep their colour model, so the ICC profile goes along whatever model it is for.
    copyBlocks(in, out, false);

    const bool tiled = TIFFIsTiled(in) != 0;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    uint64_t* sizes = nullptr;
    if (!TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) || !sizes)
        return false;
    std::vector<unsigned char> buffer;
    for (uint32_t i = 0; i < pieces; ++i) {
        // canCopyPage has held each size to the file's length, which bounds this allocation.
        buffer.resize(std::size_t(sizes[i]));
        const tmsize_t got = tiled ? TIFFReadRawTile(in, i, buffer.data(), tmsize_t(buffer.size()))
                                   : TIFFReadRawStrip(in, i, buffer.data(), tmsize_t(buffer.size()));
        if (got < 0)
            return false;
        // Each piece keeps its index, and with it its place in the picture and its plane.
        const tmsize_t put = tiled ? TIFFWriteRawTile(out, i, buffer.data(), got)
                                   : TIFFWriteRawStrip(out, i, buffer.data(), got);
        if (put != got)
            return false;
    }
    // Ends this page; the next tags set on `out` start a new directory.
    return TIFFWriteDirectory(out) != 0;
}

std::vector<int> tiffPagesNotCopied(const QByteArray& bytes)
{
    std::vector<int> notCopied;
    TiffMemory memory;
    memory.source = &bytes;
    TIFF* tiff = openTiffMemory(memory, "rm");
    if (!tiff)
        return notCopied;
    const tdir_t pages = TIFFNumberOfDirectories(tiff);
    // Directory 0 is the picture itself and is skipped. Directories count from 0 but the result
    // from 1, so a bad directory 1 is reported as page 2.
    for (tdir_t page = 1; page < pages; ++page)
        if (!TIFFSetDirectory(tiff, page) || !canCopyPage(tiff, memory.size()))
            notCopied.push_back(int(page) + 1);
    TIFFClose(tiff);
    return notCopied;
}

}  // namespace picture
