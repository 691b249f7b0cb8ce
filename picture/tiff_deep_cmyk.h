#pragma once
// A TIFF's first page of CMYK inks at 16 bits a sample, which Qt's TIFF reader does not decode,
// decoded with libtiff for editing as Qt gives an 8-bit CMYK page.

#include <QByteArray>
#include <QImage>

namespace picture {

// The first page of the TIFF in `bytes` (see TiffFirstPage::deepCmyk) as Format_RGB32, each
// sample taken to the nearest of 8 bits and turned to RGB as libtiff turns an 8-bit CMYK page
// for Qt (red = (255 − C)(255 − K) / 255, and so on), so that the same inks at 8 or 16 bits
// give the same picture. Where the page has a sample besides the inks, the first is its alpha,
// put in `alpha` (Format_Alpha8, straight); else `alpha` is null. A null image where libtiff
// cannot read the page (damaged, or cut short), a side is above MaxPictureSide (the reader
// refuses that from the header first) or memory runs out. libtiff's messages
// meanwhile are the caller's to hold back (QuietCodecs).
QImage deepCmykPage(const QByteArray& bytes, QImage& alpha);

}  // namespace picture
