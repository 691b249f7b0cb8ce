/*
 * Packs Huffman codes and copied bits into a byte array, most significant bit first. encodeBlock()
 * and copy() both go through put(), which gathers bits in m_bits and passes each full 32 to
 * emitWord(), where 0xFF bytes get their zero byte. The array is kept larger than what is written
 * and m_size counts the real bytes, so finish() has to come last to write the remaining bits and
 * cut the array to size.
 */
#include "picture/jpeg_scan_writer.h"

#include <algorithm>
#include <cstring>

namespace picture {

JpegScanWriter::JpegScanWriter(QByteArray& out) : m_out(out), m_size(out.size())
{
    grow();
}

void JpegScanWriter::grow()
{
    m_capacity = std::max<qsizetype>(m_size + 4096, m_out.size() + m_out.size() / 2);
    m_out.resize(m_capacity);
    m_buffer = reinterpret_cast<uint8_t*>(m_out.data());
}

void JpegScanWriter::reserve(qsizetype bytes)
{
    if (m_size + bytes <= m_capacity)
        return;
    m_capacity = m_size + bytes;
    m_out.resize(m_capacity);
    m_buffer = reinterpret_cast<uint8_t*>(m_out.data());
}

inline void JpegScanWriter::emitByte(uint8_t byte)
{
    m_buffer[m_size++] = byte;
    if (byte == 0xFF)
        m_buffer[m_size++] = 0;
}

inline void JpegScanWriter::emitWord(uint32_t word)
{
    // Four bytes of 0xFF take 8 once stuffed.
    if (m_size + 8 > m_capacity)
        grow();
    // Whether any byte of the word is 0xFF, at once for the four.
    const uint32_t inverse = ~word;
    // A 0xFF byte is 0 in the inverse; taking 1 from it sets its top bit, which `word` has set
    // too.
    if (((inverse - 0x01010101u) & word & 0x80808080u) == 0) {
        m_buffer[m_size] = static_cast<uint8_t>(word >> 24);
        m_buffer[m_size + 1] = static_cast<uint8_t>(word >> 16);
        m_buffer[m_size + 2] = static_cast<uint8_t>(word >> 8);
        m_buffer[m_size + 3] = static_cast<uint8_t>(word);
        m_size += 4;
        return;
    }
    emitByte(static_cast<uint8_t>(word >> 24));
    emitByte(static_cast<uint8_t>(word >> 16));
    emitByte(static_cast<uint8_t>(word >> 8));
    emitByte(static_cast<uint8_t>(word));
}

inline void JpegScanWriter::put(uint32_t bits, int count)
{
    // Fewer than 32 bits wait here between calls, so up to 32 more fit in the 64. `bits` must have
    // nothing set above `count`.
    m_bits = (m_bits << count) | bits;
    m_count += count;
    if (m_count >= 32) {
        m_count -= 32;
        emitWord(static_cast<uint32_t>(m_bits >> m_count));
    }
}

namespace {

// `value` must not be negative: shifting -1 right never reaches 0.
inline int bitLength(int value)
{
    int length = 0;
    while (value) {
        ++length;
        value >>= 1;
    }
    return length;
}

}  // namespace

bool JpegScanWriter::encodeBlock(const int16_t* natural, int& predictor,
                                 const JpegHuffmanEncoder& dc, const JpegHuffmanEncoder& ac)
{
    // 8-bit samples give DC differences of at most 11 bits and AC coefficients of 10.
    int difference = natural[0] - predictor;
    predictor = natural[0];
    int magnitude = difference < 0 ? -difference : difference;
    int length = bitLength(magnitude);
    if (length > 11 || dc.lengths[static_cast<size_t>(length)] == 0)
        return false;
    put(dc.codes[static_cast<size_t>(length)], dc.lengths[static_cast<size_t>(length)]);
    // Negative values go as the low bits of value - 1: -3 has length 2 and is written as 00, which
    // the reader's extend() turns back into 0 - 4 + 1 = -3.
    if (length > 0)
        put(static_cast<uint32_t>(difference < 0 ? difference - 1 : difference) &
                ((1u << length) - 1),
            length);

    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = natural[JpegZigzagToNatural[static_cast<size_t>(k)]];
        if (value == 0) {
            ++run;
            continue;
        }
        // A symbol holds a run of at most 15. With 20 zeros before a 5, one 0xF0 takes 16 and the
        // symbol is (4 << 4) | 3 = 0x43.
        for (; run > 15; run -= 16) {
            if (ac.lengths[0xF0] == 0)
                return false;
            put(ac.codes[0xF0], ac.lengths[0xF0]);
        }
        magnitude = value < 0 ? -value : value;
        length = bitLength(magnitude);
        const auto symbol = static_cast<size_t>((run << 4) | length);
        if (length > 10 || ac.lengths[symbol] == 0)
            return false;
        put(ac.codes[symbol], ac.lengths[symbol]);
        put(static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << length) - 1), length);
        run = 0;
    }
    // No end-of-block code when the 64th coefficient is not 0: the reader stops there by itself.
    if (run > 0) {
        if (ac.lengths[0] == 0)
            return false;
        put(ac.codes[0], ac.lengths[0]);
    }
    return true;
}

