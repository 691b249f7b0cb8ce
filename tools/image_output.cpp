#include "tools/image_output.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>
#include <cstring>

namespace replay {

namespace {

QString writableFormats()
{
    QStringList names;
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        names << QString::fromLatin1(f);
    return names.join(QLatin1String(", "));
}

// What the system says about a failed write, a full disk said as such.
QString writeError(int error, const QString& qtWords)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full");
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : qtWords;
}

// Qt's image writers report through the message handler (libpng: "libpng error: Write
// Error"); the replayer says one line of its own instead.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

QString ImageOutput::open(const QString& path)
{
    m_path = path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty())
        return QStringLiteral("no extension to take the image format from (one of %1)")
            .arg(writableFormats());
    m_format = suffix.toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(m_format))
        return QStringLiteral("cannot write images of format \"%1\" (one of %2)")
            .arg(suffix, writableFormats());

    m_file = std::make_unique<QSaveFile>(path);
    // Unbuffered, so that a failed write leaves its errno for writeError.
    errno = 0;
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = writeError(errno, m_file->errorString());
        m_file.reset();
        return reason;
    }
    return {};
}

QString ImageOutput::write(const QImage& image)
{
    if (!m_file)
        return QStringLiteral("not open");
    // Encoded in memory first, so that the file sees one write whose failure is the
    // system's own, not the encoder's.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, m_format);
        const QtMessageHandler previous = qInstallMessageHandler(dropMessage);
        const bool written = writer.write(image);
        qInstallMessageHandler(previous);
        if (!written)
            return writer.errorString();
    }
    errno = 0;
    if (m_file->write(encoded) != encoded.size())
        return writeError(errno, m_file->errorString());
    return {};
}

QString ImageOutput::commit()
{
    if (!m_file)
        return QStringLiteral("not open");
    errno = 0;
    if (!m_file->commit())
        return writeError(errno, m_file->errorString());
    m_file.reset();
    return {};
}

}  // namespace replay
