#include "picture/picture_file.h"

#include "picture/png_reader.h"
#include "picture/png_writer.h"
#include "picture/tiff_writer.h"
#include "picture/webp_writer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSaveFile>
#include <QStringList>
#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace picture {

struct Metadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;
    // The XMP packet as the file held it: written as it was where libexiv2 could not parse it.
    std::string xmpPacket;
    // The file's bytes and Qt's name of its format, for a writer of the same format that keeps
    // what the file held as it was (a PNG's chunks).
    QByteArray original;
    QByteArray originalFormat;
};

bool Metadata::isEmpty() const
{
    return !data || (data->exif.empty() && data->xmp.empty() && data->iptc.empty()
                     && data->icc.isEmpty() && data->xmpPacket.empty());
}

namespace {

// Qt's image plugins (and libpng through them) report to the message handler; while a picture
// is read or written those messages are kept here instead, since the caller gets one line.
// Only the thread that installed the handler keeps its messages; others pass on.
class QuietMessages {
public:
    QuietMessages()
    {
        s_active = this;
        s_previous = qInstallMessageHandler(&QuietMessages::handle);
    }
    ~QuietMessages()
    {
        qInstallMessageHandler(s_previous);
        s_active = nullptr;
    }
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;

    bool mentions(const char* words) const
    {
        for (const QString& m : m_messages)
            if (m.contains(QLatin1String(words), Qt::CaseInsensitive))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QuietMessages* active = s_active;
        if (active && active->m_thread == std::this_thread::get_id()) {
            active->m_messages << text;
            return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline std::atomic<QuietMessages*> s_active = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    std::thread::id m_thread = std::this_thread::get_id();
    QStringList m_messages;
};

// libpng's default error handler, which Qt's PNG reader keeps, prints "libpng error: ..."
// straight to standard error before Qt gets the failure. While a picture is decoded, standard
// error goes to a memory file instead; whatever else was written meanwhile (by another thread)
// is passed on afterwards.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        m_capture = memfd_create("picture-stderr", MFD_CLOEXEC);
        m_saved = m_capture >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (m_saved < 0 || dup2(m_capture, STDERR_FILENO) < 0) {
            closeAll();
            return;
        }
    }
    ~QuietStandardError()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        const off_t size = lseek(m_capture, 0, SEEK_END);
        if (size > 0) {
            std::string text(std::size_t(size), '\0');
            if (pread(m_capture, text.data(), text.size(), 0) == ssize_t(size)) {
                std::string others;
                std::size_t start = 0;
                while (start < text.size()) {
                    std::size_t end = text.find('\n', start);
                    end = end == std::string::npos ? text.size() : end + 1;
                    if (text.compare(start, 7, "libpng ") != 0)
                        others.append(text, start, end - start);
                    start = end;
                }
                if (!others.empty() && write(STDERR_FILENO, others.data(), others.size()) < 0)
                    others.clear();
            }
        }
        closeAll();
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    void closeAll()
    {
        if (m_saved >= 0)
            close(m_saved);
        if (m_capture >= 0)
            close(m_capture);
        m_saved = m_capture = -1;
    }
    int m_capture = -1;
    int m_saved = -1;
};

// Qt's TIFF plugin leaves libtiff's default handlers, which print every error and warning
// ("TIFFReadDirectory: ...") to standard error before Qt gets the failure; its messages name
// no library, so they cannot be told from others' there. Muted while a picture is read or
// written, on the one thread that does so.
class QuietTiff {
public:
    QuietTiff()
        : m_errors(TIFFSetErrorHandler(nullptr)), m_warnings(TIFFSetWarningHandler(nullptr))
    {
    }
    ~QuietTiff()
    {
        TIFFSetErrorHandler(m_errors);
        TIFFSetWarningHandler(m_warnings);
    }
    QuietTiff(const QuietTiff&) = delete;
    QuietTiff& operator=(const QuietTiff&) = delete;

private:
    TIFFErrorHandler m_errors;
    TIFFErrorHandler m_warnings;
};

void muteExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

QString cannotOpen(const QString& path, const QString& why)
{
    return QStringLiteral("cannot open \"%1\": %2").arg(path, why);
}

QString cannotSave(const QString& path, const QString& why)
{
    return QStringLiteral("cannot save \"%1\": %2").arg(path, why);
}

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A full disk (or a full quota) is said as such; anything else in the system's words.
QString writeFailure(int error, const QString& fallback)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full");
    return error != 0 ? systemWords(error) : fallback;
}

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

