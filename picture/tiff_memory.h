#pragma once
// A TIFF held in memory, opened through libtiff's client procedures: an original read from its
// bytes, or a new one written into a string.

#include <QByteArray>

#include <tiffio.h>

#include <string>

namespace picture {

struct TiffMemory {
    const QByteArray* source = nullptr;  // reading: the bytes, which outlive the TIFF opened
    std::string written;                 // writing
    toff_t at = 0;

    toff_t size() const { return source ? toff_t(source->size()) : toff_t(written.size()); }
};

// Opens `memory` with libtiff (`mode` as TIFFOpen's: "r", "w", ...); nullptr where libtiff
// cannot (not a TIFF, or damaged). The caller closes it with TIFFClose while `memory` lives.
TIFF* openTiffMemory(TiffMemory& memory, const char* mode);

}  // namespace picture
