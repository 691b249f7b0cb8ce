// Reading a picture once: a pipe or another file put in its place meanwhile can neither hold
// the reader nor pair one file's pixels with another's metadata; the reader counts what a file
// holds beyond its first picture, for the losses a save names; and a picture that cannot fit
// in the memory there is is refused from its header.

#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using picturetest::encode;
using picturetest::pngHeaderOnly;
using picturetest::readUnderAddressLimit;
using picturetest::statusKb;
using picturetest::withMetadata;
using picturetest::writeFile;

QImage filled(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// `png` with an EXIF orientation put in by libexiv2.
QByteArray withOrientation(const QByteArray& png, int orientation)
{
    return withMetadata(png, [orientation](Exiv2::Image& image) {
        Exiv2::ExifData exif;
        exif["Exif.Image.Orientation"] = uint16_t(orientation);
        image.setExifData(exif);
    });
}

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

class PictureReader : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray name(const QString& file) const { return QFile::encodeName(path(file)); }

    // Puts a link to `from` at "photo.png" in one step, as a program saving over it would.
    void putInPlace(const QString& from, int round) const
    {
        const QByteArray step = name(QStringLiteral("step%1").arg(round));
        if (link(name(from).constData(), step.constData()) == 0)
            rename(step.constData(), name(QStringLiteral("photo.png")).constData());
    }

    QTemporaryDir m_dir;
};

// Reads "photo.png" `rounds` times on a thread of its own while `swap` puts other files in its
// place, and on until one read has given a picture (a swapper held up by a busy machine can
// leave a pipe in place for all the rounds); returns false if the reads did not end (a reader
// held by a pipe), after setting it free.
bool readsEndWhileSwapped(const QString& file, int rounds,
                          const std::function<void(int)>& swap,
                          const std::function<void(const picture::OpenedPicture&,
                                                   const std::optional<QString>&)>& check)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (int round = 0; !stop; ++round)
            swap(round);
    });
    std::vector<std::pair<picture::OpenedPicture, std::optional<QString>>> results;
    std::thread reader([&] {
        bool pictureRead = false;
        for (int i = 0; i < rounds || !pictureRead; ++i) {
            picture::OpenedPicture read;
            const auto error = picture::readPicture(file, read);
            read.fileBytes.clear();
            pictureRead = pictureRead || !error;
            results.emplace_back(std::move(read), error);
        }
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock lock(mutex);
        inTime = ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
    stop = true;
    swapper.join();
    // A reader held by a pipe's open is let go by opening the pipe's other end.
    while (!inTime) {
        const int end = open(QFile::encodeName(file).constData(), O_RDWR | O_NONBLOCK);
        if (end >= 0)
            close(end);
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }))
            break;
    }
    reader.join();
    for (const auto& [read, error] : results)
        check(read, error);
    return inTime;
}

// Hung for ever: the name was opened four times, and a pipe put in its place between the
// check and an open held the reader there.
TEST_F(PictureReader, PipePutInThePictureNameMeanwhileDoesNotHoldTheReader)
{
    writeFile(path(QStringLiteral("red.png")), encode(filled({4, 4}, qRgb(255, 0, 0)), "png"));
    ASSERT_EQ(mkfifo(name(QStringLiteral("pipe")).constData(), 0600), 0);
    putInPlace(QStringLiteral("red.png"), -1);
    int pictures = 0;
    const bool ended = readsEndWhileSwapped(
        path(QStringLiteral("photo.png")), 2000,
        [&](int round) {
            putInPlace(round % 2 ? QStringLiteral("pipe") : QStringLiteral("red.png"), round);
        },
        [&](const picture::OpenedPicture& read, const std::optional<QString>& error) {
            if (error) {
                EXPECT_TRUE(error->endsWith(QLatin1String(": not a regular file")))
                    << error->toStdString();
            } else {
                ++pictures;
                EXPECT_EQ(read.rgb.pixel(0, 0), qRgb(255, 0, 0));
            }
        });
    EXPECT_TRUE(ended) << "a read was held by the pipe";
    EXPECT_GT(pictures, 0);
}

