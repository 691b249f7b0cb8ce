/*
 * Walks a JPEG's segments up to its scan, then decodes that scan from end to end, noting before
 * each MCU the bit it begins at and the DC predictors then in force. The header walk gathers the
 * size, sampling factors, tables and restart interval; the MCU geometry and the decoders are
 * worked out from these, so the steps cannot change places. One reader and one set of predictors
 * run through the whole scan. A refusal at any step drops the half-made index and leaves its
 * reason in `why`.
 */
#include "picture/jpeg_scan_index.h"

#include <algorithm>
#include <new>

namespace picture {

namespace {

// High byte first, as JPEG stores its numbers: 0x01 0x2C gives 300. Both bytes must lie within the
// data, which the callers check beforehand.
inline int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// What the frame header says of a component, kept until the scan header names it again and adds
// its tables.
struct FrameComponent {
    int id = 0, across = 1, down = 1;
};

// Reads the DHT segment [`p`, `p` + `length`) into the tables. False where it is cut short or
// names a table past the fourth.
bool readTables(const uint8_t* p, int length, std::array<JpegHuffmanTable, 4>& dc,
                std::array<JpegHuffmanTable, 4>& ac)
{
    // One segment may hold several tables back to back, so the loop runs until its length is used
    // up.
    int at = 0;
    while (at < length) {
        if (at + 17 > length)
            return false;
        // The high half is the class, the low half the slot: 0x11 is AC table 1, 0x00 is DC table
        // 0.
        const int kind = p[at] >> 4;
        const int slot = p[at] & 15;
        if (kind > 1 || slot > 3)
            return false;
        JpegHuffmanTable table;
        table.defined = true;
        for (int l = 1; l <= 16; ++l)
            table.counts[static_cast<size_t>(l)] = p[at + l];
        const int count = table.symbolCount();
        at += 17;
        // Guards both ends of the copy below: the 256 places for symbols and the bytes left in the
        // segment.
        if (count > 256 || at + count > length)
            return false;
        std::copy(p + at, p + at + count, table.symbols.begin());
        at += count;
        (kind == 0 ? dc : ac)[static_cast<size_t>(slot)] = table;
    }
    return true;
}

}  // namespace

int JpegScanIndex::blocksInMcu() const
{
    int blocks = 0;
    // With factors 2x2, 1x1 and 1x1 this gives 4 + 1 + 1 = 6.
    for (const JpegScanComponent& c : m_components)
        blocks += c.across * c.down;
    return blocks;
}

// `why` is written only on a refusal; on success it keeps what the caller had in it.
std::optional<JpegScanIndex> JpegScanIndex::build(const QByteArray& bytes, QString& why)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto size = static_cast<size_t>(bytes.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        why = QStringLiteral("not a JPEG");
        return std::nullopt;
    }
    if (size > 0xFFFFFFF0u) {
        why = QStringLiteral("the file is too large to index");
        return std::nullopt;
    }

