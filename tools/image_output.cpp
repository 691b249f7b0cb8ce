#include "tools/image_output.h"

#include <QFileInfo>
#include <QImageWriter>

namespace replay {

namespace {

QString writableFormats()
{
    QStringList names;
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        names << QString::fromLatin1(f);
    return names.join(QLatin1String(", "));
}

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
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString reason = m_file->errorString();
        m_file.reset();
        return reason;
    }
    return {};
}

QString ImageOutput::write(const QImage& image)
{
    if (!m_file)
        return QStringLiteral("not open");
    QImageWriter writer(m_file.get(), m_format);
    if (!writer.write(image))
        return writer.errorString();
    return {};
}

QString ImageOutput::commit()
{
    if (!m_file)
        return QStringLiteral("not open");
    if (!m_file->commit())
        return m_file->errorString();
    m_file.reset();
    return {};
}

}  // namespace replay