// Paired one file's pixels with the other's metadata: pixels, metadata and bytes were read
// through separate opens of the name.
TEST_F(PictureReader, FileReplacedMeanwhileGivesPixelsAndMetadataOfOneFile)
{
    // Red is upright (orientation 1), blue turned half round (3): the same size either way.
    const QByteArray red = withOrientation(encode(filled({6, 6}, qRgb(255, 0, 0)), "png"), 1);
    const QByteArray blue = withOrientation(encode(filled({6, 6}, qRgb(0, 0, 255)), "png"), 3);
    writeFile(path(QStringLiteral("red.png")), red);
    writeFile(path(QStringLiteral("blue.png")), blue);
    putInPlace(QStringLiteral("red.png"), -1);
    int mixed = 0;
    const bool ended = readsEndWhileSwapped(
        path(QStringLiteral("photo.png")), 2000,
        [&](int round) {
            putInPlace(round % 2 ? QStringLiteral("blue.png") : QStringLiteral("red.png"), round);
        },
        [&](const picture::OpenedPicture& read, const std::optional<QString>& error) {
            ASSERT_FALSE(error.has_value()) << error->toStdString();
            const bool isRed = read.rgb.pixel(0, 0) == qRgb(255, 0, 0);
            const int orientation = read.metadata.exifOrientation();
            if (orientation != (isRed ? 1 : 3) || read.identity.size != (isRed ? red : blue).size())
                ++mixed;
        });
    EXPECT_TRUE(ended);
    EXPECT_EQ(mixed, 0) << "reads that paired one file's pixels with the other's metadata";
}

