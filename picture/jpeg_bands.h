#pragma once
// A sequential JPEG with restart markers cut into bands of whole MCU rows, each a JPEG of its
// own that libjpeg decodes apart from the others (its header the file's, with its own height;
// its data the file's between two restart markers, renumbered from 0), so that the bands of
// one picture can be decoded on several threads at once. Only for a single-scan Huffman JPEG
// whose restart markers fall at the start of MCU rows; a band decoded so gives the pixels the
// whole decode gives in those rows wherever a row does not depend on its neighbours (libjpeg's
// plain upsampling; not its fancy one, which blends chroma across MCU rows).

#include <QByteArray>

#include <vector>

namespace picture {

struct JpegBand {
    QByteArray jpeg;  // a JPEG of its own
    int top = 0;      // its first row in the picture, as stored
    int height = 0;   // its rows
};

// `jpeg` cut into at most `count` bands of about equal height, top to bottom; empty where it
// cannot be cut (no restart markers where a band could start, progressive or arithmetic
// coding, more than one scan, a damaged structure) or where `count` is below 2.
std::vector<JpegBand> jpegBands(const QByteArray& jpeg, int count);

}  // namespace picture
