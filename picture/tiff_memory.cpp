/*
 * Lets libtiff treat a TiffMemory as a file: the callbacks receive it back as their handle and
 * share its one position, `at`. Reads come from `source` or, without it, from `written`; writes go
 * to `written` and are refused while `source` is set.
 */
#include "tiff_memory.h"

#include <algorithm>
#include <cstring>

namespace picture {

namespace {

tsize_t readProc(thandle_t handle, tdata_t into, tsize_t length)
{
    auto* m = static_cast<TiffMemory*>(handle);
    const char* data = m->source ? m->source->constData() : m->written.data();
    // At or past the end nothing is read, which also keeps the unsigned subtraction below from
    // wrapping.
    if (m->at >= m->size())
        return 0;
    const tsize_t n = tsize_t(std::min<toff_t>(toff_t(length), m->size() - m->at));
    std::memcpy(into, data + m->at, std::size_t(n));
    m->at += toff_t(n);
    return n;
}

tsize_t writeProc(thandle_t handle, tdata_t from, tsize_t length)
{
    auto* m = static_cast<TiffMemory*>(handle);
    if (m->source)
        return 0;
    // Grows only when the write passes the end, so going back to patch earlier bytes keeps the
    // length.
    if (m->at + toff_t(length) > m->written.size())
        m->written.resize(std::size_t(m->at + toff_t(length)));
    std::memcpy(m->written.data() + m->at, from, std::size_t(length));
    m->at += toff_t(length);
    return length;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(handle);
    const toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size() : 0;
    // Unsigned arithmetic wraps, so a negative offset passed as toff_t still moves back.
    m->at = base + offset;
    return m->at;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size(); }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

}  // namespace

TIFF* openTiffMemory(TiffMemory& memory, const char* mode)
{
    return TIFFClientOpen("picture", mode, &memory, readProc, writeProc, seekProc, closeProc,
                          sizeProc, mapProc, unmapProc);
}

}  // namespace picture
