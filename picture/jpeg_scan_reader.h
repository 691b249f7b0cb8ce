#pragma once
// Reading the Huffman-coded data of a baseline JPEG scan bit by bit from the file's bytes, for
// indexing a scan and for decoding the few MCUs a splice codes again. libjpeg has no way to
// tell where in the file an MCU's bits are, hence a reader of our own. Positions are bit
// positions in the file: 8 × the index of the byte holding the bit, plus the bit's place in
// that byte from its most significant bit (0 to 7); a stuffed zero byte after 0xFF never holds
// a position. No Qt.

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
    int symbolCount() const;
    bool operator==(const JpegHuffmanTable&) const = default;
};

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

class JpegScanReader {
public:
    // Reads the bytes [`data`, `data` + `size`) from bit position `position`.
    JpegScanReader(const uint8_t* data, size_t size, uint64_t position);

    // Moves to bit position `position` (one the reader was at before, or an interval's start).
    void seek(uint64_t position);
    // Where the next bit is read from.
    uint64_t position() const;

    // Decodes one block with `dc` and `ac`, `predictor` (the component's last DC) updated, its
    // coefficients into `natural` (row by row) where not null (all 64 written). False where
    // the bits are no valid block: an unknown code, a run past the 64th coefficient, or bits
    // past the end of the scan's data (a marker or the file's end).
    bool decodeBlock(const JpegHuffmanDecoder& dc, const JpegHuffmanDecoder& ac, int& predictor,
                     int16_t* natural);

    // Skips the padding to the next byte and the restart marker `number` (0 to 7) there, so
    // that the next bit read is the next interval's first. False where anything else is there.
    bool restart(int number);
    // Whether, after the padding to the next byte, the scan's data ends here with a marker;
    // `marker` receives the byte after its 0xFF.
    bool atEnd(int& marker);

private:
    void fill();
    int bits(int count);  // the next `count` bits (1 to 16) as an unsigned number
    bool overrun() const { return m_consumed > m_realBits; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0;         // the next byte to put in the accumulator
    uint64_t m_accumulator = 0;  // bits not read yet, from its most significant bit
    int m_count = 0;           // how many
    uint64_t m_appended = 0;   // bytes put in the accumulator since the last seek
    uint64_t m_consumed = 0;   // bits read since the last seek
    uint64_t m_realBits = 0;   // of the bytes appended, bits that were data, not made up
    bool m_marker = false;     // a marker or the end was met: zeros are made up from there
    size_t m_markerAt = 0;
    std::array<uint32_t, 8> m_from{};  // the file's byte index of the last 8 bytes appended
};

}  // namespace picture
