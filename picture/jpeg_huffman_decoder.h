#pragma once
// Decoding the Huffman codes of a JPEG scan with one of the file's tables. No Qt.

#include "picture/jpeg_huffman_table.h"

#include <array>
#include <cstdint>

namespace picture {

// A table made ready for decoding: codes of up to 9 bits at one look, longer ones by length.
class JpegHuffmanDecoder {
public:
    // False where `table` is no valid prefix code (more codes than a length allows).
    bool build(const JpegHuffmanTable& table);
    // The symbol the code at the top of `bits` (MSB first) stands for, and its length in
    // `length`; -1 where no code matches.
    int decode(uint64_t bits, int& length) const;

private:
    static constexpr int LookBits = 9;
    std::array<uint16_t, 1 << LookBits> m_look{};  // (length << 8) | symbol, 0 for longer codes
    std::array<int32_t, 18> m_maxCode{};           // the largest code of each length, -1 for none
    std::array<int32_t, 17> m_offset{};            // symbol index of a length's first code, less it
    std::array<uint8_t, 256> m_symbols{};
};

}  // namespace picture
