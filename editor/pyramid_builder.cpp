#include "editor/pyramid_builder.h"

#include <QRect>


namespace editor {

PyramidBuilder::~PyramidBuilder()
{
    endThread();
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
        m_pyramid.prepare(rgb.size());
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

void PyramidBuilder::endThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_told.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<platform::ViewPyramid> PyramidBuilder::finish(const QImage& rgb, const QImage& alpha)
{
    endThread();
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
