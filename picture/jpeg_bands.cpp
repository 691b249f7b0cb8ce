#include "picture/jpeg_bands.h"

#include <algorithm>
#include <cstdint>

namespace picture {

namespace {

struct Layout {
    int width = 0, height = 0;
    int mcuWidth = 0, mcuHeight = 0;  // pixels
    int restartInterval = 0;          // MCUs
    qsizetype sofHeightAt = -1;       // where the frame's height is
    qsizetype dataAt = -1;            // the first byte of the scan's data
};

int byteAt(const QByteArray& b, qsizetype i) { return static_cast<unsigned char>(b[i]); }
int wordAt(const QByteArray& b, qsizetype i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }

// The markers up to the scan's data; false for any JPEG this cannot cut.
bool readLayout(const QByteArray& b, Layout& out)
{
    if (b.size() < 4 || byteAt(b, 0) != 0xff || byteAt(b, 1) != 0xd8)
        return false;
    qsizetype at = 2;
    int components = 0, hMax = 0, vMax = 0;
    while (at + 4 <= b.size()) {
        if (byteAt(b, at) != 0xff)
            return false;
        const int marker = byteAt(b, at + 1);
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        const int length = wordAt(b, at + 2);
        if (length < 2 || at + 2 + length > b.size())
            return false;
        const qsizetype body = at + 4;
        if (marker == 0xc0 || marker == 0xc1) {  // baseline or extended sequential, Huffman
            if (length < 8)
                return false;
            out.sofHeightAt = body + 1;
            out.height = wordAt(b, body + 1);
            out.width = wordAt(b, body + 3);
            components = byteAt(b, body + 5);
            if (components < 1 || length < 8 + 3 * components)
                return false;
            for (int c = 0; c < components; ++c) {
                const int sampling = byteAt(b, body + 6 + 3 * c + 1);
                hMax = std::max(hMax, sampling >> 4);
                vMax = std::max(vMax, sampling & 15);
            }
        } else if ((marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                    marker != 0xcc)) {
            return false;  // progressive, lossless or arithmetic
        } else if (marker == 0xdd) {
            if (length < 4)
                return false;
            out.restartInterval = wordAt(b, body);
        } else if (marker == 0xda) {
            // Every component in the one scan: otherwise more scans follow.
            if (out.sofHeightAt < 0 || length < 6 || byteAt(b, body) != components)
                return false;
            out.dataAt = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    if (out.dataAt < 0 || out.width <= 0 || out.height <= 0 || out.restartInterval <= 0 ||
        hMax < 1 || vMax < 1)
        return false;
    // A scan of one component has one block an MCU, whatever its sampling.
    out.mcuWidth = components == 1 ? 8 : 8 * hMax;
    out.mcuHeight = components == 1 ? 8 : 8 * vMax;
    return true;
}

}  // namespace

std::vector<JpegBand> jpegBands(const QByteArray& jpeg, int count)
{
    Layout layout;
    if (count < 2 || !readLayout(jpeg, layout))
        return {};
    // Where each interval's data starts, and where the data ends (the end of image).
    std::vector<qsizetype> starts{layout.dataAt};
    qsizetype end = -1;
    for (qsizetype i = layout.dataAt; i + 1 < jpeg.size(); ++i) {
        if (byteAt(jpeg, i) != 0xff)
            continue;
        const int next = byteAt(jpeg, i + 1);
        if (next == 0x00 || next == 0xff)
            continue;  // a stuffed 0xff, or fill
        if (next >= 0xd0 && next <= 0xd7) {
            if ((next - 0xd0) != int((starts.size() - 1) % 8))
                return {};  // out of order: damaged, left to the whole decode
            starts.push_back(i + 2);
            ++i;
            continue;
        }
        if (next == 0xd9)
            end = i;
        // Any other marker (another scan, DNL) ends what can be cut.
        break;
    }
    if (end < 0)
        return {};
    const std::int64_t mcusPerRow = (layout.width + layout.mcuWidth - 1) / layout.mcuWidth;
    const int mcuRows = (layout.height + layout.mcuHeight - 1) / layout.mcuHeight;
    const std::int64_t intervals =
        (mcusPerRow * mcuRows + layout.restartInterval - 1) / layout.restartInterval;
    if (std::int64_t(starts.size()) != intervals)
        return {};
    // The MCU rows a band may start at: those an interval starts at.
    std::vector<int> cuts;
    const int wanted = std::min(count, mcuRows);
    for (int band = 1; band < wanted; ++band) {
        int row = int(std::int64_t(mcuRows) * band / wanted);
        while (row < mcuRows && (row * mcusPerRow) % layout.restartInterval != 0)
            ++row;
        if (row < mcuRows && (cuts.empty() || row > cuts.back()))
            cuts.push_back(row);
    }
    if (cuts.empty())
        return {};
    cuts.push_back(mcuRows);
    std::vector<JpegBand> bands;
    int fromRow = 0;
    for (const int toRow : cuts) {
        const std::int64_t first = fromRow * mcusPerRow / layout.restartInterval;
        const std::int64_t last = toRow == mcuRows
                                      ? intervals
                                      : toRow * mcusPerRow / layout.restartInterval;
        JpegBand band;
        band.top = fromRow * layout.mcuHeight;
        band.height = std::min(layout.height, toRow * layout.mcuHeight) - band.top;
        QByteArray out = jpeg.left(layout.dataAt);
        out[layout.sofHeightAt] = char(band.height >> 8);
        out[layout.sofHeightAt + 1] = char(band.height & 0xff);
        // The intervals' data with their markers between, numbered from 0 again.
        const qsizetype dataEnd = last == intervals ? end : starts[std::size_t(last)] - 2;
        const qsizetype dataFrom = starts[std::size_t(first)];
        out.append(jpeg.constData() + dataFrom, dataEnd - dataFrom);
        for (std::int64_t k = first + 1; k < last; ++k)
            out[layout.dataAt + (starts[std::size_t(k)] - 1 - dataFrom)] =
                char(0xd0 + (k - first - 1) % 8);
        out.append("\xff\xd9", 2);
        band.jpeg = std::move(out);
        bands.push_back(std::move(band));
        fromRow = toRow;
    }
    return bands;
}

}  // namespace picture
