#pragma once
// A picture's metadata (EXIF, XMP, IPTC and the ICC profile), read by libexiv2 from the bytes
// of a file in memory and put back into the bytes of a newly encoded picture, because Qt's
// readers and writers drop it. No function prints anything.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace picture {

// EXIF, XMP, IPTC and the ICC profile of the file read, kept to be written back, with the
// file's own bytes for a writer of the same format that copies what the file held as it was.
// Opaque to callers; copying is cheap (the data are shared and never changed once read). Empty
// by default (a picture that carries nothing, or one not read from a file).
struct Metadata {
    struct Data;
    std::shared_ptr<const Data> data;
    // Whether there is no EXIF, XMP, IPTC or ICC profile (the file's bytes do not count).
    bool isEmpty() const;
    // The ICC profile's bytes; empty when there is none.
    QByteArray iccProfile() const;
    // The EXIF orientation (1 to 8); 1 where there is none that is valid.
    int exifOrientation() const;
    // Whether the EXIF has directories beyond the main one's own tags (camera settings, GPS).
    bool hasExifDirectories() const;
    // The whole file the metadata was read from and Qt's name of its format; empty where it
    // was not read from a file.
    QByteArray fileBytes() const;
    QByteArray fileFormat() const;
};

// The colour profile the picture's pixels are in, as ICC bytes: the file's embedded profile,
// else for a PNG one made from its sRGB, gAMA or cHRM chunk; empty where the file gives none.
QByteArray colourProfile(const Metadata& metadata);

// Whether `icc` describes RGB pixels (its header's colour space), the only ones written here:
// a grey or CMYK profile on RGB pixels makes colour-managed readers refuse the file or show it
// wrong.
bool profileFitsRgb(const QByteArray& icc);

// `metadata` with `chunkProfile` (ICC bytes made from a PNG's colour chunks) as the profile
// colourProfile gives where the file embeds none; for showing only, never written back, the
// chunks being the file's own.
Metadata withChunkProfile(const Metadata& metadata, const QByteArray& chunkProfile);

// What libexiv2 finds in `fileBytes` (a whole file of `format`, Qt's name), with the bytes and
// the format kept; no EXIF, XMP, IPTC or profile where libexiv2 does not know the format or
// finds the metadata damaged, since the pixels are what counts. An XMP packet libexiv2 cannot
// parse (a property twice, say) is kept as its bytes.
Metadata readMetadata(const QByteArray& fileBytes, const QByteArray& format);

// Puts `metadata` into `encoded` (a whole file, as a writer made it, of a picture `size` pixels
// and stored upright): the EXIF orientation set to 1, the XMP one too where the EXIF one turned
// the pixels on reading (an XMP orientation alone, which reading does not apply, is kept), the
// EXIF pixel dimensions to `size`; the ICC profile too where it is an RGB one (profileFitsRgb)
// and `withProfile` is true (false: a writer that puts it in itself). No EXIF entry of the
// original's other directories (a TIFF's later pages, sub-images) is written, since their
// offsets point into the original. XMP that could not be parsed is written as the bytes it
// was, into every format; into a WebP, which has no place for IPTC, the IPTC goes into XMP that
// could be parsed, adding only what it does not hold already (never replacing a property).
// Returns, on failure, why in a few words, and leaves `encoded` as it was.
std::optional<QString> embedMetadata(QByteArray& encoded, QSize size, const Metadata& metadata,
                                     bool withProfile);

}  // namespace picture
