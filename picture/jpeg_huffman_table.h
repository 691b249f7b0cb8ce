#pragma once
// A JPEG's Huffman table as its DHT segment gives it, and the order a scan codes a block's
// coefficients in: what the scan reader and writer of our own share. No Qt.

#include <array>
#include <cstddef>
#include <cstdint>

namespace picture {

// The place in a block (row by row) of each coefficient in the order a scan codes them.
inline constexpr std::array<uint8_t, 64> JpegZigzagToNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table as a DHT segment states it: how many codes of each length 1 to 16
// (`counts[1..16]`, `counts[0]` unused) and their symbols in code order.
struct JpegHuffmanTable {
    bool defined = false;
    std::array<uint8_t, 17> counts{};
    std::array<uint8_t, 256> symbols{};
    int symbolCount() const
    {
        int total = 0;
        for (int length = 1; length <= 16; ++length)
            total += counts[static_cast<size_t>(length)];
        return total;
    }
    bool operator==(const JpegHuffmanTable&) const = default;
};

}  // namespace picture