// What libexiv2 finds in the file; nothing where it does not know the format or finds it
// damaged, since the pixels are what counts.
Metadata readMetadata(const QString& path, const QByteArray& original, const QByteArray& format)
{
    muteExiv2();
    auto data = std::make_shared<Metadata::Data>();
    data->original = original;
    data->originalFormat = format;
    Metadata withOriginalOnly;
    withOriginalOnly.data = data;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString(), false);
        if (!image.get())
            return withOriginalOnly;
        image->readMetadata();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->xmpPacket = image->xmpPacket();
        data->iptc = image->iptcData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            data->icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
        }
        Metadata m;
        m.data = std::move(data);
        return m;
    } catch (const Exiv2::AnyError&) {
        data->exif.clear();
        data->xmp.clear();
        data->iptc.clear();
        data->icc.clear();
        return withOriginalOnly;
    } catch (const std::exception&) {
        return {};
    }
}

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

QString readFailure(const QImageReader& reader, const QuietMessages& messages, QSize size)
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

std::optional<QString> readPixels(const QString& path, OpenedPicture& read, bool& turnedByQt)
{
    // Checked before opening: a named pipe would block the open.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return cannotOpen(path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cannotOpen(path, file.errorString());
    if (file.size() == 0)
        return cannotOpen(path, QStringLiteral("the file is empty"));
    // A PNG is decoded by libpng straight to 8 bits, which Qt's reader would not do.
    if (looksLikePng(file.peek(8))) {
        read.identity = identityOfDescriptor(file.handle());
        read.fileBytes = file.readAll();
        turnedByQt = false;
        if (const auto why = readPng(read.fileBytes, read))
            return cannotOpen(path, *why);
        return std::nullopt;
    }

    QuietMessages messages;
    QuietStandardError quiet;
    QuietTiff quietTiff;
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
    // Only the decoded format tells the depth: QImageReader::imageFormat() gives an undefined
    // value for some damaged JPEG headers.

    QImage decoded;
    {
        AllocationLimit limit(allocationLimitFor(size));
        if (!reader.read(&decoded) || decoded.isNull())
            return cannotOpen(path, readFailure(reader, messages, size));
    }
    // libjpeg makes up the rows of a file cut short, grey, and only warns; Qt reads it as whole.
    if (read.format == "jpeg" && messages.mentions("premature end"))
        return cannotOpen(path, QStringLiteral("the file is damaged or cut short"));
    if (read.format == "gif") {
        const uchar* const bytes = file.map(0, file.size());
        const bool whole = bytes != nullptr && gifReachesItsTrailer(bytes, file.size());
        if (bytes != nullptr)
            file.unmap(const_cast<uchar*>(bytes));
        if (!whole)
            return cannotOpen(path, QStringLiteral("the file is damaged or cut short"));
    }
    if (decoded.width() > MaxPictureSide || decoded.height() > MaxPictureSide)
        return cannotOpen(path, QStringLiteral("too large: %1 × %2 pixels, the limit is %3 "
                                               "pixels a side")
                                    .arg(decoded.width()).arg(decoded.height())
                                    .arg(MaxPictureSide));
    read.deepChannels = isDeep(decoded.format());

    const QString noMemory = QStringLiteral("not enough memory to read it");
    if (decoded.hasAlphaChannel()) {
        // Straight (not premultiplied) colour, so that a pixel's colour survives any alpha.
        if (decoded.format() != QImage::Format_ARGB32)
            decoded = decoded.convertToFormat(QImage::Format_ARGB32);
        if (decoded.isNull())
            return cannotOpen(path, noMemory);
        read.alpha = decoded.convertToFormat(QImage::Format_Alpha8);
        if (read.alpha.isNull())
            return cannotOpen(path, noMemory);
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
        return cannotOpen(path, noMemory);
    // The profile travels with the metadata; left on the picture, Qt's writers would write
    // one of their own as well.
    read.rgb.setColorSpace(QColorSpace());
    return std::nullopt;
}

// The formats whose metadata libexiv2 writes and that Qt writes too.
bool keepsMetadata(const QByteArray& format)
{
    return format == "jpeg" || format == "png" || format == "tiff" || format == "webp";
}

// libexiv2 0.27 writes a WebP's ICC profile as a second VP8X chunk instead of an ICCP one,
// which breaks the file for strict readers; Qt's WebP writer puts in a proper one.
// The PNG writer names its iCCP chunk, which libexiv2 0.27 leaves without a name (so libpng
// drops the profile as a "bad keyword").
bool profileByEncoder(const QByteArray& format)
{
    return format == "webp" || format == "png" || format == "tiff";
}

bool keepsAlpha(const QByteArray& format)
{
    return format == "png" || format == "tiff" || format == "webp";
}

// `rgb` with `alpha` as its straight alpha channel; QImage::setAlphaChannel would premultiply.
QImage withAlpha(const QImage& rgb, const QImage& alpha)
{
    QImage out = rgb.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* a = alpha.constScanLine(y);
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & 0x00ffffffu) | (QRgb(a[x]) << 24);
    }
    return out;
}

