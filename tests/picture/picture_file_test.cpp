// Pictures of the user's own: every way a file cannot be read gives one line and leaves the
// picture open as it was; the alpha channel, 16-bit input, the EXIF orientation and the
// metadata survive a round trip; a failed save leaves the old file byte for byte.

#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using picturetest::appendChunk;
using picturetest::encode;
using picturetest::metadataOf;
using picturetest::pngHeaderOnly;
using picturetest::readFile;
using picturetest::readUnderAddressLimit;
using picturetest::statusKb;
using picturetest::withMetadata;
using picturetest::writeFile;

// A GIF of two 2 × 1 frames: red red, then blue blue, each a 2-colour LZW stream written out
// by hand (clear, two pixels, end, three bits a code).
QByteArray twoFrameGif()
{
    QByteArray gif("GIF89a\x02\x00\x01\x00\x80\x00\x00"
                   "\xff\x00\x00\x00\x00\xff", 19);
    const char frameHead[] = "\x21\xf9\x04\x00\x0a\x00\x00\x00"
                             "\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02";
    gif.append(frameHead, sizeof frameHead - 1).append("\x02\x04\x0a\x00", 4);
    gif.append(frameHead, sizeof frameHead - 1).append("\x02\x4c\x0a\x00", 4);
    gif.append(';');
    return gif;
}

// Writes an interlaced 16-bit RGBA PNG of `width` × `height`, every pixel half-transparent
// mid grey; returns false if libpng fails.
bool writeInterlacedRgba16(const QString& path, int width, int height)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(std::size_t(width) * 8, 0x80);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Peak resident memory since the last reset, in kB (Linux keeps it in /proc/self/status).
long peakResidentKb() { return statusKb("VmHWM:"); }

long residentKb() { return statusKb("VmRSS:"); }

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Reads `file` into `out` (its error, if any, into `error`) and gives how far the peak resident
// memory rose above what was resident just before, in kB. The peak must have been reset
// (resetPeakResident) first.
long peakGrowthKbReading(const QString& file, picture::OpenedPicture& out,
                         std::optional<QString>& error)
{
    const long before = residentKb();
    error = picture::readPicture(file, out);
    return peakResidentKb() - before;
}

// The colour of an image pixel without its alpha, whatever the image's format.
QRgb colourAt(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class PictureFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A picture that a failed read must leave as it was.
    static picture::OpenedPicture sentinel()
    {
        picture::OpenedPicture p;
        p.rgb = QImage(3, 2, QImage::Format_RGB32);
        p.rgb.fill(0xff123456);
        p.format = "sentinel";
        return p;
    }

    QTemporaryDir m_dir;
};

struct ReadError {
    const char* name;
    const char* file;
    std::function<void(const QString& path)> make;  // nullptr: leave the file missing
    const char* reason;
};

