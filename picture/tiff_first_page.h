#pragma once
// What a TIFF's first page stores its pixels as, read from the file's bytes with libtiff: the
// colour model, which tells whether a save over it writes the same colours the way they were,
// and whether it has samples besides the colour ones (an alpha channel).

#include <QByteArray>

namespace picture {

struct TiffFirstPage {
    bool read = false;  // the bytes are a TIFF whose first page libtiff could read
    // Its colour model is one this program does not write back (CMYK and other separations,
    // CIE, ICC or ITU Lab, LogL, LogLuv, a colour filter array, a mask): saving over it writes
    // RGB. RGB, grey (black or white is zero) and palette pages, and YCbCr (RGB coded to
    // compress it, as in a JPEG-compressed page), are not.
    bool otherColourModel = false;
    bool extraSamples = false;  // it has samples besides the colour ones (ExtraSamples)
    // Its inks are CMYK at 16 bits a sample, which Qt's TIFF reader cannot decode
    // (deepCmykPage decodes them).
    bool deepCmyk = false;
};

// The first page of the TIFF in `bytes`; `read` false where they are not one libtiff can open.
// libtiff's messages meanwhile are the caller's to hold back (QuietCodecs).
TiffFirstPage tiffFirstPage(const QByteArray& bytes);

}  // namespace picture
