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

// EXIF, XMP, IPTC and the ICC profile of the file read, kept to be written back. Opaque to
// callers; copying is cheap (the data are shared and never changed once read). Empty by
// default (a picture that carries nothing, or one not read from a file).
struct Metadata {
    struct Data;
    std::shared_ptr<const Data> data;
    bool isEmpty() const;
    // The ICC profile's bytes; empty when there is none.
    QByteArray iccProfile() const;
    // The EXIF orientation (1 to 8); 1 where there is none that is valid.
    int exifOrientation() const;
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

// What libexiv2 finds in `fileBytes` (a whole file); empty where it does not know the format
// or finds the metadata damaged, since the pixels are what counts.
Metadata readMetadata(const QByteArray& fileBytes);

// Puts `metadata` into `encoded` (a whole file of `format`, as a writer made it, of a picture
// `size` pixels and stored upright): the EXIF orientation set to 1, the XMP one too where the
// EXIF one turned the pixels on reading (an XMP orientation alone, which reading does not
// apply, is kept), the EXIF pixel dimensions to `size`; the ICC profile too where it is an RGB
// one (profileFitsRgb) and `withProfile` is true (false: a writer that puts it in itself). Returns, on failure, why in a few words, and leaves `encoded` as it was.
std::optional<QString> embedMetadata(QByteArray& encoded, QSize size, const Metadata& metadata,
                                     bool withProfile);

}  // namespace picture
