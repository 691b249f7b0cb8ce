#pragma once
// Coding symbols of a JPEG scan with one of the file's Huffman tables. No Qt.

#include "picture/jpeg_huffman_table.h"

#include <array>
#include <cstdint>

namespace picture {

// A table made ready for coding: each symbol's code and its length (0 for a symbol the table
// has no code for).
struct JpegHuffmanEncoder {
    std::array<uint16_t, 256> codes{};
    std::array<uint8_t, 256> lengths{};
    // False where `table` is no valid prefix code or gives a symbol twice.
    bool build(const JpegHuffmanTable& table);
};

}  // namespace picture
