#pragma once
// One picture being opened by the window: the whole file read and decoded on a thread of its
// own (through a PictureReader) while the window's events go on, its view's pyramid built from
// its rows as they come, and, for a large JPEG, the quick view shown meanwhile. Used by Form1, which holds its input while a loading runs.

#include "editor/picture_reader.h"
#include "editor/pyramid_builder.h"
#include "picture/jpeg_preview.h"
#include "picture/picture_file.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QThread;

namespace editor {

class PictureLoading {
public:
    // Starts reading `path` with `reader`, which must outlive this loading.
    PictureLoading(PictureReader& reader, const QString& path);
    // Waits for the read to end: the thread's reader and its picture are this object's.
    ~PictureLoading();
    PictureLoading(const PictureLoading&) = delete;
    PictureLoading& operator=(const PictureLoading&) = delete;

    // The quick view of the file at `path` for a view of `view` pixels (picture::jpegPreview),
    // read here, on the calling thread, while the full read goes on: nothing unless the file is
    // a regular file that starts as a JPEG does and is large enough for a preview to be worth
    // it. Reads the file's bytes once more; never blocks on a pipe.
    static std::optional<picture::JpegPreview> previewOf(const QString& path, QSize view);

    // Runs the calling thread's event loop until the read has ended, and returns its outcome:
    // the reader's line of failure, or nothing and the picture moved into `out`, with its
    // view's pyramid into `pyramid`, built from the picture's rows while it was read (none
    // where that could not be: the view then builds it itself).
    std::optional<QString> waitForPicture(picture::OpenedPicture& out,
                                          std::optional<platform::ViewPyramid>& pyramid);

private:
    std::unique_ptr<QThread> m_thread;
    picture::OpenedPicture m_picture;
    std::optional<QString> m_error;
    PyramidBuilder m_builder;
    std::optional<platform::ViewPyramid> m_pyramid;
};

}  // namespace editor
