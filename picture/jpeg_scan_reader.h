#pragma once
// Reading the Huffman-coded data of a baseline JPEG scan bit by bit from the file's bytes, for
// indexing a scan and for decoding the few MCUs a splice codes again. libjpeg has no way to
// tell where in the file an MCU's bits are, hence a reader of our own. Positions are bit
// positions in the file: 8 × the index of the byte holding the bit, plus the bit's place in
// that byte from its most significant bit (0 to 7); a stuffed zero byte after 0xFF never holds
// a position. No Qt.

#include "picture/jpeg_huffman_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace picture {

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
