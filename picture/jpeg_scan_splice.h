#pragma once
// The Huffman-coded scan of a JPEG saved over itself after an edit, made from the original's
// scan: runs of MCUs the edit did not touch are copied as the coded bits they were, the MCUs it
// changed are coded from their new coefficients with the file's own tables, and an untouched
// MCU right after a changed one is decoded and coded again, since its first DC is coded
// against the one before it. Restart intervals get their markers in turn. Gives the same
// coefficients as decoding the whole file and coding it again, without doing so. No Qt but
// QByteArray.

#include "picture/jpeg_scan_index.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

namespace picture {

// Fills `blocks` with the new coefficients (row by row in each block, as libjpeg's JBLOCK) of
// MCU (`mcuX`, `mcuY`), in the scan's order: component by component, each one's blocks row by
// row. Blocks past a component's blocks (JpegScanComponent::widthInBlocks, heightInBlocks) are
// the MCU's padding and need not be filled: they are made as libjpeg makes them.
using JpegMcuEncoder = std::function<void(int mcuX, int mcuY, int16_t (*blocks)[64])>;

// Appends to `out` the scan data (from the byte after the SOS segment to before the EOI marker)
// of `original`, indexed by `index`, with the MCUs marked in `changed` (one a MCU, in scan
// order) coded from `encode`. Returns false, with `out` as it was, where a changed MCU needs a
// code the file's tables lack (tables made for the file alone), or a coefficient is too large.
bool spliceJpegScan(const QByteArray& original, const JpegScanIndex& index,
                    const std::vector<uint8_t>& changed, const JpegMcuEncoder& encode,
                    QByteArray& out);

}  // namespace picture