void JpegScanWriter::copy(const uint8_t* data, uint64_t from, uint64_t to)
{
    if (to <= from)
        return;
    size_t byte = static_cast<size_t>(from / 8);
    const int bit = static_cast<int>(from % 8);
    const auto endByte = static_cast<size_t>(to / 8);
    const int endBit = static_cast<int>(to % 8);
    if (byte == endByte) {
        put(static_cast<uint32_t>(data[byte] >> (8 - endBit)) & ((1u << (endBit - bit)) - 1),
            endBit - bit);
        return;
    }
    if (bit > 0) {
        put(data[byte] & (0xFFu >> bit), 8 - bit);
        byte += data[byte] == 0xFF ? 2 : 1;
    }
    while (byte < endByte) {
        if (byte + 8 <= endByte) {
            uint64_t word = 0;
            std::memcpy(&word, data + byte, 8);
            // Eight bytes with no 0xFF among them hold no stuffing: they go on whole.
            const uint64_t inverse = ~word;
            if (((inverse - 0x0101010101010101ull) & word & 0x8080808080808080ull) == 0) {
                word = __builtin_bswap64(word);
                put(static_cast<uint32_t>(word >> 32), 32);
                put(static_cast<uint32_t>(word), 32);
                byte += 8;
                continue;
            }
        }
        const uint8_t value = data[byte];
        put(value, 8);
        // The stuffed zero is skipped because emitWord() adds its own wherever the output's bytes,
        // which may be aligned differently, come out as 0xFF.
        byte += value == 0xFF ? 2 : 1;
    }
    if (endBit > 0)
        put(static_cast<uint32_t>(data[endByte] >> (8 - endBit)), endBit);
}

void JpegScanWriter::padToByte()
{
    const int spare = (8 - m_count % 8) % 8;
    if (spare > 0)
        put((1u << spare) - 1, spare);
    if (m_size + 8 > m_capacity)
        grow();
    // At most 24 bits are left, 6 bytes with stuffing. With 13 waiting, 3 ones make 16, so two
    // bytes go out.
    while (m_count >= 8) {
        m_count -= 8;
        emitByte(static_cast<uint8_t>(m_bits >> m_count));
    }
}

void JpegScanWriter::marker(uint8_t code)
{
    if (m_size + 2 > m_capacity)
        grow();
    // Not through emitByte(), which would stuff a zero after the 0xFF and make it data.
    m_buffer[m_size++] = 0xFF;
    m_buffer[m_size++] = code;
}

void JpegScanWriter::finish()
{
    padToByte();
    m_out.resize(m_size);
}

}  // namespace picture
