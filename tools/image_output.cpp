#include "tools/image_output.h"

#include "picture/picture_formats.h"
#include "picture/picture_writer.h"

namespace replay {

QString ImageOutput::open(const QString& path)
{
    m_path = path;
    // An image under a name of a type that cannot be written would say one type and hold
    // another.
    if (const std::optional<QString> reason = picture::unwritableType(path))
        return *reason;
    m_format = picture::formatForSaveName(path);
    m_file = std::make_unique<picture::FileWriter>();
    if (const std::optional<QString> reason = m_file->open(path)) {
        m_file.reset();
        return *reason;
    }
    return {};
}

QString ImageOutput::write(const QImage& image)
{
    if (!m_file)
        return QStringLiteral("not open");
    QByteArray encoded;
    if (const auto reason = picture::encodePicture(encoded, image, {}, m_format, {}))
        return *reason;
    if (const auto reason = m_file->write(encoded))
        return *reason;
    return {};
}

QString ImageOutput::commit()
{
    if (!m_file)
        return QStringLiteral("not open");
    if (const auto reason = m_file->commit())
        return *reason;
    m_file.reset();
    return {};
}

}  // namespace replay