    JpegScanIndex index;
    index.m_fileSize = bytes.size();
    std::vector<FrameComponent> frame;
    bool haveFrame = false;
    size_t scanStart = 0;
    size_t at = 2;
    const auto refuse = [&why](const char* reason) {
        why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    // 0 can stand for "no scan yet", since a scan cannot start before the two bytes of the start
    // marker.
    while (scanStart == 0) {
        if (at >= size || data[at] != 0xFF)
            return refuse("the header is damaged");
        while (at < size && data[at] == 0xFF)
            ++at;  // fill bytes before a marker
        if (at >= size)
            return refuse("the header is cut short");
        const int marker = data[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        if (marker == 0xD8 || marker == 0xD9)
            return refuse("the header is damaged");
        if (at + 2 > size)
            return refuse("the header is cut short");
        // The length counts its own two bytes but not the marker, so 2 is an empty segment, and
        // `at` plus the length is where the next marker must be.
        const int length = be16(data + at);
        if (length < 2 || at + static_cast<size_t>(length) > size)
            return refuse("the header is cut short");
        const uint8_t* segment = data + at + 2;
        const int segmentLength = length - 2;
        switch (marker) {
        case 0xC0:
        case 0xC1: {
            if (haveFrame || segmentLength < 6)
                return refuse("the header is damaged");
            if (segment[0] != 8)
                return refuse("not 8 bits a sample");
            index.m_height = be16(segment + 1);
            index.m_width = be16(segment + 3);
            const int count = segment[5];
            if (index.m_height == 0 || index.m_width == 0)
                return refuse("the height is given after the scan");
            if (count < 1 || count > 4 || segmentLength < 6 + 3 * count)
                return refuse("the header is damaged");
            for (int c = 0; c < count; ++c) {
                const uint8_t* p = segment + 6 + 3 * c;
                // The factors share a byte: 0x21 is 2 across and 1 down.
                FrameComponent component{p[0], p[1] >> 4, p[1] & 15};
                if (component.across < 1 || component.across > 4 || component.down < 1 ||
                    component.down > 4)
                    return refuse("the header is damaged");
                frame.push_back(component);
            }
            haveFrame = true;
            break;
        }
        case 0xC2:
        case 0xC6:
        case 0xCA:
        case 0xCE: return refuse("progressive");
        case 0xC9:
        case 0xCB:
        case 0xCD:
        case 0xCF:
        case 0xCC: return refuse("arithmetic coding");
        case 0xC3:
        case 0xC5:
        case 0xC7: return refuse("lossless or hierarchical");
        case 0xC4:
            // A later table replaces an earlier one in the same slot, so the index ends up with
            // those in force when the scan begins.
            if (!readTables(segment, segmentLength, index.m_dcTables, index.m_acTables))
                return refuse("a Huffman table is damaged");
            break;
        case 0xDD:
            if (segmentLength < 2)
                return refuse("the header is damaged");
            index.m_restartInterval = be16(segment);
            break;
        case 0xDA: {
            if (!haveFrame || segmentLength < 1)
                return refuse("the header is damaged");
            const int count = segment[0];
            if (count != static_cast<int>(frame.size()))
                return refuse("not every component in one scan");
            // One byte for the count, two for each component and three that close the header: 10
            // for three components.
            if (segmentLength < 1 + 2 * count + 3)
                return refuse("the header is damaged");
            for (int c = 0; c < count; ++c) {
                const uint8_t* p = segment + 1 + 2 * c;
                // The sampling factors are taken from the frame by position, so a different order
                // would give a component another's factors.
                if (p[0] != frame[static_cast<size_t>(c)].id)
                    return refuse("the scan's components are not in the frame's order");
                JpegScanComponent component;
                component.across = frame[static_cast<size_t>(c)].across;
                component.down = frame[static_cast<size_t>(c)].down;
                component.dcTable = p[1] >> 4;
                component.acTable = p[1] & 15;
                if (component.dcTable > 3 || component.acTable > 3)
                    return refuse("the header is damaged");
                index.m_components.push_back(component);
            }
            const uint8_t* p = segment + 1 + 2 * count;
            // Coefficients 0 to 63 at full precision: the scan codes whole blocks, as the decoding
            // below takes them.
            if (p[0] != 0 || p[1] != 63 || p[2] != 0)
                return refuse("not a sequential scan");
            scanStart = at + static_cast<size_t>(length);
            break;
        }
        default: break;
        }
        at += static_cast<size_t>(length);
    }

    int maxAcross = 1, maxDown = 1;
    for (const JpegScanComponent& c : index.m_components) {
        maxAcross = std::max(maxAcross, c.across);
        maxDown = std::max(maxDown, c.down);
    }
    // A scan of one component is not interleaved: its MCU is a single block whatever its factors,
    // which the geometry below would get wrong for factors above 1.
    if (index.m_components.size() == 1) {
        if (maxAcross != 1 || maxDown != 1)
            return refuse("a single component that is subsampled");
    }
    // Factors of 2x2 at most give MCUs of 16 by 16 pixels; a picture 100 pixels wide then takes
    // (100 + 15) / 16 = 7 of them, the last partly padding.
    index.m_mcuWidth = maxAcross * 8;
    index.m_mcuHeight = maxDown * 8;
    index.m_mcusAcross = (index.m_width + index.m_mcuWidth - 1) / index.m_mcuWidth;
    index.m_mcusDown = (index.m_height + index.m_mcuHeight - 1) / index.m_mcuHeight;
    for (JpegScanComponent& c : index.m_components) {
        // For that width, a component with 2 across has 100 samples and 13 blocks, though 7 MCUs
        // hold 14; one with 1 across has 50 samples and 7 blocks.
        const int samplesAcross = (index.m_width * c.across + maxAcross - 1) / maxAcross;
        const int samplesDown = (index.m_height * c.down + maxDown - 1) / maxDown;
        c.widthInBlocks = (samplesAcross + 7) / 8;
        c.heightInBlocks = (samplesDown + 7) / 8;
    }
    if (index.blocksInMcu() > 10)
        return refuse("more than 10 blocks in an MCU");

    std::array<JpegHuffmanDecoder, 4> dcDecoders;
    std::array<JpegHuffmanDecoder, 4> acDecoders;
    // Just the tables the scan names are built, so a bad one that no component uses does not
    // refuse the file. Components that share a table build it again to the same result.
    for (const JpegScanComponent& c : index.m_components) {
        if (!dcDecoders[static_cast<size_t>(c.dcTable)].build(index.dcTable(c.dcTable)) ||
            !acDecoders[static_cast<size_t>(c.acTable)].build(index.acTable(c.acTable)))
            return refuse("a Huffman table the scan uses is missing or damaged");
    }

    // Each block takes a bit at least, so a scan too short for its blocks is told at once,
    // before room is made for MCUs a damaged header makes up.
    const auto scanBits = static_cast<uint64_t>(size - scanStart) * 8;
    if (static_cast<uint64_t>(index.mcuCount()) * static_cast<uint64_t>(index.blocksInMcu()) >
        scanBits)
        return refuse("the scan is cut short");
    try {
        const int count = index.mcuCount();
        index.m_mcus.resize(static_cast<size_t>(count));
        const int interval = index.m_restartInterval;
        // Rounded up for a shorter last interval: 100 MCUs at 30 to an interval make 4.
        index.m_intervalEnds.reserve(
            interval > 0 ? static_cast<size_t>((count + interval - 1) / interval) : 1);
        // The reader counts in bits from the file's first byte, hence the 8.
        JpegScanReader reader(data, size, uint64_t{scanStart} * 8);
        std::array<int, 4> predictors{};
        int restarts = 0;
        for (int m = 0; m < count; ++m) {
            // No marker precedes the first MCU. The interval's end is noted before restart() moves
            // the reader past the marker, so it belongs to the bits of the interval just read.
            if (interval > 0 && m > 0 && m % interval == 0) {
                index.m_intervalEnds.push_back(reader.position());
                // Restart markers are numbered 0 to 7 and then from 0 again, so the ninth is
                // expected to be 0.
                if (!reader.restart(restarts % 8)) {
                    why = QStringLiteral("the scan's restart marker before MCU %1 is missing")
                              .arg(m);
                    return std::nullopt;
                }
                ++restarts;
                // DC values are coded as differences, and each interval starts them afresh from 0.
                predictors.fill(0);
            }
            Mcu& entry = index.m_mcus[static_cast<size_t>(m)];
            // Noted after any restart, so the MCU's bit lies past the marker and its predictors
            // are the reset ones.
            entry.bit = reader.position();
            for (size_t c = 0; c < index.m_components.size(); ++c)
                entry.predictors[c] = static_cast<int16_t>(predictors[c]);
            for (size_t c = 0; c < index.m_components.size(); ++c) {
                const JpegScanComponent& component = index.m_components[c];
                // An MCU holds all blocks of one component before the next one's. The null pointer
                // asks for no coefficients: the decode is there to find where the block ends and
                // to carry the DC predictor on.
                for (int b = 0; b < component.across * component.down; ++b)
                    if (!reader.decodeBlock(dcDecoders[static_cast<size_t>(component.dcTable)],
                                            acDecoders[static_cast<size_t>(component.acTable)],
                                            predictors[c], nullptr)) {
                        why = QStringLiteral("the scan is damaged at MCU %1").arg(m);
                        return std::nullopt;
                    }
            }
        }
        // The loop closes an interval only when another follows, so the last one, or the only one
        // without restarts, is closed here.
        index.m_intervalEnds.push_back(reader.position());
        int marker = 0;
        // Anything but the end marker, such as the header of a second scan, refuses the file even
        // though each MCU was decoded.
        if (!reader.atEnd(marker) || marker != 0xD9)
            return refuse("the scan is not followed by the file's end");
    } catch (const std::bad_alloc&) {
        return refuse("not enough memory to index the scan");
    }
    return index;
}

}  // namespace picture
