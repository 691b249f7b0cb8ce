#include "picture/picture_reader.h"

#include "upright_image.h"
#include "picture/jpeg_decoder.h"
#include "picture/large_image.h"
#include "picture/memory_budget.h"
#include "picture/png_reader.h"
#include "tiff_deep_cmyk.h"
#include "picture/tiff_first_page.h"
#include "tiff_pages.h"
#include "quiet_codecs.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

QString cannotOpen(const QString& path, const QString& why)
{
    return QStringLiteral("cannot open \"%1\": %2").arg(path, why);
}

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString noMemory() { return QStringLiteral("not enough memory to read it"); }

bool isDeep(QImage::Format f)
{
    switch (f) {
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

// Qt refuses to allocate a decoded picture beyond its allocation limit, whose default (128 MB)
// is too small for the side limit. With the size known from the header, the limit is what
// that size takes in 16-bit RGBA, the deepest format most plugins decode into; where the
// plugin gives no size before decoding, what a picture at the side limit takes in 8-bit RGBA.
int allocationLimitFor(QSize size)
{
    const qint64 bytes = size.isValid() ? qint64(size.width()) * size.height() * 8
                                        : qint64(MaxPictureSide) * MaxPictureSide * 4;
    const qint64 megabytes = (bytes >> 20) + 1;
    return int(std::max<qint64>(megabytes, 128));
}

class AllocationLimit {
public:
    explicit AllocationLimit(int megabytes) : m_previous(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_previous); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    int m_previous;
};

// Whether a GIF's blocks run whole up to its trailer. Qt's reader gives the first frame of a
// file cut short anywhere after it without a word, so the trailer's presence is what tells a
// whole file; bytes after the trailer are no harm.
bool gifReachesItsTrailer(const uchar* data, qint64 size)
{
    qint64 at = 13;  // the signature and the logical screen descriptor
    if (size < at)
        return false;
    const auto skipColourTable = [&](uchar flags) {
        if (flags & 0x80)
            at += 3 * (qint64{2} << (flags & 0x07));
    };
    const auto skipSubBlocks = [&] {
        while (at < size) {
            const uchar length = data[at++];
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    skipColourTable(data[10]);
    while (at < size) {
        switch (data[at++]) {
        case 0x3B:  // trailer
            return true;
        case 0x21:  // extension: its label, then sub-blocks
            ++at;
            if (!skipSubBlocks())
                return false;
            break;
        case 0x2C:  // image: descriptor, local colour table, LZW code size, sub-blocks
            if (at + 9 > size)
                return false;
            skipColourTable(data[at + 8]);
            at += 9 + 1;
            if (!skipSubBlocks())
                return false;
            break;
        default:
            return false;
        }
    }
    return false;
}

QString readFailure(const QImageReader& reader, const QuietCodecs& messages, QSize size)
{
    // Qt's own refusal beyond the allocation limit set for this picture.
    if (messages.mentions("allocation limit")) {
        if (!size.isValid())
            return QStringLiteral("too large: more than %1 pixels a side").arg(MaxPictureSide);
        return QStringLiteral("too large: %1 × %2 pixels at more than 16 bits a channel")
            .arg(size.width()).arg(size.height());
    }
    if (messages.mentions("out of memory") || messages.mentions("insufficient memory"))
        return QStringLiteral("not enough memory to read it");
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("not a picture format that can be read");
    case QImageReader::DeviceError:
        return reader.errorString();
    default:
        return QStringLiteral("the file is damaged or cut short");
    }
}


// Reads the whole regular file at `path` through one descriptor; returns why not. Opened
// without blocking, and its type checked on the descriptor before a byte is read, so that a
// pipe or a device in its place cannot hold the program.
std::optional<QString> readWholeFile(const QString& path, QByteArray& bytes, FileIdentity& identity)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemWords(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return systemWords(error);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return QStringLiteral("not a regular file");
    }
    if (st.st_size == 0) {
        close(fd);
        return QStringLiteral("the file is empty");
    }
    identity = identityOfDescriptor(fd);
    const std::optional<std::int64_t> available = memoryAvailable();
    if (available && st.st_size > *available) {
        close(fd);
        return noMemory();
    }
    try {
        bytes.resize(qsizetype(st.st_size));
    } catch (const std::bad_alloc&) {
        close(fd);
        return noMemory();
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return systemWords(error);
        }
        if (n == 0)
            break;
        done += n;
    }
    close(fd);
    // A file cut while it was read is what was there.
    bytes.resize(qsizetype(done));
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    return std::nullopt;
}

// How many images the file holds, as its reader counts them, in the kind its format has.
FileContents contentsOf(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const int count = std::max(1, reader.imageCount());
    FileContents contents;
    if (format == "tiff") {
        contents.pages = count;
        if (count > 1)
            contents.pagesNotCopied = tiffPagesNotCopied(bytes);
    }
    else if (format == "ico" || format == "cur" || format == "icns")
        contents.sizes = count;
    else if (reader.supportsAnimation())
        contents.frames = count;
    return contents;
}

int bytesPerPixel(QImage::Format format)
{
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    return bits > 0 ? (bits + 7) / 8 : 4;
}

std::optional<QString> readPixels(const QString& path, OpenedPicture& read, bool& turnedByQt,
                                  QColorSpace& decodedSpace, const RowsRead& rowsRead,
                                  bool& rowsTold)
{
    QuietCodecs messages;
    QBuffer file;
    file.setData(read.fileBytes);
    file.open(QIODevice::ReadOnly);
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (reader.format().isEmpty())
        return cannotOpen(path, QStringLiteral("not a picture format that can be read"));
    read.format = reader.format();
    turnedByQt = reader.supportsOption(QImageIOHandler::ImageTransformation);

    // The header's size: a picture beyond the limit is refused before anything is decoded.
    const QSize size = reader.size();
    if (size.isValid()
        && (size.width() > MaxPictureSide || size.height() > MaxPictureSide))
        return cannotOpen(path, QStringLiteral("too large: %1 × %2 pixels, the limit is %3 "
                                               "pixels a side")
                                    .arg(size.width()).arg(size.height()).arg(MaxPictureSide));
    // A PNG is decoded by libpng straight to 8 bits into the kept planes, row by row, which Qt's
    // reader would not do (a 16-bit one would take twice the picture's memory again).
    const bool byLibpng = read.format == "png";
    if (size.isValid()) {
        // The picture kept (4 bytes a pixel, and its alpha plane), the file's bytes, and the
        // decoder's own image where it is not already the kept one.
        const QImage::Format decodedAs = reader.imageFormat();
        const std::int64_t pixels = std::int64_t(size.width()) * size.height();
        const bool alpha = decodedAs == QImage::Format_Invalid
                           || QImage::toPixelFormat(decodedAs).alphaUsage()
                                  == QPixelFormat::UsesAlpha;
        const bool keptAsDecoded = byLibpng || decodedAs == QImage::Format_RGB32
                                   || decodedAs == QImage::Format_ARGB32;
        const std::int64_t needed = pixels * (4 + (alpha ? 1 : 0)) + read.fileBytes.size()
                                    + (keptAsDecoded ? 0 : pixels * bytesPerPixel(decodedAs));
        if (const auto available = memoryAvailable(); available && needed > *available)
            return cannotOpen(path, QStringLiteral("%1: it needs about %2, %3 are available")
                                        .arg(noMemory(),
                                             QString::fromStdString(describeBytes(needed)),
                                             QString::fromStdString(describeBytes(*available))));
    }
    if (byLibpng) {
        // libpng reads the eXIf orientation; the picture is turned by it with the other formats'.
        turnedByQt = false;
        read.contents = contentsOf(read.fileBytes, read.format);
        if (auto failure = readPng(read.fileBytes, read, decodedSpace))
            return cannotOpen(path, *failure);
        return std::nullopt;
    }
    if (read.format == "jpeg") {
        // libjpeg straight into the kept picture, with no copy converting Qt's RGB rows, and
        // into memory that a first write does not fault in 4 KB at a time.
        JpegDecodeSettings settings;
        settings.eighths = [](QSize stored) {
            return stored.width() > MaxPictureSide || stored.height() > MaxPictureSide ? 0 : 8;
        };
        settings.allocate = [](QSize size) { return largeImage(size, QImage::Format_RGB32); };
        // Rows stored as they are shown are the picture's own as they come; a picture turned
        // upright afterwards is told of once it is turned.
        if (rowsRead && readMetadata(read.fileBytes, read.format).exifOrientation() == 1) {
            settings.rowsDecoded = [&rowsRead](const QImage& image, int rows) {
                rowsRead(image, QImage(), rows);
            };
            rowsTold = true;
        }
        JpegDecoded decoded = decodeJpeg(read.fileBytes, settings);
        switch (decoded.outcome) {
        case JpegDecoded::Outcome::Decoded:
            turnedByQt = false;
            read.rgb = std::move(decoded.image);
            read.contents = contentsOf(read.fileBytes, read.format);
            return std::nullopt;
        case JpegDecoded::Outcome::Skipped:
            return cannotOpen(path, QStringLiteral("too large: %1 × %2 pixels, the limit is %3 "
                                                   "pixels a side")
                                        .arg(decoded.stored.width())
                                        .arg(decoded.stored.height())
                                        .arg(MaxPictureSide));
        case JpegDecoded::Outcome::CutShort:
        case JpegDecoded::Outcome::Damaged:
            return cannotOpen(path, QStringLiteral("the file is damaged or cut short"));
        case JpegDecoded::Outcome::NoMemory:
            return cannotOpen(path, noMemory());
        case JpegDecoded::Outcome::NotRgb:
            // Qt's reader turns CMYK and YCCK into RGB.
            break;
        }
    }
    // Only the decoded format tells the depth: QImageReader::imageFormat() gives an undefined
    // value for some damaged JPEG headers.

    // Qt decodes some TIFF pages without alpha (CMYK, Lab) to ARGB all the same; an alpha
    // plane kept for them would make a save add a channel the file never had.
    const TiffFirstPage tiffPage =
        read.format == "tiff" ? tiffFirstPage(read.fileBytes) : TiffFirstPage{};
    if (tiffPage.deepCmyk) {
        // Qt's reader refuses these inks at 16 bits; libtiff gives them as Qt gives 8 bits.
        read.rgb = deepCmykPage(read.fileBytes, read.alpha);
        turnedByQt = false;
        if (read.rgb.isNull())
            return cannotOpen(path, QStringLiteral("the file is damaged or cut short"));
        read.deepChannels = true;
        read.otherColourModel = true;
        read.contents = contentsOf(read.fileBytes, read.format);
        return std::nullopt;
    }

    QImage decoded;
    {
        AllocationLimit limit(allocationLimitFor(size));
        if (!reader.read(&decoded) || decoded.isNull())
            return cannotOpen(path, readFailure(reader, messages, size));
    }
    // libjpeg makes up the rows of a file cut short, grey, and only warns; Qt reads it as whole.
    if (read.format == "jpeg" && messages.mentions("premature end"))
        return cannotOpen(path, QStringLiteral("the file is damaged or cut short"));
    if (read.format == "gif"
        && !gifReachesItsTrailer(reinterpret_cast<const uchar*>(read.fileBytes.constData()),
                                 read.fileBytes.size()))
        return cannotOpen(path, QStringLiteral("the file is damaged or cut short"));
    if (decoded.width() > MaxPictureSide || decoded.height() > MaxPictureSide)
        return cannotOpen(path, QStringLiteral("too large: %1 × %2 pixels, the limit is %3 "
                                               "pixels a side")
                                    .arg(decoded.width()).arg(decoded.height())
                                    .arg(MaxPictureSide));
    read.deepChannels = isDeep(decoded.format());
    read.contents = contentsOf(read.fileBytes, read.format);

    read.otherColourModel = tiffPage.otherColourModel;
    const bool fileHasAlpha = read.format != "tiff" || tiffPage.extraSamples;
    if (decoded.hasAlphaChannel() && fileHasAlpha) {
        // Straight (not premultiplied) colour, so that a pixel's colour survives any alpha.
        if (decoded.format() != QImage::Format_ARGB32)
            decoded = decoded.convertToFormat(QImage::Format_ARGB32);
        if (decoded.isNull())
            return cannotOpen(path, noMemory());
        read.alpha = decoded.convertToFormat(QImage::Format_Alpha8);
        if (read.alpha.isNull())
            return cannotOpen(path, noMemory());
        // Same layout; RGB32 only promises that the top byte is 0xff.
        decoded.reinterpretAsFormat(QImage::Format_RGB32);
        for (int y = 0; y < decoded.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(decoded.scanLine(y));
            for (int x = 0; x < decoded.width(); ++x)
                line[x] |= 0xff000000u;
        }
        read.rgb = std::move(decoded);
    } else {
        read.rgb = decoded.format() == QImage::Format_RGB32
                       ? std::move(decoded)
                       : decoded.convertToFormat(QImage::Format_RGB32);
    }
    if (read.rgb.isNull())
        return cannotOpen(path, noMemory());
    // The profile travels with the metadata; left on the picture, Qt's writers would write
    // one of their own as well.
    decodedSpace = read.rgb.colorSpace();
    read.rgb.setColorSpace(QColorSpace());
    return std::nullopt;
}

}  // namespace

