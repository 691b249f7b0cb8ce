#pragma once
// A JPEG's scan index (JpegScanIndex) made on a thread of its own at the lowest priority, so
// that making it never holds up the window or the brush: started once the file's bytes are
// there (after a picture is read or saved), waited for by the save that uses it. A save that
// comes before it is done waits for it then (that one save is slower).

#include "picture/jpeg_scan_index.h"

#include <QByteArray>
#include <QString>

#include <future>
#include <optional>

namespace picture {

class JpegScanIndexJob {
public:
    // Starts indexing `bytes` (a JPEG's, kept shared until done).
    explicit JpegScanIndexJob(QByteArray bytes);
    // Waits for the work, which holds the bytes.
    ~JpegScanIndexJob();
    JpegScanIndexJob(const JpegScanIndexJob&) = delete;
    JpegScanIndexJob& operator=(const JpegScanIndexJob&) = delete;

    // The index, once made; null where the file gets none (why() says why). Waits for the work.
    const JpegScanIndex* index() const;
    QString why() const;
    // The bytes indexed, to tell whether the index is of the file being saved.
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    std::optional<JpegScanIndex> m_index;
    QString m_why;
    std::shared_future<void> m_done;
};

}  // namespace picture
