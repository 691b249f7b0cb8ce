/*
 * Encodes images in memory through a QBuffer and assembles PNG chunks byte by byte, with zlib's
 * crc32 for the checksum.
 */
#include "tests/support/picture_bytes.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <zlib.h>

namespace test_support {

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return bytes;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    // Appends v with its highest byte first, as PNG wants: 13 becomes 00 00 00 0d.
    const auto be32 = [&chunk](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((v >> shift) & 0xff));
    };
    // The length counts `data` alone, while the CRC below also covers the type.
    be32(quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk.append(typed);
    be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    return chunk;
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    png.append(pngChunk(type, data));
}

}  // namespace test_support
