#include "tools/picture_output.h"

#include "picture/picture_formats.h"
#include "picture/picture_writer.h"

namespace replay {

QString PictureOutput::open(const QString& path)
{
    // PNG bytes under a GIF's name would say one type and hold another.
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

QString PictureOutput::write(const document::PictureDocument& picture)
{
    if (!m_file)
        return QStringLiteral("not open");
    QByteArray encoded;
    const picture::JpegOriginal original = picture.jpegOriginal();
    bool patched = false;
    if (const auto reason = picture::encodeForSave(encoded, picture.image(), picture.alpha(),
                                                   m_format, picture.metadata(), &original,
                                                   patched))
        return *reason;
    if (const auto reason = m_file->write(encoded))
        return *reason;
    return {};
}

QString PictureOutput::changes(const QString& path,
                               const document::PictureDocument& picture) const
{
    if (!picture.hasFile())
        return {};
    QStringList parts;
    if (picture.storedInOtherColourModel())
        parts << QStringLiteral("in RGB, as its CMYK or other colour model cannot be written "
                                "back as it was");
    if (picture.deepChannels())
        parts << QStringLiteral("at 8 bits per channel, as it had more");
    const QStringList losses = picture::savingLoses(picture.contents(), picture.image(),
                                                    picture.alpha(), m_format, picture.metadata());
    if (!losses.isEmpty())
        parts << QStringLiteral("without ") + losses.join(QStringLiteral(" and "));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("wrote \"%1\" from \"%2\" %3")
        .arg(path, picture.path(), parts.join(QStringLiteral(", ")));
}

QString PictureOutput::commit()
{
    if (!m_file)
        return QStringLiteral("not open");
    if (const auto reason = m_file->commit())
        return *reason;
    m_file.reset();
    return {};
}

}  // namespace replay
