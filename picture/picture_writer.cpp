#include "picture/picture_writer.h"

#include "picture/exif_thumbnail.h"
#include "picture/file_writer.h"
#include "picture/jpeg_coefficients.h"
#include "picture/jpeg_scan_index.h"
#include "picture/jpeg_trailer.h"
#include "picture/picture_formats.h"
#include "picture/png_writer.h"
#include "picture/tiff_writer.h"
#include "picture/webp_writer.h"
#include "quiet_codecs.h"

#include <QBuffer>
#include <QImageWriter>

#include <new>

namespace picture {

namespace {

// The formats written by a writer of our own, which copies what a file of the same format held
// as it was (a PNG's chunks, a TIFF's tags and pages, a WebP's chunks) and puts the profile in
// itself: libexiv2 0.27 leaves a PNG's iCCP chunk without a name (so libpng drops the profile
// as a "bad keyword") and writes a WebP's as a second VP8X chunk, which strict readers refuse.
bool byOwnWriter(const QByteArray& format)
{
    return format == "png" || format == "webp" || format == "tiff";
}

// `rgb` with `alpha` as its straight alpha channel; QImage::setAlphaChannel would premultiply.
QImage withAlpha(const QImage& rgb, const QImage& alpha)
{
    QImage out = rgb.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* a = alpha.constScanLine(y);
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & 0x00ffffffu) | (QRgb(a[x]) << 24);
    }
    return out;
}

}  // namespace

std::optional<QString> encodePicture(QByteArray& out, const QImage& rgb, const QImage& alpha,
                                     const QByteArray& format, const Metadata& metadata)
{
    if (rgb.isNull())
        return QStringLiteral("there is no picture to save");
    const FormatTraits* traits = formatTraits(format);
    if (!canWrite(format) || !traits)
        return QStringLiteral("pictures cannot be written as \"%1\"")
            .arg(QString::fromLatin1(format));
    if (!alpha.isNull() && (alpha.size() != rgb.size() || alpha.format() != QImage::Format_Alpha8))
        return QStringLiteral("the alpha channel does not fit the picture");
    const QString noMemory = QStringLiteral("not enough memory to save it");
    QByteArray encoded;
    try {
        QuietCodecs messages;
        // Whether `encoded` holds all of `metadata` already, as the file had it.
        bool complete = false;
        if (byOwnWriter(format)) {
            const QImage pixels = rgb.format() == QImage::Format_RGB32
                                      ? rgb
                                      : rgb.convertToFormat(QImage::Format_RGB32);
            if (pixels.isNull())
                return noMemory;
            // The original's own chunks and tags are copied where it is of the same format.
            const bool sameFormat = metadata.fileFormat() == format;
            const QByteArray original = sameFormat ? metadata.fileBytes() : QByteArray();
            // The PNG writer tells a grey profile's place itself (a grey PNG stays grey).
            const QByteArray profile = format == "png" || profileFitsRgb(metadata.iccProfile())
                                           ? metadata.iccProfile()
                                           : QByteArray();
            if (const auto failure =
                    format == "png"    ? encodePng(pixels, alpha, original, profile, encoded)
                    : format == "webp" ? encodeWebp(pixels, alpha, original, profile, encoded)
                                       : encodeTiff(pixels, alpha, original, profile, encoded))
                return failure;
            // A TIFF's EXIF directory is not among the tags libtiff copies.
            complete = sameFormat && !(format == "tiff" && metadata.hasExifDirectories());
        } else {
            const QImage pixels = !alpha.isNull() && traits->keepsAlpha
                                      ? withAlpha(rgb, alpha)
                                      : (rgb.format() == QImage::Format_RGB32
                                             ? rgb
                                             : rgb.convertToFormat(QImage::Format_RGB32));
            if (pixels.isNull())
                return noMemory;
            // A quarter of the pixels' bytes is room for most pictures without growing the
            // buffer.
            encoded.reserve(qsizetype(pixels.sizeInBytes() / 4));
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, format);
            if (format == "jpeg")
                writer.setQuality(95);
            if (!writer.write(pixels))
                return messages.mentions("memory") ? noMemory : writer.errorString();
        }
        if (traits->keepsMetadata && !complete)
            if (auto failure =
                    embedMetadata(encoded, rgb.size(), metadata, !byOwnWriter(format)))
                return failure;
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
    out = std::move(encoded);
    return std::nullopt;
}

QStringList savingLoses(const FileContents& contents, const QImage& rgb, const QImage& alpha,
                        const QByteArray& format, const Metadata& metadata)
{
    const bool outgrows = format == "png" && metadata.fileFormat() == "png" &&
                          outgrowsPalette(rgb, alpha, metadata.fileBytes());
    return savingLoses(contents, anyTransparent(alpha), format, outgrows);
}

std::optional<QString> encodeForSave(QByteArray& out, const QImage& rgb, const QImage& alpha,
                                     const QByteArray& format, const Metadata& metadata,
                                     const JpegOriginal* original, bool& patched)
{
    patched = format == "jpeg" && original && canPatchJpeg(original->bytes);
    if (!patched)
        return encodePicture(out, rgb, alpha, format, metadata);
    const int orientation = metadata.exifOrientation();
    try {
        // An index made of other bytes (a job started before the file was saved anew) is
        // no index of these.
        std::optional<JpegScanIndex> made;
        const JpegScanIndex* index = nullptr;
        const auto same = [](const QByteArray& a, const QByteArray& b) {
            return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
        };
        if (original->scanIndex && same(original->scanIndex->bytes(), original->bytes)) {
            index = original->scanIndex->index();
        } else if (!original->changed.empty()) {
            QString why;
            made = JpegScanIndex::build(original->bytes, why);
            index = made ? &*made : nullptr;
        }
        if (auto failure = encodeJpegPatched(original->bytes, rgb, original->changed,
                                             orientation, out, index))
            return failure;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("not enough memory to save it");
    }
    // A file browser shows the thumbnail: it follows the edit, and a save without one leaves
    // the file's bytes alone (encodeJpegPatched then gives the original's, shared).
    if (out.constData() != original->bytes.constData()) {
        if (auto failure = renewExifThumbnail(out, rgb, orientation))
            return failure;
        // A camera's preview images and a phone's video follow the picture in the file.
        try {
            keepJpegTrailer(original->bytes, out);
        } catch (const std::bad_alloc&) {
            return QStringLiteral("not enough memory to save it");
        }
    }
    return std::nullopt;
}

std::optional<QString> writePicture(const QString& path, const QImage& rgb, const QImage& alpha,
                                    const QByteArray& format, const Metadata& metadata,
                                    const JpegOriginal* original, QByteArray* written)
{
    if (written)
        written->clear();
    const auto cannotSave = [&path](const QString& why) {
        return QStringLiteral("cannot save \"%1\": %2").arg(path, why);
    };
    if (rgb.isNull())
        return cannotSave(QStringLiteral("there is no picture to save"));
    // Checked before encoding, so that a bad target is said at once, not after a long encode.
    FileWriter file;
    if (auto failure = file.open(path))
        return cannotSave(*failure);
    QByteArray encoded;
    bool patched = false;
    if (auto failure = encodeForSave(encoded, rgb, alpha, format, metadata, original, patched))
        return cannotSave(*failure);
    if (auto failure = file.write(encoded))
        return cannotSave(*failure);
    if (auto failure = file.commit())
        return cannotSave(*failure);
    if (patched && written)
        *written = std::move(encoded);
    return std::nullopt;
}

}  // namespace picture
