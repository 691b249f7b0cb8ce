#pragma once
// Reads a PNG with libpng straight into the picture's own planes: 8 bits a channel, row by row
// into the RGB32 image and the alpha plane, so that a 16-bit or interlaced file takes no more
// memory than the picture it gives.

#include "picture/picture_reader.h"

#include <QColorSpace>

#include <QByteArray>
#include <QString>

#include <optional>

namespace picture {

// Whether `bytes` begin as a PNG does.
bool looksLikePng(const QByteArray& bytes);

// Decodes the PNG in `bytes` into `out.rgb` (Format_RGB32, as stored: no orientation applied)
// and, where the file has alpha (an alpha channel or a transparent colour), `out.alpha`
// (Format_Alpha8, straight); sets `out.format` to "png" and `out.deepChannels` where the file
// has 16 bits a channel (scaled to 8 bits), and `out.contents.frames` to an animated PNG's
// frames (its acTL chunk's count, and the still picture where that is not one of them; 1 for a
// still PNG). `chunkSpace` is set to the colour space the file's sRGB, gAMA or cHRM chunk gives
// where it has no iCCP chunk (whose profile libexiv2 reads), and left invalid where it has
// none of them. A side above MaxPictureSide is refused from the
// header, before anything is decoded. Bytes after the end chunk are ignored. Returns, on
// failure, the reason in a few words ("too large: W × H pixels, the limit is 16384 pixels a
// side", "the file is damaged or cut short", "not enough memory to read it") and leaves `out`
// as it was. Prints nothing.
std::optional<QString> readPng(const QByteArray& bytes, OpenedPicture& out,
                               QColorSpace& chunkSpace);

}  // namespace picture
