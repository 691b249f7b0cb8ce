#include "picture/jpeg_trailer.h"

#include <cstdint>
#include <vector>

namespace picture {

namespace {

uint8_t byteAt(const QByteArray& bytes, qsizetype at) { return uint8_t(bytes[at]); }

bool isRestart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Where a scan's entropy-coded data starting at `at` ends: at the next marker that is not a
// restart marker. Nothing where the bytes end first.
std::optional<qsizetype> scanDataEnd(const QByteArray& jpeg, qsizetype at)
{
    const qsizetype size = jpeg.size();
    while (at + 1 < size) {
        if (byteAt(jpeg, at) != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t next = byteAt(jpeg, at + 1);
        if (next == 0x00 || isRestart(next))
            at += 2;
        else if (next == 0xFF)
            ++at;  // a fill byte before a marker
        else
            return at;
    }
    return std::nullopt;
}

// Where the MPF block's MP header (its byte-order mark) starts in `jpeg`, and how long the
// block is from there: the first APP2 "MPF\0" of the primary image's header.
struct MpfPlace {
    qsizetype header = 0;
    qsizetype length = 0;
};

std::optional<MpfPlace> findMpf(const QByteArray& jpeg)
{
    const qsizetype size = jpeg.size();
    if (size < 4 || byteAt(jpeg, 0) != 0xFF || byteAt(jpeg, 1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (byteAt(jpeg, at) != 0xFF)
            return std::nullopt;
        const uint8_t marker = byteAt(jpeg, at + 1);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The MPF block is in the header; the first scan ends the search.
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        const qsizetype length = (qsizetype(byteAt(jpeg, at + 2)) << 8) | byteAt(jpeg, at + 3);
        if (length < 2 || at + 2 + length > size)
            return std::nullopt;
        if (marker == 0xE2 && length >= 2 + 4 && jpeg.mid(at + 4, 4) == QByteArray("MPF\0", 4))
            return MpfPlace{at + 8, length - 6};
        at += 2 + length;
    }
    return std::nullopt;
}

// Reads and writes the MP header's numbers in its own byte order, within its block alone.
class MpfBlock {
public:
    MpfBlock(QByteArray& jpeg, MpfPlace place, bool bigEndian)
        : m_jpeg(jpeg), m_place(place), m_bigEndian(bigEndian)
    {
    }
    bool holds(qsizetype offset, qsizetype count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_place.length - count;
    }
    uint32_t read(qsizetype offset, int width) const
    {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            const uint32_t byte = byteAt(m_jpeg, m_place.header + offset + i);
            value |= m_bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    void write32(qsizetype offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            const int shift = m_bigEndian ? 8 * (3 - i) : 8 * i;
            m_jpeg[m_place.header + offset + i] = char((value >> shift) & 0xFF);
        }
    }

private:
    QByteArray& m_jpeg;
    MpfPlace m_place;
    bool m_bigEndian;
};

// Where the MP Index's MPEntry values are in the block, and how many there are.
struct MpEntries {
    qsizetype offset = 0;
    qsizetype count = 0;
};

std::optional<MpEntries> findEntries(const MpfBlock& block)
{
    if (!block.holds(0, 8) || block.read(2, 2) != 42)
        return std::nullopt;
    const qsizetype ifd = block.read(4, 4);
    if (!block.holds(ifd, 2))
        return std::nullopt;
    const qsizetype tags = block.read(ifd, 2);
    if (!block.holds(ifd + 2, tags * 12))
        return std::nullopt;
    for (qsizetype t = 0; t < tags; ++t) {
        const qsizetype tag = ifd + 2 + t * 12;
        if (block.read(tag, 2) != 0xB002)
            continue;
        // UNDEFINED, 16 bytes an entry, always more than the 4 kept in the tag itself.
        const qsizetype bytes = block.read(tag + 4, 4);
        const qsizetype at = block.read(tag + 8, 4);
        if (block.read(tag + 2, 2) != 7 || bytes == 0 || bytes % 16 != 0 || !block.holds(at, bytes))
            return std::nullopt;
        return MpEntries{at, bytes / 16};
    }
    return std::nullopt;
}

// Brings `written`'s MP Index up to date, or leaves it all as it was where anything in it
// or in `original`'s is not as expected.
void updateMpf(const QByteArray& original, qsizetype originalEnd, QByteArray& written,
               qsizetype writtenEnd)
{
    const auto was = findMpf(original);
    const auto now = findMpf(written);
    if (!was || !now || now->length < 2)
        return;
    const bool bigEndian = written.mid(now->header, 2) == "MM";
    if (!bigEndian && written.mid(now->header, 2) != "II")
        return;
    MpfBlock block(written, *now, bigEndian);
    const auto entries = findEntries(block);
    if (!entries)
        return;
    const int64_t shift = int64_t(writtenEnd - now->header) - int64_t(originalEnd - was->header);
    std::vector<uint32_t> offsets;
    for (qsizetype e = 1; e < entries->count; ++e) {
        const int64_t offset = block.read(entries->offset + e * 16 + 8, 4);
        // An offset of 0 names no place after the primary image.
        const int64_t moved = offset == 0 ? 0 : offset + shift;
        if (moved < 0 || moved > int64_t(UINT32_MAX))
            return;
        offsets.push_back(uint32_t(moved));
    }
    if (int64_t(writtenEnd) > int64_t(UINT32_MAX))
        return;
    block.write32(entries->offset + 4, uint32_t(writtenEnd));
    for (qsizetype e = 1; e < entries->count; ++e)
        block.write32(entries->offset + e * 16 + 8, offsets[size_t(e - 1)]);
}

}  // namespace

std::optional<qsizetype> jpegPrimaryEnd(const QByteArray& jpeg)
{
    const qsizetype size = jpeg.size();
    if (size < 4 || byteAt(jpeg, 0) != 0xFF || byteAt(jpeg, 1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 2 <= size) {
        if (byteAt(jpeg, at) != 0xFF)
            return std::nullopt;
        const uint8_t marker = byteAt(jpeg, at + 1);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9)
            return at + 2;
        if (isRestart(marker) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (at + 4 > size)
            return std::nullopt;
        const qsizetype length = (qsizetype(byteAt(jpeg, at + 2)) << 8) | byteAt(jpeg, at + 3);
        if (length < 2 || at + 2 + length > size)
            return std::nullopt;
        at += 2 + length;
        if (marker == 0xDA) {
            const auto end = scanDataEnd(jpeg, at);
            if (!end)
                return std::nullopt;
            at = *end;
        }
    }
    return std::nullopt;
}

void keepJpegTrailer(const QByteArray& original, QByteArray& written)
{
    const auto originalEnd = jpegPrimaryEnd(original);
    if (!originalEnd || *originalEnd == original.size())
        return;
    const auto writtenEnd = jpegPrimaryEnd(written);
    if (!writtenEnd)
        return;
    // Whatever the writer put after its own EOI is not the original's.
    written.truncate(*writtenEnd);
    updateMpf(original, *originalEnd, written, *writtenEnd);
    written.append(original.constData() + *originalEnd, original.size() - *originalEnd);
}

}  // namespace picture
