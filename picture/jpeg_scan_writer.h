#pragma once
// Writing a baseline JPEG scan's Huffman-coded data: blocks coded with a file's own tables, and
// runs of bits copied from another scan's bytes at any bit offset, with 0xFF bytes stuffed as
// the format wants. Together with JpegScanReader this is what lets a save copy the MCUs it did
// not change (libjpeg can only code whole pictures). No Qt but QByteArray.

#include "picture/jpeg_huffman_encoder.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace picture {

class JpegScanWriter {
public:
    // Appends to `out`; its size is right after finish().
    explicit JpegScanWriter(QByteArray& out);

    // Makes room for `bytes` more at once, so that a long copy grows the output once.
    void reserve(qsizetype bytes);

    // Codes the block `natural` (coefficients row by row) after the component's last DC
    // `predictor`, which becomes this block's. False where a coefficient is too large for 8-bit
    // samples or a symbol has no code in `dc` or `ac` (then the output is unusable).
    bool encodeBlock(const int16_t* natural, int& predictor, const JpegHuffmanEncoder& dc,
                     const JpegHuffmanEncoder& ac);
    // Copies the coded bits [`from`, `to`) (bit positions, see JpegScanReader) of the scan data
    // in `data`, leaving out its stuffed bytes. The range must hold no marker.
    void copy(const uint8_t* data, uint64_t from, uint64_t to);
    // Fills the last byte with 1 bits, as before a marker or the scan's end.
    void padToByte();
    // Writes the marker 0xFF `code`, after padToByte().
    void marker(uint8_t code);
    void finish();

private:
    void put(uint32_t bits, int count);  // `count` 1 to 32
    void emitWord(uint32_t word);        // 32 bits, stuffed
    void emitByte(uint8_t byte);
    void grow();

    QByteArray& m_out;
    uint8_t* m_buffer = nullptr;
    qsizetype m_size = 0;      // bytes written
    qsizetype m_capacity = 0;  // of m_buffer
    uint64_t m_bits = 0;       // the lowest m_count bits are not written yet
    int m_count = 0;
};

}  // namespace picture