TEST_F(PictureFile, EachUnreadableFileGivesOneLineAndLeavesThePictureAsItWas)
{
    const QByteArray png = encode(QImage(40, 30, QImage::Format_RGB32), "png");
    QImage stripes(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, qRgb(x * 7 ^ y * 13, x * y, y * 5));
    const QByteArray jpeg = encode(stripes, "jpeg", 90);
    const QByteArray tiff = encode(stripes, "tiff");
    const ReadError cases[] = {
        {"empty", "empty.png", [](const QString& p) { writeFile(p, {}); }, "the file is empty"},
        {"missing", "missing.png", nullptr, "No such file or directory"},
        {"folder", "folder.png", [](const QString& p) { QDir().mkdir(p); }, "not a regular file"},
        {"named pipe", "pipe.png",
         [](const QString& p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "not a regular file"},
        {"too wide", "wide.png",
         [](const QString& p) { writeFile(p, pngHeaderOnly(16385, 1, true)); },
         "too large: 16385 × 1 pixels, the limit is 16384 pixels a side"},
        {"too tall", "tall.png",
         [](const QString& p) { writeFile(p, pngHeaderOnly(1, 20000, true)); },
         "too large: 1 × 20000 pixels, the limit is 16384 pixels a side"},
        // Was refused only by the fuzzer's memory limit: MNG gives no size before decoding, and
        // this one claims 8 × 67,120,643 pixels.
        {"too large, no size in the header", "tall.mng",
         [](const QString& p) {
             writeFile(p, QByteArray::fromHex("8a4d4e470d0a1a0a0000000d494844520000000804002e03"
                                              "1000000000c10f2d59000000ffffffffff000000620900ff")
                              + QByteArray(50, '\xff'));
         },
         "too large: more than 16384 pixels a side"},
        {"cut short", "short.png", [&png](const QString& p) { writeFile(p, png.left(png.size() / 2)); },
         "the file is damaged or cut short"},
        // Was read whole, its missing rows grey, with no word of what was missing.
        {"JPEG cut short", "short.jpg",
         [&jpeg](const QString& p) { writeFile(p, jpeg.left(jpeg.size() * 6 / 10)); },
         "the file is damaged or cut short"},
        {"JPEG cut just before its end", "end.jpg",
         [&jpeg](const QString& p) { writeFile(p, jpeg.left(jpeg.size() - 10)); },
         "the file is damaged or cut short"},
        // libtiff printed two lines of its own before the line.
        {"TIFF cut short", "short.tif",
         [&tiff](const QString& p) { writeFile(p, tiff.left(tiff.size() / 2)); },
         "the file is damaged or cut short"},
        {"not a picture", "notes.png",
         [](const QString& p) { writeFile(p, "shopping: eggs, flour, milk\n"); },
         "not a picture format that can be read"},
    };
    // libpng printed "libpng error: Read Error" of its own before the line.
    const QString errors = path("stderr.txt");
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    const int errorFile = open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(errorFile, 0);
    dup2(errorFile, STDERR_FILENO);
    close(errorFile);
    for (const ReadError& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.file));
        if (c.make)
            c.make(file);
        picture::OpenedPicture out = sentinel();
        const auto error = picture::readPicture(file, out);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->toStdString(),
                  QStringLiteral("cannot open \"%1\": %2").arg(file, QString::fromUtf8(c.reason))
                      .toStdString());
        EXPECT_FALSE(error->contains(QLatin1Char('\n')));
        EXPECT_EQ(out.format, "sentinel");
        EXPECT_EQ(out.rgb.size(), QSize(3, 2));
        EXPECT_EQ(out.rgb.pixel(0, 0), 0xff123456u);
    }
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    EXPECT_EQ(readFile(errors).toStdString(), "");
}

TEST_F(PictureFile, EveryWritableFormatRoundTrips)
{
    QImage rgb(24, 16, QImage::Format_RGB32);
    QImage alpha(24, 16, QImage::Format_Alpha8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            rgb.setPixel(x, y, x < 12 ? qRgb(200, 40, 20) : qRgb(20, 60, 200));
            alpha.scanLine(y)[x] = uchar(x < 12 ? 255 : 100);
        }
    // TIFF is written with premultiplied alpha, so colour under alpha 100 moves by rounding.
    // A WebP is written lossless: written lossy, as it was, every pixel the brush never
    // touched moved when a lossless one was saved over.
    const struct {
        const char* format;
        bool keepsAlpha;
        int tolerance;  // in levels of 255, on any channel
    } cases[] = {{"png", true, 0},   {"bmp", false, 0}, {"tiff", true, 2},
                 {"webp", true, 0}, {"jpeg", false, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString file = path(QStringLiteral("round.%1").arg(QLatin1String(c.format)));
        ASSERT_EQ(picture::formatForSaveName(file), c.format);
        const auto error = picture::writePicture(file, rgb, alpha, c.format, {});
        ASSERT_FALSE(error.has_value()) << error->toStdString();
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        EXPECT_EQ(read.format, c.format);
        ASSERT_EQ(read.rgb.size(), rgb.size());
        for (const QPoint p : {QPoint(4, 8), QPoint(20, 8), QPoint(0, 0), QPoint(23, 15)})
            EXPECT_TRUE(near(colourAt(read.rgb, p.x(), p.y()), colourAt(rgb, p.x(), p.y()),
                             c.tolerance))
                << p.x() << "," << p.y() << ": " << std::hex << read.rgb.pixel(p);
        ASSERT_EQ(read.alpha.isNull(), !c.keepsAlpha);
        if (c.keepsAlpha) {
            EXPECT_EQ(read.alpha, alpha);
        }
    }
}

// Guards against decoding (or allocating for) the picture before its header's size is checked:
// this 1,000,000 × 268 interlaced 16-bit RGBA picture needs 2 GB once decoded.
TEST_F(PictureFile, WideInterlacedDeepPictureIsRefusedFromItsHeaderInLittleMemory)
{
    const QString file = path("wide.png");
    writeFile(file, pngHeaderOnly(1000000, 268, true));
    if (!resetPeakResident())
        GTEST_SKIP() << "cannot reset the peak resident memory here";
    picture::OpenedPicture out = sentinel();
    std::optional<QString> error;
    const long grown = peakGrowthKbReading(file, out, error);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->endsWith(QStringLiteral("too large: 1000000 × 268 pixels, the limit is "
                                               "16384 pixels a side")))
        << error->toStdString();
    EXPECT_LT(grown, 16 * 1024) << "kB beyond the resident memory before the read";
}

