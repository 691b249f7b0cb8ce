#include "tools/picture_reader.h"

#include "tools/png_part_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace replay {

namespace {

constexpr qint64 MaxPicturePixels = qint64{MaxPictureSide} * MaxPictureSide;
constexpr int PictureAllocationLimitMiB = static_cast<int>((MaxPicturePixels * 4) >> 20) + 1;

// Holds what is written to file descriptor 2 while it lives. A decoder behind QImageReader
// may report a damaged file on stderr itself, past Qt's message handler; that text belongs in
// our one line, not before it. (Hand-made: Qt offers no hook for it.)
class CapturedStderr {
public:
    CapturedStderr()
    {
        std::fflush(stderr);
        if (m_file.open()) {
            m_saved = ::dup(STDERR_FILENO);
            if (m_saved >= 0)
                ::dup2(m_file.handle(), STDERR_FILENO);
        }
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Puts standard error back and returns what was written meanwhile, as one line.
    QString release()
    {
        restore();
        if (!m_file.isOpen() || !m_file.seek(0))
            return {};
        return QString::fromLocal8Bit(m_file.read(4096)).simplified();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// Whether the file's last bytes are `ending`. Qt's GIF decoder returns whatever it decoded
// from a cut-off file without an error, and a PNG is read only down to the rows used; a whole
// file of either ends in a fixed trailer.
bool endsWith(const QString& path, const QByteArray& ending)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() >= ending.size() &&
           file.seek(file.size() - ending.size()) && file.read(ending.size()) == ending;
}

// A PNG's IEND chunk: no data, then its checksum.
const QByteArray PngEnd = QByteArray::fromHex("0000000049454e44ae426082");

QString damaged(QSize size, const QString& detail)
{
    return QStringLiteral("the %1 × %2 picture's data is damaged or cut short (%3)")
        .arg(size.width())
        .arg(size.height())
        .arg(detail);
}

// A picture Qt decodes whole (JPEG decodes only the clipped part).
std::optional<QString> readWithQt(QImageReader& reader, QSize size, QSize needed,
                                  QImage& picture)
{
    if (size.isValid())
        reader.setClipRect(QRect(QPoint(0, 0), needed) & QRect(QPoint(0, 0), size));
    CapturedStderr decoderOutput;
    QImage read = reader.read();
    const QString decoderSaid = decoderOutput.release();
    if (read.isNull()) {
        // With its size read from the header, a picture that does not decode is damaged.
        QString why = size.isValid() ? damaged(size, reader.errorString()) : reader.errorString();
        if (!decoderSaid.isEmpty())
            why += QStringLiteral("; the decoder says: %1").arg(decoderSaid);
        return why;
    }
    picture = read;
    return std::nullopt;
}

}  // namespace

std::optional<QString> readPicture(const QString& path, QSize needed, QImage& picture)
{
    const auto cannotRead = [&path](const QString& why) {
        return QStringLiteral("cannot read picture \"%1\": %2").arg(path, why);
    };
    // Anything but a regular file (a FIFO nobody writes to, a device) could block or never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return cannotRead(QStringLiteral("not a regular file"));

    const auto tooLarge = [&cannotRead](QSize size) -> std::optional<QString> {
        if (!size.isValid() || qint64{size.width()} * size.height() <= MaxPicturePixels)
            return std::nullopt;
        return cannotRead(QStringLiteral("the picture is %1 × %2 pixels, more than the %3 × %3 "
                                         "the replayer reads")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(MaxPictureSide));
    };

    QImageReader reader(path);
    reader.setAllocationLimit(PictureAllocationLimitMiB);
    // Found from the file's first bytes; empty once the picture has been read.
    const QByteArray format = reader.format();
    QImage read;
    if (format == "png") {
        // libpng read directly, so that it prints nothing and decodes only the rows used.
        PngPartReader png;
        if (const std::optional<QString> why = png.open(path))
            return cannotRead(QStringLiteral("the PNG header cannot be read (%1)").arg(*why));
        if (const std::optional<QString> error = tooLarge(png.size()))
            return error;
        if (const std::optional<QString> why = png.read(needed, read))
            return cannotRead(damaged(png.size(), QStringLiteral("libpng says: %1").arg(*why)));
        if (!endsWith(path, PngEnd))
            return cannotRead(damaged(png.size(), QStringLiteral("no end chunk")));
    } else {
        const QSize size = reader.size();
        if (const std::optional<QString> error = tooLarge(size))
            return error;
        if (const std::optional<QString> why = readWithQt(reader, size, needed, read))
            return cannotRead(*why);
        if (format == "gif" && !endsWith(path, QByteArrayLiteral(";")))
            return cannotRead(QStringLiteral("the GIF data is cut short (no trailer at its end)"));
    }
    picture = read;
    return std::nullopt;
}

}  // namespace replay
