/*
 * Opens a TIFF from memory just long enough to copy out one tag of its first directory.
 */
#include "tiff_xmp_packet.h"

#include "tiff_memory.h"

#include <tiffio.h>

namespace picture {

std::string tiffXmpPacket(const QByteArray& tiff)
{
    TiffMemory memory;
    memory.source = &tiff;
    TIFF* in = openTiffMemory(memory, "rm");
    if (!in)
        return {};
    uint32_t count = 0;
    void* data = nullptr;
    std::string packet;
    // `data` points into libtiff's memory, so it is copied before TIFFClose frees it.
    if (TIFFGetField(in, TIFFTAG_XMLPACKET, &count, &data) && data)
        packet.assign(static_cast<const char*>(data), count);
    TIFFClose(in);
    return packet;
}

}  // namespace picture