// The same shape at the limit's width is read, in memory bounded by the decoded picture (35 MB
// as 16-bit RGBA), not by the file's interlacing.
TEST_F(PictureFile, InterlacedDeepPictureAtTheSideLimitIsReadInBoundedMemory)
{
    const QString file = path("limit.png");
    ASSERT_TRUE(writeInterlacedRgba16(file, picture::MaxPictureSide, 268));
    if (!resetPeakResident())
        GTEST_SKIP() << "cannot reset the peak resident memory here";
    picture::OpenedPicture out;
    std::optional<QString> error;
    const long grown = peakGrowthKbReading(file, out, error);
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    EXPECT_EQ(out.rgb.size(), QSize(picture::MaxPictureSide, 268));
    EXPECT_TRUE(out.deepChannels);
    ASSERT_FALSE(out.alpha.isNull());
    EXPECT_EQ(out.alpha.constScanLine(100)[100], 0x80);
    EXPECT_LT(grown, 160 * 1024) << "kB beyond the resident memory before the read";
}

// A 16-bit RGBA PNG (interlaced, the hardest case) opens in little more than the picture's own
// planes (4 bytes a pixel and the alpha plane): it used to be decoded whole at 16 bits and
// converted twice.
TEST_F(PictureFile, DeepPngOpensInLittleMoreThanThePicturesOwnSize)
{
    constexpr int side = 4096;
    const QString file = path("deep.png");
    ASSERT_TRUE(writeInterlacedRgba16(file, side, side));
    if (!resetPeakResident())
        GTEST_SKIP() << "cannot reset the peak resident memory here";
    picture::OpenedPicture out;
    std::optional<QString> error;
    const long grown = peakGrowthKbReading(file, out, error);
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    EXPECT_TRUE(out.deepChannels);
    ASSERT_FALSE(out.alpha.isNull());
    EXPECT_EQ(out.alpha.constScanLine(side - 1)[side - 1], 0x80);
    EXPECT_EQ(colourAt(out.rgb, 7, 9), qRgb(0x80, 0x80, 0x80) & 0xffffff);
    const long pictureKb = long(side) * side * 5 / 1024;
    EXPECT_LT(grown, pictureKb * 5 / 4 + QFileInfo(file).size() / 1024)
        << "kB beyond the resident memory before the read, for a picture of " << pictureKb << " kB";
}

