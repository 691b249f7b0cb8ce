/*
 * Turns a DHT table, which lists its symbols in code order, into arrays read by symbol, giving out
 * canonical codes shortest first; a refusal can leave the arrays partly filled.
 */
#include "picture/jpeg_huffman_encoder.h"

namespace picture {

bool JpegHuffmanEncoder::build(const JpegHuffmanTable& table)
{
    codes.fill(0);
    lengths.fill(0);
    if (!table.defined || table.symbolCount() > 256)
        return false;
    uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[static_cast<size_t>(length)]; ++i, ++index, ++code) {
            if (code + 1 >= (1u << length))
                return false;
            const uint8_t symbol = table.symbols[static_cast<size_t>(index)];
            // Length 0 marks a symbol without a code, so any other value means this one was
            // already given.
            if (lengths[symbol] != 0)
                return false;
            codes[symbol] = static_cast<uint16_t>(code);
            lengths[symbol] = static_cast<uint8_t>(length);
        }
        code <<= 1;
    }
    return true;
}

}  // namespace picture
