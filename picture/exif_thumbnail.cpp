/*
 * Replaces the thumbnail in a JPEG's EXIF block with one scaled from the upright picture, turned
 * back to the way the file stores its pixels. The segment is located by walking the JPEG's
 * markers, its block is decoded, changed and encoded with Exiv2, and the result is spliced in
 * where the old segment was. The caller's bytes change only in that last step, so every earlier
 * return leaves them as they were. No value returned means the thumbnail was renewed or there was
 * none to renew; a string says what failed.
 */
#include "picture/exif_thumbnail.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTransform>

#include <exiv2/exiv2.hpp>

#include <cstring>

namespace picture {

namespace {

// The stored picture of `upright`: the inverse of turning a quarter clockwise after mirroring
// and flipping by EXIF `orientation`.
QImage stored(const QImage& upright, int orientation)
{
    QImage out = upright;
    // The turn comes before the mirroring, undoing the two in reverse order. For 5, a pixel (x, y)
    // of a picture w wide goes to (y, w-1-x), and the flip then takes it to (y, x).
    if (orientation >= 5 && orientation <= 7)
        out = out.transformed(QTransform().rotate(270));
    else if (orientation == 8)
        out = out.transformed(QTransform().rotate(90));
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    return mirror || flip ? out.mirrored(mirror, flip) : out;
}

// Where the first EXIF APP1 segment of `jpeg` starts (its 0xFF) and how long it is with its
// marker; false where the file has none before its first scan.
bool findExifSegment(const QByteArray& jpeg, qsizetype& start, qsizetype& length)
{
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qsizetype at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned char marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9)  // start of scan, end of image
            return false;
        // The length counts its own two bytes but not the marker: 00 10 is 16, so the next marker
        // lies 18 bytes on. Below 2 it could not even hold itself.
        const qsizetype segment = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        if (segment < 2 || at + 2 + segment > size)
            return false;
        if (marker == 0xE1 && segment >= 8 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0) {
            start = at;
            length = 2 + segment;
            return true;
        }
        at += 2 + segment;
    }
    return false;
}

}  // namespace

std::optional<QString> renewExifThumbnail(QByteArray& jpeg, const QImage& upright, int orientation)
{
    qsizetype start = 0;
    qsizetype length = 0;
    if (!findExifSegment(jpeg, start, length))
        return std::nullopt;
    // Skips marker (2), length (2) and "Exif\0\0" (6). The search accepts only segments of at
    // least 10 bytes with the marker, so the size cannot go negative.
    const auto* tiff = reinterpret_cast<const Exiv2::byte*>(jpeg.constData() + start + 10);
    const auto tiffSize = static_cast<uint32_t>(length - 10);
    try {
        Exiv2::ExifData exif;
        // The byte order found here is used again for encoding, so the block keeps it.
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, tiff, tiffSize);
        Exiv2::ExifThumbC old(exif);
        const Exiv2::DataBuf oldBytes = old.copy();
        if (oldBytes.size_ <= 0)
            return std::nullopt;
        const QImage oldThumbnail = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(oldBytes.pData_), oldBytes.size_), "JPEG");
        if (oldThumbnail.isNull())
            return std::nullopt;
        const bool turned = orientation >= 5 && orientation <= 8;
        // The old thumbnail's size is kept. A stored 160x120 with orientation 6 is scaled upright
        // as 120x160, and the turn back makes it 160x120 again.
        const QSize uprightSize = turned ? oldThumbnail.size().transposed() : oldThumbnail.size();
        const QImage small = stored(upright.scaled(uprightSize, Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation),
                                    orientation)
                                 .convertToFormat(QImage::Format_RGB32);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        if (small.isNull() || !writer.write(small))
            return QStringLiteral("the thumbnail could not be made");
        // Works on `exif` itself, so the encoding below picks up the new thumbnail.
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                               long(encoded.size()));
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        // A segment's length is 16 bits, and holds itself and "Exif\0\0".
        if (blob.empty() || blob.size() + 8 > 0xFFFF)
            return QStringLiteral("the EXIF block would be too large with the new thumbnail");
        QByteArray segment("\xFF\xE1", 2);
        const auto segmentLength = static_cast<int>(blob.size() + 8);
        // High byte first, as JPEG has it whatever the block's own order: a blob of 1000 bytes
        // gives 1008, written 03 F0.
        segment.append(char(segmentLength >> 8)).append(char(segmentLength & 0xFF));
        segment.append("Exif\0\0", 6);
        segment.append(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        jpeg.replace(start, length, segment);
        return std::nullopt;
    } catch (const Exiv2::AnyError& e) {
        return QStringLiteral("the EXIF thumbnail could not be made again (%1)")
            .arg(QString::fromStdString(e.what()));
    }
}

}  // namespace picture