// A grey PNG at the side limit: 268 MB decoded, 1 GB once RGB32, 1.2 MB as a file.
[[maybe_unused]] QByteArray greyPngAtTheLimit()
{
    constexpr int side = picture::MaxPictureSide;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    for (quint32 v : {quint32(side), quint32(side)})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", ihdr);
    z_stream z{};
    deflateInit(&z, 1);
    const QByteArray row(side + 1, '\0');  // filter byte, then black
    QByteArray packed;
    char out[1 << 16];
    for (int y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = y < side ? uInt(row.size()) : 0;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
            packed.append(out, int(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

[[maybe_unused]] long virtualSizeKb() { return statusKb("VmSize:"); }

// Guards against an abort (std::bad_alloc, or a null picture used) when memory runs out part
// way: the decode fits, the conversion to RGB32 does not.
TEST_F(PictureFile, RunningOutOfMemoryGivesOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than a limit leaves";
#else
    const QString file = path("grey.png");
    writeFile(file, greyPngAtTheLimit());
    const long limitKb = virtualSizeKb() + 600 * 1024;
    QByteArray said;
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(readUnderAddressLimit(file, limitKb, true, said, status));
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    // Refused from its header, or failing part way: one line either way.
    EXPECT_TRUE(said.startsWith(QStringLiteral("cannot open \"%1\": not enough memory to read it")
                                    .arg(file).toUtf8()))
        << said.toStdString();
    EXPECT_FALSE(said.contains('\n'));
#endif
}

TEST_F(PictureFile, AlphaIsKeptStraightThroughARoundTrip)
{
    QImage source(4, 1, QImage::Format_ARGB32);
    // A transparent pixel keeps its colour; partly transparent ones are not premultiplied.
    const QRgb pixels[] = {qRgba(200, 10, 30, 0), qRgba(200, 10, 30, 1), qRgba(12, 250, 99, 128),
                           qRgba(1, 2, 3, 255)};
    for (int x = 0; x < 4; ++x)
        source.setPixel(x, 0, pixels[x]);
    const QString file = path("alpha.png");
    writeFile(file, encode(source, "png"));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as made" : "as saved");
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        EXPECT_EQ(read.format, "png");
        EXPECT_EQ(read.rgb.format(), QImage::Format_RGB32);
        ASSERT_EQ(read.alpha.format(), QImage::Format_Alpha8);
        ASSERT_EQ(read.alpha.size(), read.rgb.size());
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(read.rgb.pixel(x, 0), pixels[x] | 0xff000000u) << "pixel " << x;
            EXPECT_EQ(read.alpha.constScanLine(0)[x], qAlpha(pixels[x])) << "pixel " << x;
        }
        ASSERT_FALSE(picture::writePicture(file, read.rgb, read.alpha, "png", read.metadata));
    }
}

TEST_F(PictureFile, PictureWithoutAlphaHasNoAlphaPlane)
{
    QImage source(5, 5, QImage::Format_RGB32);
    source.fill(qRgb(9, 8, 7));
    const QString file = path("opaque.bmp");
    writeFile(file, encode(source, "bmp"));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    EXPECT_EQ(read.format, "bmp");
    EXPECT_TRUE(read.alpha.isNull());
    EXPECT_FALSE(read.deepChannels);
    EXPECT_EQ(read.rgb.pixel(2, 2), qRgb(9, 8, 7));
}

TEST_F(PictureFile, SixteenBitInputIsMarkedDeepAndGivesEightBitRgb)
{
    struct Case {
        const char* name;
        QImage::Format format;
        bool alpha;
    } cases[] = {{"RGBA", QImage::Format_RGBA64, true},
                 {"RGB", QImage::Format_RGBX64, false},
                 {"grey", QImage::Format_Grayscale16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage source(3, 3, c.format);
        source.fill(QColor::fromRgba64(0x4040, 0x4040, 0x4040, c.alpha ? 0x8080 : 0xffff));
        const QString file = path(QStringLiteral("deep-%1.png").arg(QLatin1String(c.name)));
        writeFile(file, encode(source, "png"));
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        EXPECT_TRUE(read.deepChannels);
        EXPECT_EQ(read.rgb.format(), QImage::Format_RGB32);
        EXPECT_EQ(read.rgb.pixel(1, 1), qRgb(0x40, 0x40, 0x40));
        EXPECT_EQ(read.alpha.isNull(), !c.alpha);
        if (c.alpha) {
            EXPECT_EQ(read.alpha.constScanLine(1)[1], 0x80);
        }
    }
    picture::OpenedPicture shallow;
    QImage eightBit(2, 2, QImage::Format_RGB32);
    eightBit.fill(Qt::gray);
    writeFile(path("shallow.png"), encode(eightBit, "png"));
    ASSERT_FALSE(picture::readPicture(path("shallow.png"), shallow).has_value());
    EXPECT_FALSE(shallow.deepChannels);
}

// Trailing bytes after a complete picture are harmless, as every viewer treats them.
TEST_F(PictureFile, BytesAfterTheLastChunkOrTrailerAreAccepted)
{
    QImage source(6, 4, QImage::Format_RGB32);
    source.fill(qRgb(0, 128, 255));
    const QByteArray junk("-- bytes a camera or a messenger appended --\n");
    writeFile(path("trailing.png"), encode(source, "png") + junk);
    writeFile(path("trailing.gif"), twoFrameGif() + junk);

    picture::OpenedPicture png;
    ASSERT_FALSE(picture::readPicture(path("trailing.png"), png).has_value());
    EXPECT_EQ(png.rgb.pixel(5, 3), qRgb(0, 128, 255));
    picture::OpenedPicture gif;
    const auto error = picture::readPicture(path("trailing.gif"), gif);
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    EXPECT_EQ(gif.format, "gif");
    EXPECT_EQ(gif.rgb.size(), QSize(2, 1));
}

// Qt's reader gives the first frame of a GIF cut short anywhere after it, without a word.
TEST_F(PictureFile, GifCutShortAfterItsFirstFrameIsRefused)
{
    const QByteArray whole = twoFrameGif();
    for (const int cut : {1, 3, 8}) {
        const QString name = path(QStringLiteral("cut-%1.gif").arg(cut));
        writeFile(name, whole.left(whole.size() - cut));
        picture::OpenedPicture gif;
        const auto error = picture::readPicture(name, gif);
        ASSERT_TRUE(error.has_value()) << "cut by " << cut;
        EXPECT_TRUE(error->contains(QStringLiteral("cut short"))) << error->toStdString();
        EXPECT_TRUE(gif.rgb.isNull());
    }
}

TEST_F(PictureFile, AnimationGivesItsFirstFrame)
{
    writeFile(path("two.gif"), twoFrameGif());
    picture::OpenedPicture gif;
    ASSERT_FALSE(picture::readPicture(path("two.gif"), gif).has_value());
    EXPECT_EQ(gif.rgb.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(gif.rgb.pixel(1, 0), qRgb(255, 0, 0));
}

// A picture whose left half is red and right half blue, as a JPEG with the given metadata.
QByteArray jpegWith(const std::function<void(Exiv2::Image&)>& tag)
{
    QImage source(32, 16, QImage::Format_RGB32);
    source.fill(qRgb(220, 0, 0));
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            source.setPixel(x, y, qRgb(0, 0, 220));
    return withMetadata(encode(source, "jpeg", 100), tag);
}

TEST_F(PictureFile, ExifOrientationIsAppliedOnReadAndResetOnSave)
{
    const QString file = path("rotated.jpg");
    writeFile(file, jpegWith([](Exiv2::Image& image) {
                  image.exifData()["Exif.Image.Orientation"] = uint16_t(6);  // turn 90° clockwise
                  image.exifData()["Exif.Photo.PixelXDimension"] = uint32_t(32);
                  image.exifData()["Exif.Photo.PixelYDimension"] = uint32_t(16);
              }));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    ASSERT_EQ(read.rgb.size(), QSize(16, 32));
    EXPECT_TRUE(near(colourAt(read.rgb, 8, 4), qRgb(220, 0, 0), 24));
    EXPECT_TRUE(near(colourAt(read.rgb, 8, 27), qRgb(0, 0, 220), 24));

    for (const char* format : {"jpeg", "png"}) {
        SCOPED_TRACE(format);
        const QString saved = path(QStringLiteral("upright.%1").arg(QLatin1String(format)));
        ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, format, read.metadata));
        const auto meta = metadataOf(saved);
        EXPECT_EQ(meta->exifData()["Exif.Image.Orientation"].toLong(), 1);
        EXPECT_EQ(meta->exifData()["Exif.Photo.PixelXDimension"].toLong(), 16);
        EXPECT_EQ(meta->exifData()["Exif.Photo.PixelYDimension"].toLong(), 32);
        picture::OpenedPicture again;
        ASSERT_FALSE(picture::readPicture(saved, again).has_value());
        ASSERT_EQ(again.rgb.size(), QSize(16, 32));
        EXPECT_TRUE(near(colourAt(again.rgb, 8, 4), qRgb(220, 0, 0), 24));
    }
}

// Qt turns a JPEG or a TIFF by its orientation, not a PNG or a WebP: those were opened
// lying on their side and saved so, their orientation set to upright.
TEST_F(PictureFile, EveryExifOrientationIsAppliedInEveryFormatThatCarriesIt)
{
    QImage stored(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            stored.setPixel(x, y, qRgb(40 + 80 * x, 60 + 120 * y, 200));
    const int w = stored.width(), h = stored.height();
    // Where each shown pixel is stored, for each orientation.
    const std::function<QPoint(int, int)> storedAt[] = {
        [](int x, int y) { return QPoint(x, y); },
        [=](int x, int y) { return QPoint(w - 1 - x, y); },
        [=](int x, int y) { return QPoint(w - 1 - x, h - 1 - y); },
        [=](int x, int y) { return QPoint(x, h - 1 - y); },
        [](int x, int y) { return QPoint(y, x); },
        [=](int x, int y) { return QPoint(y, h - 1 - x); },
        [=](int x, int y) { return QPoint(w - 1 - y, h - 1 - x); },
        [=](int x, int y) { return QPoint(w - 1 - y, x); },
    };
    for (const char* format : {"png", "webp", "tiff"}) {
        const QByteArray plain = encode(stored, format, 100);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(format) + ", orientation " + std::to_string(orientation));
            auto image = Exiv2::ImageFactory::open(
                reinterpret_cast<const Exiv2::byte*>(plain.constData()), long(plain.size()));
            image->readMetadata();
            image->exifData()["Exif.Image.Orientation"] = uint16_t(orientation);
            image->writeMetadata();
            Exiv2::BasicIo& io = image->io();
            io.open();
            QByteArray tagged(int(io.size()), '\0');
            io.read(reinterpret_cast<Exiv2::byte*>(tagged.data()), long(tagged.size()));
            io.close();
            const QString file = path(QStringLiteral("turned.%1").arg(QLatin1String(format)));
            writeFile(file, tagged);

            picture::OpenedPicture read;
            ASSERT_FALSE(picture::readPicture(file, read).has_value());
            const QSize shown = orientation >= 5 ? QSize(h, w) : QSize(w, h);
            ASSERT_EQ(read.rgb.size(), shown);
            const auto upright = [&](const QImage& picture) {
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x) {
                        const QPoint from = storedAt[orientation - 1](x, y);
                        if (colourAt(picture, x, y) != colourAt(stored, from.x(), from.y()))
                            return false;
                    }
                return true;
            };
            EXPECT_TRUE(upright(read.rgb));

            const QString saved = path(QStringLiteral("saved.%1").arg(QLatin1String(format)));
            ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, format, read.metadata));
            EXPECT_EQ(metadataOf(saved)->exifData()["Exif.Image.Orientation"].toLong(), 1);
            picture::OpenedPicture again;
            ASSERT_FALSE(picture::readPicture(saved, again).has_value());
            ASSERT_EQ(again.rgb.size(), shown);
            EXPECT_TRUE(upright(again.rgb));
        }
    }
}

