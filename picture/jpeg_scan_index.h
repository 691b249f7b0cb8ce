#pragma once
// Where each MCU's bits are in a JPEG's Huffman-coded scan, so that a save can copy the bits of
// MCUs the brush did not touch instead of decoding and coding the whole picture again. Made for
// baseline (or extended) sequential Huffman JPEGs of 8 bits a sample, with one scan holding
// every component in the frame's order (interleaved), any sampling factors and any restart
// interval; a single component must not be subsampled. Anything else (progressive, arithmetic,
// 12-bit, several scans, a damaged scan) gets no index, with a line saying why, and is saved
// the slower way. About 16 bytes an MCU. No Qt but QByteArray and QString.

#include "picture/jpeg_scan_reader.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace picture {

struct JpegScanComponent {
    int across = 1, down = 1;                   // sampling factors: blocks an MCU holds
    int widthInBlocks = 0, heightInBlocks = 0;  // blocks of the picture, without an MCU's padding
    int dcTable = 0, acTable = 0;               // which of the scan's tables code it (0 to 3)
};

class JpegScanIndex {
public:
    // Where an MCU's first bit is and each component's DC predictor before it.
    struct Mcu {
        uint64_t bit = 0;
        std::array<int16_t, 4> predictors{};
    };

    // The index of the JPEG `bytes`, decoding every MCU of its scan once. Returns nothing where
    // the file is not one an index is made for or its scan is damaged, with why in `why` (one
    // line, no file name), e.g. "progressive", "the scan is damaged at MCU 1234".
    static std::optional<JpegScanIndex> build(const QByteArray& bytes, QString& why);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int mcusAcross() const { return m_mcusAcross; }
    int mcusDown() const { return m_mcusDown; }
    int mcuCount() const { return m_mcusAcross * m_mcusDown; }
    int mcuWidth() const { return m_mcuWidth; }    // pixels
    int mcuHeight() const { return m_mcuHeight; }
    int restartInterval() const { return m_restartInterval; }  // MCUs, 0 for none
    const std::vector<JpegScanComponent>& components() const { return m_components; }
    const JpegHuffmanTable& dcTable(int i) const { return m_dcTables[static_cast<size_t>(i)]; }
    const JpegHuffmanTable& acTable(int i) const { return m_acTables[static_cast<size_t>(i)]; }
    const Mcu& mcu(int i) const { return m_mcus[static_cast<size_t>(i)]; }
    // Where the bits of the restart interval `i` (the only one without restarts) end.
    uint64_t intervalEnd(int i) const { return m_intervalEnds[static_cast<size_t>(i)]; }
    int intervalCount() const { return static_cast<int>(m_intervalEnds.size()); }
    // The size of the file indexed, a check against pairing an index with other bytes.
    qsizetype fileSize() const { return m_fileSize; }
    // Blocks an MCU holds, all components.
    int blocksInMcu() const;

private:
    int m_width = 0, m_height = 0;
    int m_mcusAcross = 0, m_mcusDown = 0;
    int m_mcuWidth = 8, m_mcuHeight = 8;
    int m_restartInterval = 0;
    qsizetype m_fileSize = 0;
    std::vector<JpegScanComponent> m_components;
    std::array<JpegHuffmanTable, 4> m_dcTables{};
    std::array<JpegHuffmanTable, 4> m_acTables{};
    std::vector<Mcu> m_mcus;
    std::vector<uint64_t> m_intervalEnds;
};

}  // namespace picture