// Writes `size` bytes at `data` to `path` atomically; returns why not, if it fails.
std::optional<QString> writeAtomically(const QString& path, const char* data, qint64 size)
{
    QSaveFile file(path);
    // Unbuffered, so that the write's errno is still there when it fails.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return writeFailure(errno, file.errorString());
    errno = 0;
    if (file.write(data, size) != size) {
        const int error = errno;
        file.cancelWriting();
        return writeFailure(error, file.errorString());
    }
    errno = 0;
    if (!file.commit())
        return writeFailure(errno, file.errorString());
    return std::nullopt;
}

// Writes `encoded` with `metadata` put in, the EXIF (and XMP) orientation set to upright, to
// `path` atomically; returns why not, if it fails. The bytes are written from libexiv2's
// own buffer, which saves copying a large picture once more.
std::optional<QString> writeWithMetadata(const QString& path, const QByteArray& encoded,
                                         const QByteArray& format, QSize size,
                                         const Metadata& metadata)
{
    muteExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        if (!image.get())
            return QStringLiteral("the metadata cannot be written into this format");
        image->readMetadata();
        Exiv2::ExifData exif = metadata.data->exif;
        // Entries of the original's other directories (a TIFF's later pages, or sub-images)
        // would be written with offsets into the original: that is how a page came out as
        // garbage. A TIFF's second directory is a page, not a thumbnail.
        for (auto it = exif.begin(); it != exif.end();) {
            const std::string group = it->groupName();
            const bool otherDirectory =
                (group.rfind("Image", 0) == 0 && group != "Image") ||
                group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0 ||
                (group == "Thumbnail" &&
                 (format == "tiff" || metadata.data->originalFormat == "tiff"));
            it = otherDirectory ? exif.erase(it) : std::next(it);
        }
        if (exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")) != exif.end())
            exif["Exif.Image.Orientation"] = uint16_t(1);
        // The size the camera recorded is of its stored pixels, turned or not.
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
            exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
            exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        Exiv2::XmpData xmp = metadata.data->xmp;
        if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end())
            xmp["Xmp.tiff.Orientation"] = "1";
        // A WebP has no place for IPTC: its keywords, caption and the rest go into the XMP,
        // where IPTC's own rules put them.
        if (format == "webp" && !metadata.data->iptc.empty())
            Exiv2::copyIptcToXmp(metadata.data->iptc, xmp);
        image->setExifData(exif);
        // XMP libexiv2 could not parse (a property twice, say) is carried over as it was.
        // (setXmpPacket would parse it again and throw.)
        if (xmp.empty() && !metadata.data->xmpPacket.empty()) {
            image->clearXmpData();
            image->writeXmpFromPacket(true);
            image->xmpPacket() = metadata.data->xmpPacket;
        } else {
            image->setXmpData(xmp);
        }
        image->setIptcData(metadata.data->iptc);
        if (!metadata.data->icc.isEmpty() && !profileByEncoder(format)) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(metadata.data->icc.constData()),
                               long(metadata.data->icc.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            return QStringLiteral("the metadata could not be written");
        const Exiv2::byte* bytes = io.mmap(false);
        const auto written = writeAtomically(path, reinterpret_cast<const char*>(bytes),
                                             qint64(io.size()));
        io.munmap();
        io.close();
        return written;
    } catch (const Exiv2::AnyError& e) {
        return QStringLiteral("the metadata could not be written (%1)")
            .arg(QString::fromStdString(e.what()));
    }
}

// Whether `metadata` has EXIF beyond the main directory's own tags (camera settings, GPS).
bool hasExifDirectory(const Metadata& metadata)
{
    if (metadata.isEmpty())
        return false;
    for (const Exiv2::Exifdatum& d : metadata.data->exif)
        if (d.groupName() == "Photo" || d.groupName() == "GPSInfo")
            return true;
    return false;
}