// The later pages, frames and sizes were lost by a save with no question: the reader now says
// they are there.
TEST_F(PictureReader, CountsPagesFramesAndIconSizes)
{
    for (int page = 0; page < 3; ++page)
        writeFile(path(QStringLiteral("page%1.tif").arg(page)),
                  encode(filled({5, 4}, qRgb(page * 80, 0, 255)), "tiff"));
    const bool tiffcp = runs(QStringLiteral("tiffcp"),
                             {path(QStringLiteral("page0.tif")), path(QStringLiteral("page1.tif")),
                              path(QStringLiteral("page2.tif")), path(QStringLiteral("pages.tif"))});
    for (int frame = 0; frame < 12; ++frame)
        writeFile(path(QStringLiteral("frame%1.png").arg(frame)),
                  encode(filled({5, 4}, qRgb(0, frame * 20, 0)), "png"));
    QStringList frames{QStringLiteral("-lossless")};
    for (int frame = 0; frame < 12; ++frame)
        frames << path(QStringLiteral("frame%1.png").arg(frame));
    frames << QStringLiteral("-o") << path(QStringLiteral("moving.webp"));
    const bool img2webp = runs(QStringLiteral("img2webp"), frames);

    // An icon of 4 sizes, each a PNG, as icons have held them since Windows Vista.
    QByteArray icon("\0\0\1\0\4\0", 6);
    QByteArray images;
    const int sides[] = {16, 24, 32, 48};
    for (int side : sides) {
        const QByteArray png = encode(filled({side, side}, qRgb(side, 0, 0)), "png");
        const quint32 offset = quint32(6 + 16 * 4 + images.size());
        const char entry[16] = {char(side), char(side), 0, 0, 1, 0, 32, 0,
                                char(png.size() & 0xff), char((png.size() >> 8) & 0xff),
                                char(png.size() >> 16), 0,
                                char(offset & 0xff), char((offset >> 8) & 0xff), 0, 0};
        icon.append(entry, 16);
        images += png;
    }
    writeFile(path(QStringLiteral("sizes.ico")), icon + images);
    const QByteArray gif("GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                         "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x02\x00\x01\x00"
                         "\x00\x02\x02\x04\x0a\x00"
                         "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x02\x00\x01\x00"
                         "\x00\x02\x02\x4c\x0a\x00;",
                         19 + 2 * (19 + 4) + 1);
    writeFile(path(QStringLiteral("two.gif")), gif);
    writeFile(path(QStringLiteral("one.png")), encode(filled({3, 3}, qRgb(1, 2, 3)), "png"));

    const struct {
        const char* file;
        bool made;
        picture::FileContents contents;
    } cases[] = {{"pages.tif", tiffcp, {3, 1, 1, {}}},
                 {"moving.webp", img2webp, {1, 12, 1, {}}},
                 {"sizes.ico", true, {1, 1, 4, {}}},
                 {"two.gif", true, {1, 2, 1, {}}},
                 {"one.png", true, {1, 1, 1, {}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.made) {
            ADD_FAILURE() << "could not be made";
            continue;
        }
        picture::OpenedPicture read;
        const auto error = picture::readPicture(path(QLatin1String(c.file)), read);
        ASSERT_FALSE(error.has_value()) << error->toStdString();
        EXPECT_EQ(read.contents.pages, c.contents.pages);
        EXPECT_EQ(read.contents.frames, c.contents.frames);
        EXPECT_EQ(read.contents.sizes, c.contents.sizes);
    }
}

TEST(SavingLoses, NamesWhatTheTargetFormatCannotHold)
{
    const struct {
        const char* name;
        picture::FileContents contents;
        bool transparent;
        const char* format;
        QStringList losses;
    } cases[] = {
        // The TIFF writer copies the other pages as they were.
        {"3-page TIFF as TIFF", {3, 1, 1, {}}, false, "tiff", {}},
        {"TIFF with a page that cannot be copied, as TIFF", {3, 1, 1, {3}}, false, "tiff",
         {QStringLiteral("page 3, which cannot be copied")}},
        {"TIFF with a page that cannot be copied, as PNG", {3, 1, 1, {3}}, false, "png",
         {QStringLiteral("the other 2 pages")}},
        {"2-page TIFF as PNG", {2, 1, 1, {}}, false, "png", {QStringLiteral("the other page")}},
        {"animation", {1, 12, 1, {}}, false, "webp",
         {QStringLiteral("the animation's other 11 frames")}},
        {"icon", {1, 1, 4, {}}, true, "png", {QStringLiteral("the other 3 icon sizes")}},
        // Was saved with its alpha dropped and no word.
        {"transparent as BMP", {}, true, "bmp", {QStringLiteral("its transparency")}},
        {"transparent as JPEG", {}, true, "jpeg", {QStringLiteral("its transparency")}},
        {"transparent as PNG", {}, true, "png", {}},
        {"transparent as TIFF", {}, true, "tiff", {}},
        {"transparent as WebP", {}, true, "webp", {}},
        {"opaque as BMP", {}, false, "bmp", {}},
        {"transparent GIF animation as BMP", {1, 2, 1, {}}, true, "bmp",
         {QStringLiteral("the animation's other frame"), QStringLiteral("its transparency")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture::savingLoses(c.contents, c.transparent, c.format), c.losses) << c.name;
    // A palette PNG whose palette the picture outgrew: saved as PNG it is in full colour.
    const QStringList palette{
        QStringLiteral("its palette, as the picture now has more than 256 colours")};
    EXPECT_EQ(picture::savingLoses({}, false, "png", true), palette);
    EXPECT_EQ(picture::savingLoses({}, true, "bmp", true),
              QStringList{QStringLiteral("its transparency")})
        << "a type without palettes was chosen knowing it";
}

// Was decoded until memory ran out part way: a 16384² 16-bit RGBA PNG (a few kilobytes) under
// an address-space limit of 1 GB beyond what the process holds is refused from its header,
// with what it needs and what there is. What it needs is the picture's own planes (libpng
// decodes straight into them), not a 16-bit image besides: at most 1.6 GB, so that it opens
// where 2 GB are available (3.3 GB were asked for).
TEST(PictureMemory, PictureThatCannotFitIsRefusedBeforeDecoding)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than a limit leaves";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("deep.png"));
    writeFile(file, pngHeaderOnly(16384, 16384, false));

    const long limitKb = statusKb("VmSize:") + 1024 * 1024;
    QByteArray said;
    int status = 0;
    ASSERT_NO_FATAL_FAILURE(readUnderAddressLimit(file, limitKb, false, said, status));
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    const QString line = QString::fromUtf8(said);
    EXPECT_TRUE(line.startsWith(
        QStringLiteral("cannot open \"%1\": not enough memory to read it: it needs about ")
            .arg(file)))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1String("are available"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    const QString needs =
        line.section(QStringLiteral("needs about "), 1).section(QLatin1Char(','), 0, 0);
    bool isNumber = false;
    const double gigabytes = needs.section(QLatin1Char(' '), 0, 0).toDouble(&isNumber);
    ASSERT_TRUE(isNumber && needs.endsWith(QLatin1String(" GB"))) << line.toStdString();
    EXPECT_LE(gigabytes, 1.6) << line.toStdString();
#endif
}

}  // namespace
