#pragma once
// Pictures as the bytes of a file, for the tests that make files of their own: a picture
// encoded by Qt's writers, and PNG chunks with their length and CRC, to add to such a file.
// encode fails the calling test where Qt cannot write the picture.

#include <QByteArray>
#include <QImage>

namespace test_support {

// `image` encoded by Qt's writer for `format`, at `quality` (-1: the writer's own); empty,
// with a failure of the calling test, where the writer refuses it.
QByteArray encode(const QImage& image, const char* format, int quality = -1);

// A whole PNG chunk: the length of `data`, `type` (4 letters), `data` and the CRC of the two.
QByteArray pngChunk(const char* type, const QByteArray& data);

// Appends pngChunk(type, data) to `png`.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data);

}  // namespace test_support
