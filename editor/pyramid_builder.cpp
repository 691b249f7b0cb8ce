#include "editor/pyramid_builder.h"

#include <QRect>

#include <cstddef>

#include <sys/mman.h>

namespace editor {

namespace {

struct ZeroMapping {
    void* memory;
    std::size_t bytes;
};

void unmapZeros(void* mapping)
{
    auto* zeros = static_cast<ZeroMapping*>(mapping);
    munmap(zeros->memory, zeros->bytes);
    delete zeros;
}

// An image of `size` whose every pixel is 0, in memory never written: what lets
// ViewPyramid::rebuild, which builds every level from a whole picture, give the levels their
// sizes before the picture's rows exist, at the cost of reading zeros. Anonymous memory reads
// as the kernel's page of zeros; asked for in huge pages, the kernel maps its one huge page of
// zeros once every 2 MB instead of its small one every 4 KB, which would cost a page fault
// each. Null where even the address space is lacking.
QImage zeroImage(QSize size)
{
    const qsizetype rowBytes = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(rowBytes) * std::size_t(size.height());
    void* memory = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage();
    madvise(memory, bytes, MADV_HUGEPAGE);
    auto* mapping = new ZeroMapping{memory, bytes};
    QImage image(static_cast<const uchar*>(memory), size.width(), size.height(), rowBytes,
                 QImage::Format_RGB32, unmapZeros, mapping);
    if (image.isNull())
        unmapZeros(mapping);
    return image;
}

}  // namespace

PyramidBuilder::~PyramidBuilder()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_told.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PyramidBuilder::rowsRead(const QImage& rgb, const QImage& alpha, int rows)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rgb.isNull()) {
            m_rgb = rgb;
            m_alpha = alpha;
        }
        m_rows = rows;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { build(); });
    else
        m_told.notify_all();
}

void PyramidBuilder::build()
{
    QImage rgb, alpha;
    int rows = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        rgb = m_rgb;
        alpha = m_alpha;
        rows = m_rows;
    }
    int done = 0;
    if (rows == rgb.height()) {
        // All of it at once (a picture that is not decoded band by band).
        m_pyramid.rebuild(rgb, alpha);
        done = rows;
    } else {
        const QImage zeros = zeroImage(rgb.size());
        if (zeros.isNull())
            return;  // finish() then gives nothing, and the view builds the pyramid itself
        m_pyramid.rebuild(zeros, QImage());
    }
    while (done < rgb.height()) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_told.wait(lock, [&] { return m_rows > done || m_finishing; });
            if (m_rows == done)
                return;  // finishing, with no more rows coming
            rows = m_rows;
        }
        // Each level's pixels of these rows come from these rows alone where a band starts at
        // a multiple of 2^levels, as the decode's bands do; any other split is only slower.
        m_pyramid.update(rgb, alpha, QRect(0, done, rgb.width(), rows - done));
        done = rows;
    }
}

std::optional<platform::ViewPyramid> PyramidBuilder::finish(const QImage& rgb, const QImage& alpha)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_told.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The thread has ended: what it left is read from here.
    const bool whole = !m_rgb.isNull() && m_rows == m_rgb.height() && m_pyramid.built() &&
                       rgb.cacheKey() == m_rgb.cacheKey() &&
                       alpha.cacheKey() == m_alpha.cacheKey();
    // Let go of the picture, or its first stroke would copy it whole to write it.
    m_rgb = QImage();
    m_alpha = QImage();
    if (!whole)
        return std::nullopt;
    return std::move(m_pyramid);
}

}  // namespace editor
