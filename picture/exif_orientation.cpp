/*
 * Sets the orientation to 1 in a copy of the block, reading the directory in the block's own byte
 * order. Whatever cannot be read as TIFF comes back unchanged.
 */
#include "picture/exif_orientation.h"

#include <QtGlobal>

namespace picture {

std::string uprightExif(std::string_view exif)
{
    // Some writers put the APP1 marker's "Exif\0\0" in front of the TIFF header.
    const std::size_t start = exif.substr(0, 6) == std::string_view("Exif\0\0", 6) ? 6 : 0;
    std::string out(exif.substr(start));
    if (out.size() < 8 || !(out.compare(0, 2, "II") == 0 || out.compare(0, 2, "MM") == 0))
        return std::string(exif);
    const bool little = out[0] == 'I';
    const auto* u = reinterpret_cast<const uchar*>(out.data());
    const auto u16 = [&](std::size_t at) {
        return little ? quint32(u[at]) | quint32(u[at + 1]) << 8
                      : quint32(u[at]) << 8 | quint32(u[at + 1]);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::size_t ifd = u32(4);
    if (ifd + 2 > out.size())
        return std::string(exif);
    const std::size_t entries = u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each, after the two-byte count: entry 2 of a directory at 8 starts
        // at 34.
        const std::size_t e = ifd + 2 + 12 * i;
        if (e + 12 > out.size())
            break;
        if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
            // The two-byte value fills the front of a four-byte field: 01 00 for "II", 00 01 for
            // "MM".
            out[e + 8] = little ? '\1' : '\0';
            out[e + 9] = little ? '\0' : '\1';
        }
    }
    return std::string(exif.substr(0, start)) + out;
}

}  // namespace picture
