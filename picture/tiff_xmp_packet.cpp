#include "tiff_xmp_packet.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace picture {

namespace {

struct Source {
    const QByteArray* bytes;
    toff_t at = 0;
};

tsize_t readProc(thandle_t handle, tdata_t into, tsize_t length)
{
    auto* s = static_cast<Source*>(handle);
    const auto size = toff_t(s->bytes->size());
    if (s->at >= size)
        return 0;
    const tsize_t n = tsize_t(std::min<toff_t>(toff_t(length), size - s->at));
    std::memcpy(into, s->bytes->constData() + s->at, std::size_t(n));
    s->at += toff_t(n);
    return n;
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* s = static_cast<Source*>(handle);
    const toff_t base = whence == SEEK_CUR   ? s->at
                        : whence == SEEK_END ? toff_t(s->bytes->size())
                                             : 0;
    s->at = base + offset;
    return s->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return toff_t(static_cast<Source*>(handle)->bytes->size()); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

}  // namespace

std::string tiffXmpPacket(const QByteArray& tiff)
{
    Source source{&tiff};
    TIFF* in = TIFFClientOpen("picture", "rm", &source, readProc, writeProc, seekProc, closeProc,
                              sizeProc, mapProc, unmapProc);
    if (!in)
        return {};
    uint32_t count = 0;
    void* data = nullptr;
    std::string packet;
    if (TIFFGetField(in, TIFFTAG_XMLPACKET, &count, &data) && data)
        packet.assign(static_cast<const char*>(data), count);
    TIFFClose(in);
    return packet;
}

}  // namespace picture
