/*
 * Copies groups of tags from the current directory of one TIFF to that of another. A tag absent
 * from the source is left alone in the target, so the functions can run in any order and on pages
 * that carry few tags. The results of setting a tag are not checked: one that libtiff rejects does
 * not stop the copy.
 */
#include "tiff_tags.h"

#include "picture/picture_metadata.h"

#include <QByteArray>

namespace picture {

namespace {

// The loop in copyText reads each of these as a char pointer, so only tags that libtiff returns as
// text belong here.
constexpr uint32_t TextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                 TIFFTAG_MODEL, TIFFTAG_PAGENAME, TIFFTAG_SOFTWARE,
                                 TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER,
                                 TIFFTAG_COPYRIGHT};
// Blocks given as a count of bytes and the bytes (libtiff 4.5 keeps IPTC as bytes too).
constexpr uint32_t BlockTags[] = {TIFFTAG_XMLPACKET, TIFFTAG_PHOTOSHOP, TIFFTAG_ICCPROFILE,
                                  TIFFTAG_RICHTIFFIPTC};

}  // namespace

void copyText(TIFF* in, TIFF* out)
{
    for (uint32_t tag : TextTags) {
        char* text = nullptr;
        if (TIFFGetField(in, tag, &text) && text)
            TIFFSetField(out, tag, text);
    }
}

void copyBlocks(TIFF* in, TIFF* out, bool rgbProfileOnly)
{
    for (uint32_t tag : BlockTags) {
        uint32_t count = 0;
        void* data = nullptr;
        // The bytes stay libtiff's own; an empty block is not written.
        if (!TIFFGetField(in, tag, &count, &data) || !data || count == 0)
            continue;
        // fromRawData wraps the bytes without copying them, which is enough because the array
        // lives only for this call. The other blocks do not depend on the colour model and skip
        // the test.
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
    // Read through a float pointer but passed on as double, the type a float takes in a variable
    // argument list.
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

}  // namespace picture
