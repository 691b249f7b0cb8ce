/*
 * Makes a new scan from an indexed one by copying coded bits where it can and coding MCUs again
 * where it must. spliceJpegScan() goes through the restart intervals in order and picks one of
 * three ways: code a changed MCU from the caller's coefficients, decode and recode an untouched
 * one whose DC predictors no longer match, or copy a run of untouched ones. `predictors` holds the
 * last DCs written and steers that choice, so it has to be right again before the next MCU of the
 * interval.
 */
#include "picture/jpeg_scan_splice.h"

#include "picture/jpeg_scan_writer.h"

#include <algorithm>
#include <array>

namespace picture {

namespace {

using Blocks = int16_t[10][64];

struct Coders {
    std::array<JpegHuffmanEncoder, 4> dcEncoders;
    std::array<JpegHuffmanEncoder, 4> acEncoders;
    std::array<JpegHuffmanDecoder, 4> dcDecoders;
    std::array<JpegHuffmanDecoder, 4> acDecoders;
};

// Tables are built in the slots of their own numbers, so components sharing a table just build it
// again; slots no component names stay unbuilt.
bool makeCoders(const JpegScanIndex& index, Coders& coders)
{
    for (const JpegScanComponent& c : index.components()) {
        const auto dc = static_cast<size_t>(c.dcTable);
        const auto ac = static_cast<size_t>(c.acTable);
        if (!coders.dcEncoders[dc].build(index.dcTable(c.dcTable)) ||
            !coders.acEncoders[ac].build(index.acTable(c.acTable)) ||
            !coders.dcDecoders[dc].build(index.dcTable(c.dcTable)) ||
            !coders.acDecoders[ac].build(index.acTable(c.acTable)))
            return false;
    }
    return true;
}

// The padding blocks of MCU (`mcuX`, `mcuY`) past the picture's blocks, as libjpeg's encoder
// makes them: no AC, the DC of the block before in the MCU, so that they cost a bit or two.
void padMcu(const JpegScanIndex& index, int mcuX, int mcuY, Blocks& blocks)
{
    int b = 0;
    for (const JpegScanComponent& c : index.components()) {
        for (int y = 0; y < c.down; ++y)
            for (int x = 0; x < c.across; ++x, ++b) {
                if (mcuX * c.across + x < c.widthInBlocks && mcuY * c.down + y < c.heightInBlocks)
                    continue;
                std::fill(std::begin(blocks[b]), std::end(blocks[b]), int16_t{0});
                // Blocks go in scan order, so a padding block after another takes over its DC.
                // With 2 blocks across and a component 5 wide, MCU column 2 keeps block column 4
                // and pads column 5.
                blocks[b][0] = b > 0 ? blocks[b - 1][0] : int16_t{0};
            }
    }
}

bool encodeMcu(JpegScanWriter& writer, const JpegScanIndex& index, const Coders& coders,
               const Blocks& blocks, std::array<int, 4>& predictors)
{
    int b = 0;
    for (size_t c = 0; c < index.components().size(); ++c) {
        const JpegScanComponent& component = index.components()[c];
        for (int i = 0; i < component.across * component.down; ++i, ++b)
            if (!writer.encodeBlock(blocks[b], predictors[c],
                                    coders.dcEncoders[static_cast<size_t>(component.dcTable)],
                                    coders.acEncoders[static_cast<size_t>(component.acTable)]))
                return false;
    }
    return true;
}

bool decodeMcu(JpegScanReader& reader, const JpegScanIndex& index, const Coders& coders, int mcu,
               Blocks& blocks)
{
    const JpegScanIndex::Mcu& entry = index.mcu(mcu);
    reader.seek(entry.bit);
    int b = 0;
    for (size_t c = 0; c < index.components().size(); ++c) {
        const JpegScanComponent& component = index.components()[c];
        int predictor = entry.predictors[c];
        for (int i = 0; i < component.across * component.down; ++i, ++b)
            if (!reader.decodeBlock(coders.dcDecoders[static_cast<size_t>(component.dcTable)],
                                    coders.acDecoders[static_cast<size_t>(component.acTable)],
                                    predictor, blocks[b]))
                return false;
    }
    return true;
}

}  // namespace

bool spliceJpegScan(const QByteArray& original, const JpegScanIndex& index,
                    const std::vector<uint8_t>& changed, const JpegMcuEncoder& encode,
                    QByteArray& out)
{
    const int count = index.mcuCount();
    // The index's positions are offsets into `original`, `changed` is looked up by MCU number, and
    // Blocks has room for 10 blocks.
    if (original.size() != index.fileSize() || static_cast<int>(changed.size()) != count ||
        index.blocksInMcu() > 10)
        return false;
    Coders coders;
    if (!makeCoders(index, coders))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(original.constData());
    const qsizetype before = out.size();
    JpegScanWriter writer(out);
    writer.reserve(original.size() + original.size() / 8 + 4096);
    JpegScanReader reader(data, static_cast<size_t>(original.size()), index.mcu(0).bit);
    const size_t componentCount = index.components().size();
    // The writer has grown `out` and written into it by then; cutting it back leaves what the
    // caller had.
    const auto failed = [&] {
        out.resize(before);
        return false;
    };

    Blocks blocks{};
    // Without restart markers the whole scan is one interval. With 10 MCUs and an interval of 4
    // the passes are 0-3, 4-7 and 8-9, with markers 0xD0 and 0xD1 between them.
    const int interval = index.restartInterval() > 0 ? index.restartInterval() : count;
    for (int first = 0, number = 0; first < count; first += interval, ++number) {
        const int last = std::min(first + interval, count);
        std::array<int, 4> predictors{};  // of the blocks written
        for (int m = first; m < last;) {
            const int mcuX = m % index.mcusAcross();
            const int mcuY = m / index.mcusAcross();
            if (changed[static_cast<size_t>(m)]) {
                // `blocks` still holds the last MCU worked on, so `encode` has to write all the
                // coefficients of the blocks that are not padding.
                encode(mcuX, mcuY, blocks);
                padMcu(index, mcuX, mcuY, blocks);
                if (!encodeMcu(writer, index, coders, blocks, predictors))
                    return failed();
                ++m;
                continue;
            }
            const JpegScanIndex::Mcu& entry = index.mcu(m);
            const bool samePredictors = std::equal(predictors.begin(),
                                                   predictors.begin() + static_cast<long>(componentCount),
                                                   entry.predictors.begin());
            if (!samePredictors) {
                // Coding it again leaves its own last DCs in `predictors`, the ones the next MCU
                // was coded against, so copying can start from there.
                if (!decodeMcu(reader, index, coders, m, blocks) ||
                    !encodeMcu(writer, index, coders, blocks, predictors))
                    return failed();
                ++m;
                continue;
            }
            int end = m + 1;
            while (end < last && !changed[static_cast<size_t>(end)])
                ++end;
            writer.copy(data, entry.bit, end == last ? index.intervalEnd(number) : index.mcu(end).bit);
            // Copied bits do not pass through encodeMcu(), so the DCs come from the index; at the
            // interval's end they are not needed, as the next one starts from zeros.
            if (end < last)
                for (size_t c = 0; c < componentCount; ++c)
                    predictors[c] = index.mcu(end).predictors[c];
            m = end;
        }
        if (last < count) {
            writer.padToByte();
            writer.marker(static_cast<uint8_t>(0xD0 + number % 8));
        }
    }
    writer.finish();
    return true;
}

}  // namespace picture
