/*
 * Turns a scan's stuffed bytes into a bit stream and decodes blocks from it, keeping track of
 * where in the file the bits came from. fill() loads a 64-bit accumulator from the top bit down
 * and notes each byte's origin, bits() takes from its top, and position() maps the count of bits
 * read back to the file. At a marker or the data's end zeros are made up, and comparing m_consumed
 * with m_realBits shows whether they were read.
 */
#include "picture/jpeg_scan_reader.h"

#include <limits>

namespace picture {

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
    // m_from is a ring of 8: the accumulator holds at most 64 bits, so the byte being read is
    // still in it. After a stuffed 0xFF at byte 5 the next entry is 7, so the position goes from
    // 47 to 56.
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
    // `count` must not be 0: a shift by 64 is undefined, hence the checks at the callers.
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
    // With 3 bits, raw 5 stays 5 and raw 2 becomes 2 - 8 + 1 = -5.
    return raw < (1 << (count - 1)) ? raw - (1 << count) + 1 : raw;
}

}  // namespace

bool JpegScanReader::decodeBlock(const JpegHuffmanDecoder& dc, const JpegHuffmanDecoder& ac,
                                 int& predictor, int16_t* natural)
{
    if (natural)
        for (int i = 0; i < 64; ++i)
            natural[i] = 0;
    // 32 bits are enough for one code of up to 16 bits and its value of up to 15.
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
            // Exactly 64 is allowed: sixteen zeros from k = 48 end the block without an
            // end-of-block code.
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
    // All the data must be used up and the marker must come next; on false the padding is already
    // skipped.
    if (m_consumed != m_realBits || !m_marker || m_markerAt + 1 >= m_size)
        return false;
    marker = m_data[m_markerAt + 1];
    return true;
}

}  // namespace picture
