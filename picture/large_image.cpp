#include "picture/large_image.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace picture {

namespace {

// The size of the huge pages asked for; on a machine with none the alignment costs nothing
// but at most that much unused address space.
constexpr std::size_t HugePage = std::size_t{2} << 20;
// Below this a picture is left to QImage's own memory: a few page faults cost nothing.
constexpr std::size_t WorthHugePages = 4 * HugePage;

void freeLarge(void* memory) { std::free(memory); }

}  // namespace

QImage largeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return QImage();
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    if (bits <= 0 || bits % 8 != 0)
        return QImage(size, format);
    // QImage keeps rows 4-byte aligned.
    const std::int64_t rowBytes = (std::int64_t(size.width()) * (bits / 8) + 3) / 4 * 4;
    const std::int64_t bytes = rowBytes * size.height();
    if (rowBytes > INT32_MAX || std::uint64_t(bytes) < WorthHugePages)
        return QImage(size, format);
    const std::size_t whole = (std::size_t(bytes) + HugePage - 1) / HugePage * HugePage;
    void* memory = std::aligned_alloc(HugePage, whole);
    if (memory == nullptr)
        return QImage();
    // Only advice: where the kernel has no huge pages to give, the memory is as malloc's.
    madvise(memory, whole, MADV_HUGEPAGE);
    QImage image(static_cast<uchar*>(memory), size.width(), size.height(), qsizetype(rowBytes),
                 format, freeLarge, memory);
    if (image.isNull())
        std::free(memory);
    return image;
}

}  // namespace picture
