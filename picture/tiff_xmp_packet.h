#pragma once
// The XMP packet of a TIFF in memory, read with libtiff, which keeps the tag's bytes whatever
// they hold: libexiv2 gives nothing from a TIFF whose packet it cannot parse.

#include <QByteArray>

#include <string>

namespace picture {

// The first page's XMP packet (its XMLPacket tag) of `tiff`, a whole TIFF file, as its bytes;
// empty where there is none or `tiff` is not a TIFF libtiff can open. libtiff's messages
// meanwhile are the caller's to hold back (QuietCodecs).
std::string tiffXmpPacket(const QByteArray& tiff);

}  // namespace picture