TEST_F(PictureFile, ExifXmpIptcAndIccSurviveJpegAndPngRoundTrips)
{
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    ASSERT_FALSE(icc.isEmpty());
    const QString file = path("photo.jpg");
    writeFile(file, jpegWith([&icc](Exiv2::Image& image) {
                  image.exifData()["Exif.Image.Artist"] = "Ada Halvoreng";
                  image.exifData()["Exif.Photo.UserComment"] = "charset=Ascii by the fjord";
                  image.xmpData()["Xmp.dc.title"] = "lang=x-default Fjord at dawn";
                  image.iptcData()["Iptc.Application2.Caption"] = "Fjord, early";
                  Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()),
                                         long(icc.size()));
                  image.setIccProfile(profile);
              }));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    EXPECT_FALSE(read.metadata.isEmpty());

    // JPEG to each format libexiv2 writes, and that PNG to PNG again. WebP has no place for
    // IPTC.
    const struct {
        const char* from;
        const char* to;
        const char* format;
        bool iptc = true;
    } trips[] = {{"photo.jpg", "copy.jpg", "jpeg"},
                 {"photo.jpg", "copy.png", "png"},
                 {"copy.png", "again.png", "png"},
                 {"photo.jpg", "copy.tif", "tiff"},
                 {"photo.jpg", "copy.webp", "webp", false}};
    for (const auto& trip : trips) {
        SCOPED_TRACE(trip.to);
        picture::OpenedPicture from;
        ASSERT_FALSE(picture::readPicture(path(QLatin1String(trip.from)), from).has_value());
        const QString saved = path(QLatin1String(trip.to));
        const auto error = picture::writePicture(saved, from.rgb, from.alpha, trip.format,
                                                 from.metadata);
        ASSERT_FALSE(error.has_value()) << error->toStdString();
        const auto meta = metadataOf(saved);
        EXPECT_EQ(meta->exifData()["Exif.Image.Artist"].toString(), "Ada Halvoreng");
        EXPECT_EQ(meta->exifData()["Exif.Photo.UserComment"].toString(),
                  "charset=Ascii by the fjord");
        EXPECT_EQ(meta->xmpData()["Xmp.dc.title"].toString(), "lang=\"x-default\" Fjord at dawn");
        if (trip.iptc) {
            EXPECT_EQ(meta->iptcData()["Iptc.Application2.Caption"].toString(), "Fjord, early");
        }
        ASSERT_TRUE(meta->iccProfileDefined());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(meta->iccProfile()->pData_),
                             int(meta->iccProfile()->size_)),
                  icc);
        if (trip.format == QByteArray("webp")) {
            // libexiv2 0.27 wrote the profile as a second VP8X chunk.
            const QByteArray bytes = readFile(saved);
            EXPECT_EQ(bytes.count("VP8X"), 1);
            EXPECT_EQ(bytes.count("ICCP"), 1);
        }
    }
}

