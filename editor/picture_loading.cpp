#include "editor/picture_loading.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <utility>

namespace editor {

PictureLoading::PictureLoading(PictureReader& reader, const QString& path)
    : m_thread(QThread::create([this, &reader, path] {
          m_error = reader.readShowingRows(
              path, m_picture, [this](const QImage& rgb, const QImage& alpha, int rows) {
                  m_builder.rowsRead(rgb, alpha, rows);
              });
          // Ended here, on the reading thread, so that the picture comes with its pyramid.
          m_pyramid = m_builder.finish(m_picture.rgb, m_picture.alpha);
          if (m_error)
              m_pyramid.reset();
      }))
{
    m_thread->start();
}

PictureLoading::~PictureLoading() { m_thread->wait(); }

std::optional<picture::JpegPreview> PictureLoading::previewOf(const QString& path, QSize view)
{
    // Checked before opening: a named pipe would block the open.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only a JPEG's bytes are worth reading whole a second time.
    const QByteArray start = file.peek(3);
    if (start.size() < 3 || start != QByteArray("\xff\xd8\xff", 3))
        return std::nullopt;
    return picture::jpegPreview(file.readAll(), view);
}

std::optional<QString> PictureLoading::waitForPicture(picture::OpenedPicture& out,
                                                      std::optional<platform::ViewPyramid>& pyramid)
{
    if (!m_thread->isFinished()) {
        QEventLoop loop;
        QObject::connect(m_thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // The thread may have ended between the check and the connection.
        if (!m_thread->isFinished())
            loop.exec();
    }
    m_thread->wait();
    if (!m_error) {
        out = std::move(m_picture);
        pyramid = std::move(m_pyramid);
    }
    return m_error;
}

}  // namespace editor
