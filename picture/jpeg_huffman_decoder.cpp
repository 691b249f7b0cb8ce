#include "picture/jpeg_huffman_decoder.h"

namespace picture {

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

}  // namespace picture
