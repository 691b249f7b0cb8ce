/*
 * Reads a few header tags of a TIFF's first page, without decoding pixels, to tell which colour
 * model and sample layout it has.
 */
#include "picture/tiff_first_page.h"

#include "tiff_memory.h"

namespace picture {

TiffFirstPage tiffFirstPage(const QByteArray& bytes)
{
    TiffFirstPage page;
    TiffMemory memory;
    memory.source = &bytes;
    TIFF* tiff = openTiffMemory(memory, "rm");
    if (!tiff)
        return page;
    uint16_t photometric = 0;
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1) {
        // Set only once the photometric tag is found; without it the other fields keep their
        // initial values.
        page.read = true;
        switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_YCBCR: break;
        // CMYK lands here too, so a deepCmyk page also has this set.
        default: page.otherColourModel = true;
        }
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        page.extraSamples =
            TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0;
        uint16_t bits = 0, samples = 0, inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        // Exactly four samples must be left as inks: 5 samples with 1 declared extra pass, 5 with
        // none do not.
        page.deepCmyk = photometric == PHOTOMETRIC_SEPARATED && bits == 16 &&
                        inks == INKSET_CMYK && samples >= 4 && samples - count == 4;
    }
    TIFFClose(tiff);
    return page;
}

}  // namespace picture