TEST_F(PictureFile, FormatsWithoutMetadataWritePixelsOnly)
{
    const QString file = path("photo.jpg");
    writeFile(file, jpegWith([](Exiv2::Image& image) {
                  image.exifData()["Exif.Image.Artist"] = "Ada Halvoreng";
              }));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    const auto error = picture::writePicture(path("copy.bmp"), read.rgb, read.alpha, "bmp",
                                             read.metadata);
    ASSERT_FALSE(error.has_value()) << error->toStdString();
    picture::OpenedPicture bmp;
    ASSERT_FALSE(picture::readPicture(path("copy.bmp"), bmp).has_value());
    EXPECT_EQ(bmp.rgb, read.rgb);
}

TEST(PictureFormats, SaveNameGivesTheFormat)
{
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"a.png", "png"},   {"a.JPG", "jpeg"}, {"a.jpeg", "jpeg"}, {"a.tif", "tiff"},
                 {"a.bmp", "bmp"},   {"a.webp", "webp"}, {"a", "png"},      {"a.unknown", "png"},
                 {"a.gif", "png"},   {"dir.jpg/a", "png"}, {"a.jpe", "jpeg"}, {"a.JFIF", "jpeg"},
                 {"a.jpg ", "jpeg"}, {"a.tif\t", "tiff"}, {"a.cur", "png"}};
    for (const auto& c : cases)
        EXPECT_EQ(picture::formatForSaveName(QLatin1String(c.name)), c.format) << c.name;
    EXPECT_TRUE(picture::canWrite("jpeg"));
    EXPECT_FALSE(picture::canWrite("gif"));
    EXPECT_FALSE(picture::canWrite("cur"));  // Qt writes an icon's bytes under it
    EXPECT_FALSE(picture::canWrite(""));
    // An icon was written squeezed to one size of at most 256 pixels a side.
    EXPECT_FALSE(picture::canWrite("ico"));
    EXPECT_FALSE(picture::canWrite("icns"));
    // The file dialog offers the types that can be written, and only those.
    const QStringList offered = picture::writablePatterns().split(QLatin1Char(' '));
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.jfif", "*.bmp", "*.tif", "*.tiff"})
        EXPECT_TRUE(offered.contains(QLatin1String(pattern))) << pattern;
    for (const char* pattern : {"*.gif", "*.ico", "*.cur", "*.icns"})
        EXPECT_FALSE(offered.contains(QLatin1String(pattern))) << pattern;
}

