#pragma once
// A JPEG's scan index (JpegScanIndex) made on a thread of its own at the lowest priority, so
// that making it never holds up the window or the brush: started once the file's bytes are
// there (after a picture is read or saved), waited for by the save that uses it. A save that
// comes before it is done waits for it then (that one save is slower). Letting go of a job
// does not wait: the thread ends by itself, holding what it works on.

#include "picture/jpeg_scan_index.h"

#include <QByteArray>
#include <QString>

#include <future>
#include <memory>
#include <optional>

namespace picture {

class JpegScanIndexJob {
public:
    // Starts indexing `bytes` (a JPEG's, kept shared).
    explicit JpegScanIndexJob(QByteArray bytes);

    // The index, once made; null where the file gets none (why() says why). Waits for the work.
    const JpegScanIndex* index() const;
    QString why() const;
    // The bytes indexed, to tell whether the index is of the file being saved.
    const QByteArray& bytes() const { return m_work->bytes; }

private:
    struct Work {
        QByteArray bytes;
        std::optional<JpegScanIndex> index;
        QString why;
    };
    std::shared_ptr<Work> m_work;
    std::shared_future<void> m_done;
};

}  // namespace picture
