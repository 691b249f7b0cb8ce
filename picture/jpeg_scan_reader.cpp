#include "picture/jpeg_scan_reader.h"

#include <limits>

namespace picture {

int JpegHuffmanTable::symbolCount() const
{
    int total = 0;
    for (int length = 1; length <= 16; ++length)
        total += counts[static_cast<size_t>(length)];
    return total;
}

bool JpegHuffmanDecoder::build(const JpegHuffmanTable& table)
{
    const int total = table.symbolCount();
    if (!table.defined || total > 256)
        return false;
    m_look.fill(0);
    m_maxCode.fill(-1);
    m_offset.fill(0);
    m_symbols = table.symbols;
    // Codes are given out in order of length, each one more than the last, doubled when the
    // length grows (the canonical code of the JPEG standard's Annex C).
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = table.counts[static_cast<size_t>(length)];
        if (count > 0) {
            m_offset[static_cast<size_t>(length)] = index - code;
            for (int i = 0; i < count; ++i, ++index, ++code) {
                // A code of all ones is none (as libjpeg holds), and a table past it is broken.
                if (code + 1 >= (1 << length))
                    return false;
                if (length <= LookBits) {
                    const int shift = LookBits - length;
                    const auto entry = static_cast<uint16_t>(
                        (length << 8) | table.symbols[static_cast<size_t>(index)]);
                    for (int fill = 0; fill < (1 << shift); ++fill)
                        m_look[static_cast<size_t>((code << shift) | fill)] = entry;
                }
            }
            m_maxCode[static_cast<size_t>(length)] = code - 1;
        }
        code <<= 1;
    }
    return true;
}

int JpegHuffmanDecoder::decode(uint64_t bits, int& length) const
{
    const uint16_t entry = m_look[static_cast<size_t>(bits >> (64 - LookBits))];
    if (entry != 0) {
        length = entry >> 8;
        return entry & 0xFF;
    }
    for (int l = LookBits + 1; l <= 16; ++l) {
        const auto code = static_cast<int32_t>(bits >> (64 - l));
        if (code <= m_maxCode[static_cast<size_t>(l)]) {
            length = l;
            return m_symbols[static_cast<size_t>(code + m_offset[static_cast<size_t>(l)])];
        }
    }
    return -1;
}

JpegScanReader::JpegScanReader(const uint8_t* data, size_t size, uint64_t position)
    : m_data(data), m_size(size)
{
    seek(position);
}

void JpegScanReader::seek(uint64_t position)
{
    m_next = static_cast<size_t>(position / 8);
    m_accumulator = 0;
    m_count = 0;
    m_appended = 0;
    m_consumed = 0;
    m_realBits = 0;
    m_marker = m_next >= m_size;
    m_markerAt = m_size;
    fill();
    const int skip = static_cast<int>(position % 8);
    if (skip > 0)
        bits(skip);
    fill();
}

uint64_t JpegScanReader::position() const
{
    const uint64_t byte = m_consumed / 8;
    return uint64_t{m_from[static_cast<size_t>(byte & 7)]} * 8 + m_consumed % 8;
}

void JpegScanReader::fill()
{
    while (m_count <= 56) {
        uint8_t byte = 0;
        size_t from = m_markerAt;
        if (!m_marker) {
            if (m_next >= m_size) {
                m_marker = true;
                m_markerAt = m_size;
                from = m_size;
            } else if (m_data[m_next] != 0xFF) {
                from = m_next;
                byte = m_data[m_next++];
            } else if (m_next + 1 < m_size && m_data[m_next + 1] == 0) {
                from = m_next;
                byte = 0xFF;
                m_next += 2;
            } else {
                m_marker = true;
                m_markerAt = m_next;
                from = m_next;
            }
        }
        if (!m_marker)
            m_realBits += 8;
        m_accumulator |= uint64_t{byte} << (56 - m_count);
        m_count += 8;
        m_from[static_cast<size_t>(m_appended & 7)] = static_cast<uint32_t>(from);
        ++m_appended;
    }
}

int JpegScanReader::bits(int count)
{
    const auto value = static_cast<int>(m_accumulator >> (64 - count));
    m_accumulator <<= count;
    m_count -= count;
    m_consumed += static_cast<uint64_t>(count);
    return value;
}

namespace {

// The value `count` bits `raw` stand for: the upper half of the range as it is, the lower
// half negative (the JPEG standard's EXTEND).
inline int extend(int raw, int count)
{
    return raw < (1 << (count - 1)) ? raw - (1 << count) + 1 : raw;
}

}  // namespace

bool JpegScanReader::decodeBlock(const JpegHuffmanDecoder& dc, const JpegHuffmanDecoder& ac,
                                 int& predictor, int16_t* natural)
{
    if (natural)
        for (int i = 0; i < 64; ++i)
            natural[i] = 0;
    if (m_count < 32)
        fill();
    int length = 0;
    const int category = dc.decode(m_accumulator, length);
    if (category < 0 || category > 15)
        return false;
    bits(length);
    if (category > 0)
        predictor += extend(bits(category), category);
    if (predictor < std::numeric_limits<int16_t>::min() ||
        predictor > std::numeric_limits<int16_t>::max())
        return false;
    if (natural)
        natural[0] = static_cast<int16_t>(predictor);
    for (int k = 1; k < 64;) {
        if (m_count < 32)
            fill();
        const int symbol = ac.decode(m_accumulator, length);
        if (symbol < 0)
            return false;
        bits(length);
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break;  // end of block
            k += 16;
            if (k > 64)
                return false;
            continue;
        }
        k += run;
        if (k > 63)
            return false;
        const int value = extend(bits(size), size);
        if (natural)
            natural[JpegZigzagToNatural[static_cast<size_t>(k)]] = static_cast<int16_t>(value);
        ++k;
    }
    if (m_count < 32)
        fill();
    return !overrun();
}

bool JpegScanReader::restart(int number)
{
    int marker = 0;
    if (!atEnd(marker) || marker != 0xD0 + number)
        return false;
    seek(uint64_t{m_markerAt + 2} * 8);
    return true;
}

bool JpegScanReader::atEnd(int& marker)
{
    const int padding = static_cast<int>((8 - m_consumed % 8) % 8);
    if (padding > 0)
        bits(padding);
    fill();
    if (m_consumed != m_realBits || !m_marker || m_markerAt + 1 >= m_size)
        return false;
    marker = m_data[m_markerAt + 1];
    return true;
}

}  // namespace picture
