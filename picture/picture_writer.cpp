#include "picture/picture_writer.h"

#include "picture/exif_thumbnail.h"
#include "picture/file_writer.h"
#include "picture/jpeg_coefficients.h"
#include "picture/picture_formats.h"
#include "quiet_codecs.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <new>

namespace picture {

namespace {

// libexiv2 0.27 writes a WebP's ICC profile as a second VP8X chunk instead of an ICCP one,
// which breaks the file for strict readers; Qt's WebP writer puts in a proper one.
bool profileByQt(const QByteArray& format)
{
    return format == "webp";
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
        QImage pixels = !alpha.isNull() && traits->keepsAlpha
                            ? withAlpha(rgb, alpha)
                            : (rgb.format() == QImage::Format_RGB32
                                   ? rgb
                                   : rgb.convertToFormat(QImage::Format_RGB32));
        if (pixels.isNull())
            return noMemory;
        // A profile Qt cannot parse (it knows matrix-and-curves ones) is left out here.
        if (profileByQt(format) && profileFitsRgb(metadata.iccProfile()))
            pixels.setColorSpace(QColorSpace::fromIccProfile(metadata.iccProfile()));
        // A quarter of the pixels' bytes is room for most pictures without growing the buffer.
        encoded.reserve(qsizetype(pixels.sizeInBytes() / 4));
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (format == "jpeg")
            writer.setQuality(95);
        // Lossless (Qt's WebP writer takes 100 for it): lossy, every pixel the brush never
        // touched would move, a lossless picture's too.
        else if (format == "webp")
            writer.setQuality(100);
        if (!writer.write(pixels))
            return messages.mentions("memory") ? noMemory : writer.errorString();
        buffer.close();
        if (traits->keepsMetadata)
            if (auto failure = embedMetadata(encoded, rgb.size(), metadata, !profileByQt(format)))
                return failure;
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
    out = std::move(encoded);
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
    const bool patch = format == "jpeg" && original && canPatchJpeg(original->bytes);
    if (patch) {
        const int orientation = metadata.exifOrientation();
        try {
            if (auto failure = encodeJpegPatched(original->bytes, rgb, original->changed,
                                                 orientation, encoded))
                return cannotSave(*failure);
        } catch (const std::bad_alloc&) {
            return cannotSave(QStringLiteral("not enough memory to save it"));
        }
        // A file browser shows the thumbnail: it follows the edit, and a save without one
        // leaves the file's bytes alone (encodeJpegPatched then gives the original's, shared).
        if (encoded.constData() != original->bytes.constData())
            if (auto failure = renewExifThumbnail(encoded, rgb, orientation))
                return cannotSave(*failure);
    } else if (auto failure = encodePicture(encoded, rgb, alpha, format, metadata)) {
        return cannotSave(*failure);
    }
    if (auto failure = file.write(encoded))
        return cannotSave(*failure);
    if (auto failure = file.commit())
        return cannotSave(*failure);
    if (patch && written)
        *written = std::move(encoded);
    return std::nullopt;
}

}  // namespace picture