// A name whose suffix names a picture type that cannot be written is refused, not written as
// PNG under that name; a name that names no picture type is not.
TEST(PictureFormats, SaveNamesOfTypesThatCannotBeWrittenAreRefused)
{
    const struct {
        const char* name;
        bool refused;
    } cases[] = {{"a.gif", true},  {"a.GIF", true},     {"a.svg", true},   {"a.png", false},
                 {"a.JPG", false}, {"a.tif", false},    {"a", false},      {"a.unknown", false},
                 {"a.txt", false}, {"dir.gif/a", false}, {"a.gif ", true},
                 {"a.cur", true},  {"a.ICO", true},     {"a.icns", true},  {"a.png ", false},
                 {"a.jfif", false}, {"a.ppm", false}};
    for (const auto& c : cases) {
        const std::optional<QString> refused = picture::refusedSaveName(QLatin1String(c.name));
        EXPECT_EQ(refused.has_value(), c.refused) << c.name;
        if (refused) {
            EXPECT_TRUE(refused->contains(QLatin1String(c.name)) &&
                        refused->contains(QStringLiteral("cannot be written; save as PNG, JPEG")))
                << refused->toStdString();
        }
    }
}

// A read-only folder or a full disk needs root to set up as root; elsewhere a folder without
// write permission does.
class FailedSave : public PictureFile {
protected:
    void TearDown() override
    {
        if (!m_mount.isEmpty())
            umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }
    // A tmpfs of `kilobytes` at a new folder, or an empty string where mounting is not allowed.
    QString mountTmpfs(int kilobytes)
    {
        const QString at = path("mount");
        QDir().mkdir(at);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        if (mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options.constData())
            != 0)
            return {};
        m_mount = at;
        return at;
    }
    bool remountReadOnly()
    {
        return mount(nullptr, QFile::encodeName(m_mount).constData(), nullptr,
                     MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    QString m_mount;
};

TEST_F(FailedSave, LeavesTheOldFileByteForByteAndSaysWhy)
{
    QImage old(64, 64, QImage::Format_RGB32);
    old.fill(qRgb(1, 2, 3));
    const QByteArray oldBytes = encode(old, "png");
    // A picture that cannot be compressed much, so that it does not fit a tiny disk.
    QImage noise(256, 256, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }

    struct Case {
        const char* name;
        QString file;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"missing folder", path("no-such-folder/x.png"), "No such file or directory"},
        {"name too long", path(QString(300, QLatin1Char('n')) + QStringLiteral(".png")),
         "File name too long"},
        {"a folder", path("folder.png"), "Is a directory"},
    };
    QDir().mkdir(path("folder.png"));

    const QString full = mountTmpfs(64);
    if (!full.isEmpty()) {
        writeFile(full + QStringLiteral("/old.png"), oldBytes);
        cases.push_back({"full disk", full + QStringLiteral("/old.png"), "the disk is full"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = picture::writePicture(c.file, noise, {}, "png", {});
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->toStdString(), QStringLiteral("cannot save \"%1\": %2")
                                            .arg(c.file, QLatin1String(c.reason)).toStdString());
        if (QFileInfo(c.file).isFile()) {
            EXPECT_EQ(readFile(c.file), oldBytes);
        }
    }
    if (full.isEmpty())
        GTEST_SKIP() << "no tmpfs could be mounted: the full disk is not tried";

    // A folder that cannot be written: read-only for root too.
    ASSERT_TRUE(remountReadOnly());
    const QString file = full + QStringLiteral("/old.png");
    const auto error = picture::writePicture(file, old, {}, "png", {});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->toStdString(),
              QStringLiteral("cannot save \"%1\": Read-only file system").arg(file).toStdString());
    EXPECT_EQ(readFile(file), oldBytes);
}

TEST_F(FailedSave, FolderWithoutWritePermission)
{
    const QString folder = path("locked");
    QDir().mkdir(folder);
    QImage old(8, 8, QImage::Format_RGB32);
    old.fill(Qt::red);
    const QByteArray oldBytes = encode(old, "png");
    writeFile(folder + QStringLiteral("/old.png"), oldBytes);
    chmod(QFile::encodeName(folder).constData(), 0555);
    const auto save = [&] {
        return picture::writePicture(folder + QStringLiteral("/old.png"), old, {}, "png", {});
    };
    if (geteuid() == 0) {
        // The superuser writes into any folder: the save runs as an ordinary user, in a child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            const auto error = save();
            _exit(!error.has_value() ? 1 : error->endsWith(QStringLiteral("Permission denied")) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        chmod(QFile::encodeName(folder).constData(), 0755);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved; 2: another reason; 3: no ordinary user";
    } else {
        const auto error = save();
        chmod(QFile::encodeName(folder).constData(), 0755);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->endsWith(QStringLiteral("Permission denied"))) << error->toStdString();
    }
    EXPECT_EQ(readFile(folder + QStringLiteral("/old.png")), oldBytes);
}

}  // namespace
