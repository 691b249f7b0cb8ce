#pragma once
// The view's pyramid (platform/view_pyramid.h) of a picture being read, built on a thread of
// its own from the picture's rows as the read makes them final, so that it is ready as soon as
// the picture is, instead of being built on the window's thread after the read. Used by
// PictureLoading; the rows come from the reading thread (picture::RowsRead).

#include "platform/view_pyramid.h"

#include <QImage>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace editor {

class PyramidBuilder {
public:
    PyramidBuilder() = default;
    // Waits for the building thread, if one runs.
    ~PyramidBuilder();
    PyramidBuilder(const PyramidBuilder&) = delete;
    PyramidBuilder& operator=(const PyramidBuilder&) = delete;

    // As picture::RowsRead: the rows of `rgb` and `alpha` down to `rows` (not included) are
    // final. Called from one thread, in order, the images the same each time; returns at once.
    void rowsRead(const QImage& rgb, const QImage& alpha, int rows);

    // Waits until every row told is in the pyramid, and returns it, if it was told all the
    // rows of `rgb` and `alpha` (the very images, not copies that were changed since); nothing
    // otherwise.
    std::optional<platform::ViewPyramid> finish(const QImage& rgb, const QImage& alpha);

private:
    void build();
    // Tells the thread that no more rows come and waits for it to take in those told.
    void endThread();

    std::mutex m_mutex;
    std::condition_variable m_told;
    QImage m_rgb, m_alpha;  // shared with the read's images, only read
    int m_rows = 0;         // told final
    bool m_finishing = false;
    std::thread m_thread;
    // The thread's own from here on, until it is joined.
    platform::ViewPyramid m_pyramid;
};

}  // namespace editor