std::optional<QString> readPicture(const QString& path, OpenedPicture& out,
                                   const RowsRead& rowsRead)
{
    OpenedPicture read;
    bool turnedByQt = false;
    bool rowsTold = false;
    QColorSpace decodedSpace;
    try {
        if (auto failure = readWholeFile(path, read.fileBytes, read.identity))
            return cannotOpen(path, *failure);
        if (auto failure = readPixels(path, read, turnedByQt, decodedSpace, rowsRead, rowsTold))
            return failure;
        {
            // libtiff, which reads a TIFF's XMP packet, prints its warnings otherwise.
            const QuietCodecs messages;
            read.metadata = readMetadata(read.fileBytes, read.format);
        }
        // The PNG reader makes a colour space of the sRGB, gAMA and cHRM chunks, which
        // libexiv2 does not read.
        if (read.format == "png" && decodedSpace.isValid()
            && colourProfile(read.metadata).isEmpty())
            read.metadata = withChunkProfile(read.metadata, decodedSpace.iccProfile());
    } catch (const std::bad_alloc&) {
        return cannotOpen(path, noMemory());
    }
    // Saving sets the orientation to upright, so pixels Qt left as stored are turned here.
    if (const int orientation = read.metadata.exifOrientation(); !turnedByQt && orientation != 1) {
        const bool hasAlpha = !read.alpha.isNull();
        read.rgb = uprightImage(read.rgb, orientation);
        if (hasAlpha)
            read.alpha = uprightImage(read.alpha, orientation);
        if (read.rgb.isNull() || read.alpha.isNull() == hasAlpha)
            return cannotOpen(path, noMemory());
    }
    if (rowsRead && !rowsTold)
        rowsRead(read.rgb, read.alpha, read.rgb.height());
    out = std::move(read);
    return std::nullopt;
}

}  // namespace picture
