// Indexing the scan of a JPEG from arbitrary bytes (damaged headers, tables and scans), and
// splicing a scan from the index with some of its MCUs coded anew. A fault aborts with what
// was wrong:
//   - a refused file gives one line saying why;
//   - an index's MCUs start in order, inside the scan, and each restart interval ends after
//     its MCUs and inside the file;
//   - a splice either gives a scan or refuses, and never reads or writes out of bounds (the
//     sanitizers watch that).

#include "picture/jpeg_scan_index.h"
#include "picture/jpeg_scan_splice.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "fuzz_jpeg_scan_index: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString why;
    const std::optional<picture::JpegScanIndex> index = picture::JpegScanIndex::build(bytes, why);
    if (!index) {
        if (why.isEmpty() || why.contains(QLatin1Char('\n')))
            fault("a refusal without one line saying why");
        return 0;
    }
    const uint64_t end = uint64_t{size} * 8;
    uint64_t last = 0;
    const int interval = index->restartInterval();
    for (int m = 0; m < index->mcuCount(); ++m) {
        const uint64_t bit = index->mcu(m).bit;
        if (bit >= end || (m > 0 && bit <= last))
            fault("an MCU starts out of order or outside the file");
        last = bit;
        const int number = interval > 0 ? m / interval : 0;
        if (index->intervalEnd(number) < bit || index->intervalEnd(number) > end)
            fault("a restart interval ends before its MCU or outside the file");
    }

    std::vector<uint8_t> changed(static_cast<size_t>(index->mcuCount()));
    for (size_t m = 0; m < changed.size(); ++m)
        changed[m] = (m * 7 + size) % 5 == 0;
    const auto encode = [&](int mcuX, int mcuY, int16_t (*blocks)[64]) {
        for (int b = 0; b < index->blocksInMcu(); ++b)
            for (int i = 0; i < 64; ++i)
                blocks[b][i] = static_cast<int16_t>(i == 0 ? (mcuX * 31 + mcuY * 17) % 2048 - 1024
                                                           : (i * mcuX) % 3 - 1);
    };
    QByteArray out("headers");
    if (!picture::spliceJpegScan(bytes, *index, changed, encode, out) && out != "headers")
        fault("a refused splice left bytes behind");
    return 0;
}
