#pragma once
// Writes a picture as an 8-bit PNG that keeps what the PNG it was read from held besides its
// pixels. Used by writePicture; no Qt plugin is involved, so that the chunks are the file's own
// and the image data can be compressed on all cores.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace picture {

// Encodes `rgb` (Format_RGB32) as 8-bit RGB, or RGBA with `alpha` (Format_Alpha8 of the same
// size, straight) as its alpha channel where `alpha` is not null, into `out`; as 8-bit grey
// (with alpha) instead where `original` is grey and every pixel still is.
//
// A palette original (colour type 3) stays one where the picture fits in a palette of 256
// entries: the original's, every entry at its index with its transparency (tRNS), and after
// them the colours the picture has that it lacks; at the original's bit depth where the
// entries fit, else 8. Where it does not fit (outgrowsPalette), the picture is written in full
// colour.
//
// `original` is the whole PNG the picture was read from, or empty. Its ancillary chunks are
// copied as they were and where they were (before or after the image data): text (tEXt, zTXt,
// iTXt), the colour chunks (iCCP with its name, sRGB, gAMA, cHRM), pHYs, eXIf and every other
// chunk marked safe to copy. Chunks whose meaning depends on the old pixel layout are written
// again for the layout written: sBIT and bKGD keep their values at 8 bits (a palette's as
// they were); tIME becomes the time of this save; PLTE and tRNS are the palette's where one is
// written, and left out with hIST, chunks marked unsafe to copy, and a profile made for
// another colour model than the one written (a grey profile on RGB) are left out. An eXIf
// orientation is set to 1, since the pixels are stored upright. `profile` (an ICC profile, or
// empty) is put in an iCCP chunk named "ICC Profile" when `original` has no colour chunk of its
// own and the profile is for RGB.
//
// The image data is one standard zlib stream in IDAT chunks, deflated in parallel by blocks of
// rows on the machine's cores. Returns, on failure, the reason in a few words ("not enough
// memory to save it").
std::optional<QString> encodePng(const QImage& rgb, const QImage& alpha,
                                 const QByteArray& original, const QByteArray& profile,
                                 QByteArray& out);

// Whether `original` is a palette PNG whose palette cannot hold the picture (`rgb`,
// Format_RGB32, with `alpha` as above): more than 256 colours, counting each colour with its
// alpha and the original's own entries. A save as PNG then writes it in full colour, which
// the user is asked about first. False for any other original.
bool outgrowsPalette(const QImage& rgb, const QImage& alpha, const QByteArray& original);

}  // namespace picture