// The EXIF orientation (1 to 8) that `metadata` gives, 1 where it gives none that is valid.
int exifOrientation(const Metadata& metadata)
{
    if (metadata.isEmpty())
        return 1;
    const auto tag = metadata.data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag == metadata.data->exif.end() || tag->count() == 0)
        return 1;
    const long orientation = tag->toLong();
    return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
}

// `image` (stored as the file has it) turned upright by EXIF `orientation`, as Qt turns the
// formats whose reader knows it: mirrored and flipped first, then turned a quarter clockwise.
QImage upright(const QImage& image, int orientation)
{
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    QImage out = mirror || flip ? image.mirrored(mirror, flip) : image;
    if (orientation >= 5 && orientation <= 7)
        out = out.transformed(QTransform().rotate(90));
    else if (orientation == 8)
        out = out.transformed(QTransform().rotate(270));
    return out;
}

// Encodes `rgb` with `alpha` in `format` through Qt's writer into `encoded`; returns why not.
std::optional<QString> encodeByQt(const QImage& rgb, const QImage& alpha, const QByteArray& format,
                                  const Metadata& metadata, QByteArray& encoded)
{
    try {
        QuietMessages messages;
        QuietStandardError quiet;
        QuietTiff quietTiff;
        QImage pixels = !alpha.isNull() && keepsAlpha(format)
                            ? withAlpha(rgb, alpha)
                            : (rgb.format() == QImage::Format_RGB32
                                   ? rgb
                                   : rgb.convertToFormat(QImage::Format_RGB32));
        if (pixels.isNull())
            return (QStringLiteral("not enough memory to save it"));
        // A profile Qt cannot parse (it knows matrix-and-curves ones) is left out here.
        if (profileByEncoder(format) && !metadata.isEmpty() && !metadata.data->icc.isEmpty())
            pixels.setColorSpace(QColorSpace::fromIccProfile(metadata.data->icc));
        // Encoded in memory first, so that libexiv2 adds the metadata before a byte reaches
        // the disk, and so that a write error is the system's own (errno), not the encoder's.
        // A quarter of the pixels' bytes is room for most pictures without growing the buffer.
        encoded.reserve(qsizetype(pixels.sizeInBytes() / 4));
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (format == "jpeg")
            writer.setQuality(95);
        // Lossless (Qt's WebP writer takes 100 for it): lossy, every pixel the brush never
        // touched would move, a lossless picture's too.
        else if (format == "webp")
            writer.setQuality(100);
        if (!writer.write(pixels))
            return (messages.mentions("memory")
                                        ? QStringLiteral("not enough memory to save it")
                                        : writer.errorString());
    } catch (const std::bad_alloc&) {
        return (QStringLiteral("not enough memory to save it"));
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> readPicture(const QString& path, OpenedPicture& out)
{
    OpenedPicture read;
    bool turnedByQt = false;
    try {
        if (auto failure = readPixels(path, read, turnedByQt))
            return failure;
    } catch (const std::bad_alloc&) {
        return cannotOpen(path, QStringLiteral("not enough memory to read it"));
    }
    if (read.fileBytes.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            read.identity = identityOfDescriptor(file.handle());
            read.fileBytes = file.readAll();
        }
    }
    read.metadata = readMetadata(path, read.fileBytes, read.format);
    // Saving sets the orientation to upright, so pixels Qt left as stored are turned here.
    if (const int orientation = exifOrientation(read.metadata); !turnedByQt && orientation != 1) {
        const bool hasAlpha = !read.alpha.isNull();
        read.rgb = upright(read.rgb, orientation);
        if (hasAlpha)
            read.alpha = upright(read.alpha, orientation);
        if (read.rgb.isNull() || read.alpha.isNull() == hasAlpha)
            return cannotOpen(path, QStringLiteral("not enough memory to read it"));
    }
    out = std::move(read);
    return std::nullopt;
}

bool canWrite(const QByteArray& format)
{
    // Qt's writer for "cur" writes an icon, with no hot spot: not a cursor.
    return !format.isEmpty() && format != "cur" &&
           QImageWriter::supportedImageFormats().contains(format);
}

namespace {

// Qt's name of the format the suffix of `path` names, whether Qt has it or not.
QByteArray suffixFormat(const QString& path)
{
    // A blank typed after the suffix ("x.jpg ") still means that type.
    QByteArray suffix = QFileInfo(path).suffix().trimmed().toLower().toLatin1();
    // JFIF is the file format of the JPEGs cameras and browsers write.
    if (suffix == "jpg" || suffix == "jpe" || suffix == "jfif")
        suffix = "jpeg";
    else if (suffix == "tif")
        suffix = "tiff";
    return suffix;
}

}  // namespace

QByteArray formatForSaveName(const QString& path)
{
    const QByteArray suffix = suffixFormat(path);
    return canWrite(suffix) ? suffix : QByteArray("png");
}

std::optional<QString> unwritableType(const QString& path)
{
    const QFileInfo file(path);
    const QByteArray suffix = suffixFormat(path);
    if (suffix.isEmpty() || canWrite(suffix))
        return std::nullopt;
    // A picture type by the desktop's list of types, or one Qt reads but cannot write.
    bool picture = QImageReader::supportedImageFormats().contains(suffix);
    for (const QMimeType& type : QMimeDatabase().mimeTypesForFileName(file.fileName()))
        picture = picture || type.name().startsWith(QLatin1String("image/"));
    if (!picture)
        return std::nullopt;
    QStringList writable;
    for (const char* format : {"png", "jpeg", "bmp", "tiff", "webp"})
        if (canWrite(format))
            writable << (qstrcmp(format, "webp") == 0 ? QStringLiteral("WebP")
                                                      : QString::fromLatin1(format).toUpper());
    const QString last = writable.takeLast();
    const QString choice = writable.isEmpty() ? last : writable.join(QStringLiteral(", ")) +
                                                           QStringLiteral(" or ") + last;
    return QStringLiteral("%1 pictures cannot be written; save as %2")
        .arg(file.suffix().trimmed().toUpper(), choice);
}

std::optional<QString> refusedSaveName(const QString& path)
{
    if (const std::optional<QString> reason = unwritableType(path))
        return cannotSave(path, *reason);
    return std::nullopt;
}

std::optional<QString> writePicture(const QString& path, const QImage& rgb, const QImage& alpha,
                                    const QByteArray& format, const Metadata& metadata)
{
    if (rgb.isNull())
        return cannotSave(path, QStringLiteral("there is no picture to save"));
    if (!canWrite(format))
        return cannotSave(path, QStringLiteral("pictures cannot be written as \"%1\"")
                                    .arg(QString::fromLatin1(format)));
    if (!alpha.isNull() && (alpha.size() != rgb.size() || alpha.format() != QImage::Format_Alpha8))
        return cannotSave(path, QStringLiteral("the alpha channel does not fit the picture"));

    // Renaming over a folder, a device or a pipe would replace it, not write into it.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return cannotSave(path, QStringLiteral("not a regular file"));

    QByteArray encoded;
    // Whether `encoded` holds all the original's metadata already, as it was.
    bool complete = false;
    if (format == "png" || format == "webp" || format == "tiff") {
        // The original's own chunks are copied where it is of the same format.
        const bool sameFormat = metadata.data && metadata.data->originalFormat == format;
        const QByteArray original = sameFormat ? metadata.data->original : QByteArray();
        const QByteArray profile = metadata.isEmpty() ? QByteArray() : metadata.data->icc;
        const QImage pixels = rgb.format() == QImage::Format_RGB32
                                  ? rgb
                                  : rgb.convertToFormat(QImage::Format_RGB32);
        if (pixels.isNull())
            return cannotSave(path, QStringLiteral("not enough memory to save it"));
        bool pagesKept = true;
        if (const auto failure =
                format == "png"    ? encodePng(pixels, alpha, original, profile, encoded)
                : format == "webp" ? encodeWebp(pixels, alpha, original, profile, encoded)
                                   : encodeTiff(pixels, alpha, original, profile, encoded, pagesKept))
            return cannotSave(path, *failure);
        // A TIFF's EXIF directory is not among the tags libtiff copies.
        complete = sameFormat && !(format == "tiff" && hasExifDirectory(metadata));
    } else if (const auto failure = encodeByQt(rgb, alpha, format, metadata, encoded)) {
        return cannotSave(path, *failure);
    }
    const auto failure = !complete && !metadata.isEmpty() && keepsMetadata(format)
                             ? writeWithMetadata(path, encoded, format, rgb.size(), metadata)
                             : writeAtomically(path, encoded.constData(), encoded.size());
    if (failure)
        return cannotSave(path, *failure);
    return std::nullopt;
}

}  // namespace picture
