// lumbrisca-replay run as a program: scripts with the canvases they must leave (computed by
// applying the brush core to the untouched canvas at the scripted points), what --picture,
// --canvas and --screen do, and every kind of bad input with its message, status 2 and no
// file written.

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "platform/image_context.h"
#include "script/recording_header.h"
#include "tests/support/widget_test_support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRectF>
#include <QTemporaryDir>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::sameImage;

const QString ReplayExecutable = QStringLiteral(LUMBRISCA_REPLAY_EXECUTABLE);
// The canvas the sample is shown on, and a picture where no recording gives another.
constexpr QSize SampleCanvas{453, 315};

struct ReplayRun {
    int exitCode = -1;  // -1: crashed or did not finish
    QByteArray out;
    QByteArray err;
};

ReplayRun runReplay(const QString& workDir, const QStringList& args, const QByteArray& input,
              QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.start(ReplayExecutable, args);
    ReplayRun run;
    if (!process.waitForStarted(10000)) {
        run.err = "could not start " + ReplayExecutable.toUtf8();
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::string show(const ReplayRun& run)
{
    return "exit " + std::to_string(run.exitCode) + ", stderr: " + run.err.toStdString();
}

// One stroke step the script must cause, with the slider values in force at that moment.
struct Step {
    float x = 0;
    float y = 0;
    std::int16_t size = brush::DefaultSize;
    std::int16_t strength = brush::DefaultStrength;
};

QImage applySteps(const QImage& start, const std::vector<Step>& steps)
{
    QImage image = start.convertToFormat(QImage::Format_RGB32);
    const platform::HDC hdc = platform::hdcOf(image);
    for (const Step& s : steps) {
        const brush::StrokeParameters p = brush::strokeParameters(s.size, s.strength);
        Module1::SoftenStroke(hdc, s.x, s.y, p.radius, p.passes, p.weight);
    }
    return image;
}

// A GIF87a of `indices` (row by row, each below 16) with a 16-colour palette. The LZW stream
// holds literal codes only, with a clear code every 14 of them so that the code width never
// grows: a valid stream any decoder reads, and simple enough to trust.
QByteArray gif87a(int width, int height, const std::vector<std::uint8_t>& indices,
                  const std::vector<QRgb>& palette)
{
    QByteArray gif("GIF87a");
    const auto word = [&gif](int v) {
        gif.append(static_cast<char>(v & 0xFF));
        gif.append(static_cast<char>(v >> 8));
    };
    word(width);
    word(height);
    gif.append(static_cast<char>(0xB3));  // global palette of 16 entries, 8-bit colour
    gif.append('\0').append('\0');
    for (int i = 0; i < 16; ++i)
        gif.append(static_cast<char>(qRed(palette[i])))
            .append(static_cast<char>(qGreen(palette[i])))
            .append(static_cast<char>(qBlue(palette[i])));
    gif.append(',');
    word(0);
    word(0);
    word(width);
    word(height);
    gif.append('\0');

    constexpr int MinCodeSize = 4, Clear = 16, End = 17, CodeBits = 5, RunBeforeClear = 14;
    QByteArray data;
    std::uint32_t bits = 0;
    int bitCount = 0;
    const auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << bitCount;
        bitCount += CodeBits;
        while (bitCount >= 8) {
            data.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % RunBeforeClear == 0)
            put(Clear);
        put(indices[i]);
    }
    put(End);
    if (bitCount > 0)
        data.append(static_cast<char>(bits & 0xFF));

    gif.append(static_cast<char>(MinCodeSize));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(static_cast<char>(block.size())).append(block);
    }
    gif.append('\0').append(';');
    return gif;
}

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `png` with its header changed to say width × height (and a matching checksum), so that a
// reader sees a picture of that size before it finds the data too short.
QByteArray pngClaimingSize(QByteArray png, std::uint32_t width, std::uint32_t height)
{
    const auto putWord = [&png](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    constexpr int Ihdr = 12;  // after the 8-byte signature and the chunk's length
    putWord(Ihdr + 4, width);
    putWord(Ihdr + 8, height);
    putWord(Ihdr + 17, crc32(png.mid(Ihdr, 17)));
    return png;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the replayer in a scratch directory with a noise picture of its own, so that every
// stroke step changes pixels and a step at a wrong place or strength shows.
class ReplayTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(test_support::noisePicture(QSize(120, 90), 7).save(path("pic.png")));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    ReplayRun run(const QStringList& args, const QByteArray& script = {}) const
    {
        return runReplay(m_dir.path(), args, script);
    }

    // The canvas (or screen, with option "--screen") the script leaves on the noise picture.
    QImage replayed(const QByteArray& script, const QString& option = QStringLiteral("--canvas"))
    {
        QFile::remove(path("result.png"));
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("pic.png"), option,
                           QStringLiteral("result.png")},
                          script);
        EXPECT_EQ(r.exitCode, 0) << show(r);
        return QImage(path("result.png")).convertToFormat(QImage::Format_RGB32);
    }

    QImage startCanvas() { return replayed({}); }

    QTemporaryDir m_dir;
};

// --- Pictures -----------------------------------------------------------------------------

struct PictureCase {
    const char* name;
    QSize size;
    const char* file;  // written in this format, by QImage or (for .gif) gif87a()
};

const PictureCase PictureCases[] = {
    {"Png", {120, 90}, "picture.png"},
    {"Ppm", {37, 23}, "picture.ppm"},
    {"Gif", {29, 17}, "picture.gif"},
    {"PngLargerThanCanvas", {700, 500}, "picture.png"},
};

class ReplayPicture : public ReplayTool, public ::testing::WithParamInterface<PictureCase> {};

// The whole picture is read and written back as it was; the canvas shows its top-left part,
// at the sample's canvas size or the picture's where that is smaller; the empty script leaves
// both untouched.
TEST_P(ReplayPicture, EmptyScriptWritesTheWholePictureAndTheCanvasShowsItsTopLeft)
{
    const PictureCase& c = GetParam();
    QImage picture;
    if (QString::fromLatin1(c.file).endsWith(QLatin1String(".gif"))) {
        std::vector<QRgb> palette;
        for (int i = 0; i < 16; ++i)
            palette.push_back(qRgb(i * 16, 255 - i * 13, (i * 89) % 256));
        std::vector<std::uint8_t> indices;
        picture = QImage(c.size, QImage::Format_RGB32);
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                indices.push_back(static_cast<std::uint8_t>((x * 7 + y * 3 + (x * y) % 5) % 16));
                picture.setPixel(x, y, palette[indices.back()]);
            }
        ASSERT_TRUE(writeFile(path(c.file), gif87a(c.size.width(), c.size.height(), indices,
                                                   palette)));
    } else {
        picture = test_support::noisePicture(c.size, 3);
        ASSERT_TRUE(picture.save(path(c.file)));
    }

    const ReplayRun r = run({QStringLiteral("--picture"), QString::fromLatin1(c.file),
                             QStringLiteral("--canvas"), QStringLiteral("canvas.png"),
                             QStringLiteral("--output"), QStringLiteral("whole.png")});
    ASSERT_EQ(r.exitCode, 0) << show(r);
    const QImage canvas = QImage(path("canvas.png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(sameImage(picture.copy(QRect(QPoint(0, 0), SampleCanvas.boundedTo(c.size))),
                          canvas));
    EXPECT_TRUE(
        sameImage(picture, QImage(path("whole.png")).convertToFormat(QImage::Format_RGB32)));
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayPicture, ::testing::ValuesIn(PictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The whole picture ------------------------------------------------------------------------

// Strokes change the picture, not a copy of its top-left part: a step at the canvas's edge
// softens with the picture's pixels beyond it, and one the pointer takes past the canvas
// (a button held) lands on the picture out there.
TEST_F(ReplayTool, OutputIsTheCoreAppliedToTheWholePicture)
{
    const QImage picture = test_support::noisePicture(QSize(700, 500), 11);
    ASSERT_TRUE(picture.save(path("large.png")));
    const QByteArray script = "size 30\ndown 1 40 30\nmove 1 451.5 313\nmove 1 600 450\n"
                              "move 1 699 499\nup 1 699 499\n";
    const std::vector<Step> steps{{40, 30, 30}, {451.5f, 313, 30}, {600, 450, 30},
                                  {699, 499, 30}};
    const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("large.png"),
                             QStringLiteral("--output"), QStringLiteral("out.png"),
                             QStringLiteral("--canvas"), QStringLiteral("canvas.png")},
                            script);
    ASSERT_EQ(r.exitCode, 0) << show(r);
    const QImage expected = applySteps(picture, steps);
    EXPECT_TRUE(sameImage(expected, QImage(path("out.png"))));
    EXPECT_TRUE(sameImage(expected.copy(QRect(QPoint(0, 0), SampleCanvas)),
                          QImage(path("canvas.png"))));
}

// --output of a JPEG picture writes it as Save does, from the file's own coefficients: it
// encoded the whole picture again, at another sampling, so that even an empty script moved
// every pixel; and a stroke leaves the blocks it never reached as they were.
TEST_F(ReplayTool, OutputOfAJpegIsWrittenFromItsOwnBlocksAsSaveWritesIt)
{
    const QImage picture = test_support::noisePicture(QSize(400, 300), 5);
    ASSERT_TRUE(picture.save(path("photo.jpg"), "jpeg", 100));
    QFile original(path("photo.jpg"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("photo.jpg"),
                       QStringLiteral("--output"), QStringLiteral("same.jpg")});
    ASSERT_EQ(r.exitCode, 0) << show(r);
    QFile same(path("same.jpg"));
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), bytes) << "an empty script changed the file's bytes";

    r = run({QStringLiteral("--picture"), QStringLiteral("photo.jpg"), QStringLiteral("--output"),
             QStringLiteral("stroke.jpg")},
            "size 20\ndown 1 40 30\nup 1 40 30\n");
    ASSERT_EQ(r.exitCode, 0) << show(r);
    const QImage before(path("photo.jpg"));
    const QImage after(path("stroke.jpg"));
    ASSERT_EQ(before.size(), after.size());
    // Far from the stroke, in blocks it never reached, every pixel is as it was.
    for (int y = 100; y < before.height(); ++y)
        for (int x = 100; x < before.width(); ++x)
            ASSERT_EQ(before.pixel(x, y), after.pixel(x, y)) << x << "," << y;
    EXPECT_NE(before.pixel(40, 30), after.pixel(40, 30)) << "the stroke is missing";

    // Taken back, the stroke leaves the picture as the file has it: its blocks encoded again
    // from the decoded pixels moved them by a level or two.
    r = run({QStringLiteral("--picture"), QStringLiteral("photo.jpg"), QStringLiteral("--output"),
             QStringLiteral("undone.jpg")},
            "size 20\nstrength 255\ndown 1 40 30\nmove 1 60 40\nup 1 60 40\nundo\n");
    ASSERT_EQ(r.exitCode, 0) << show(r);
    QFile undone(path("undone.jpg"));
    ASSERT_TRUE(undone.open(QIODevice::ReadOnly));
    EXPECT_EQ(undone.readAll(), bytes) << "a stroke taken back changed the file's bytes";
}

// A CMYK JPEG of `size`, every pixel the same inks, written by libjpeg with Adobe's marker.
QByteArray cmykJpeg(QSize size)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&c, &buffer, &length);
    c.image_width = JDIMENSION(size.width());
    c.image_height = JDIMENSION(size.height());
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t(size.width()) * 4);
    for (std::size_t i = 0; i < row.size(); i += 4) {
        row[i] = 200;  // Adobe's inverted inks, as Photoshop writes them
        row[i + 1] = 100;
        row[i + 2] = 50;
        row[i + 3] = 230;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    return out;
}

// The window asks before it saves over a CMYK JPEG, as it would be written in RGB; the
// replayer wrote RGB with no word. It says what it wrote, in one line, and writes the
// picture as Save would.
TEST_F(ReplayTool, OutputOfACmykJpegSaysItIsWrittenInRgb)
{
    QFile cmyk(path("inks.jpg"));
    ASSERT_TRUE(cmyk.open(QIODevice::WriteOnly));
    cmyk.write(cmykJpeg(QSize(64, 48)));
    cmyk.close();
    for (const char* output : {"out.jpg", "out.png"}) {
        SCOPED_TRACE(output);
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("inks.jpg"),
                                 QStringLiteral("--output"), QLatin1String(output)},
                                "down 1 20 20\nup 1 20 20\n");
        ASSERT_EQ(r.exitCode, 0) << show(r);
        EXPECT_EQ(r.err.count('\n'), 1) << show(r);
        EXPECT_TRUE(r.err.contains(QByteArray("wrote \"") + output + "\" from \"inks.jpg\" in RGB"))
            << show(r);
        EXPECT_FALSE(QImage(path(QLatin1String(output))).isNull());
    }
    QFile jpeg(path("out.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QByteArray bytes = jpeg.readAll();
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(d.num_components, 3);
    EXPECT_EQ(d.jpeg_color_space, JCS_YCbCr);
    jpeg_destroy_decompress(&d);
    // What keeps everything the file was says nothing.
    const ReplayRun plain = run({QStringLiteral("--picture"), QStringLiteral("pic.png"),
                                 QStringLiteral("--output"), QStringLiteral("plain.png")});
    ASSERT_EQ(plain.exitCode, 0) << show(plain);
    EXPECT_TRUE(plain.err.isEmpty()) << show(plain);
}

// The sample has no file: its picture is the canvas, as the window's Save writes it.
TEST_F(ReplayTool, OutputOfTheSampleIsItsCanvas)
{
    const ReplayRun r = run({QStringLiteral("--output"), QStringLiteral("out.png"),
                             QStringLiteral("--canvas"), QStringLiteral("canvas.png")},
                            "down 1 40 30\nup 1 40 30\n");
    ASSERT_EQ(r.exitCode, 0) << show(r);
    const QImage canvas(path("canvas.png"));
    EXPECT_EQ(canvas.size(), SampleCanvas);
    EXPECT_TRUE(sameImage(canvas, QImage(path("out.png"))));
}

// Save writes through a symbolic link; --output replaced the link with a file of its own
// and left the picture it named as it was.
TEST_F(ReplayTool, OutputThroughSymbolicLinksWritesTheirTarget)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("pictures")));
    ASSERT_TRUE(writeFile(path("pictures/real.png"), "old"));
    ASSERT_TRUE(QFile::link(QStringLiteral("pictures/real.png"), path("link.png")));
    ASSERT_TRUE(QFile::link(QStringLiteral("link.png"), path("link-to-link.png")));
    ASSERT_TRUE(QFile::link(QStringLiteral("pictures/new.png"), path("dangling.png")));
    for (const char* link : {"link.png", "link-to-link.png", "dangling.png"}) {
        SCOPED_TRACE(link);
        const ReplayRun r = run({QStringLiteral("--output"), QString::fromLatin1(link)},
                                "down 1 40 30\nup 1 40 30\n");
        ASSERT_EQ(r.exitCode, 0) << show(r);
        EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(link))).isSymLink());
    }
    EXPECT_EQ(QImage(path("pictures/real.png")).size(), SampleCanvas);
    EXPECT_EQ(QImage(path("pictures/new.png")).size(), SampleCanvas);
    EXPECT_EQ(QDir(path("pictures")).entryList(QDir::AllEntries | QDir::Hidden |
                                               QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("new.png"), QStringLiteral("real.png")}));
}

// What Save keeps, --output keeps: the alpha channel as it was and the file's metadata.
TEST_F(ReplayTool, OutputKeepsAlphaAndMetadata)
{
    QImage picture = test_support::noisePicture(QSize(200, 150), 12)
                         .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            picture.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 3 + y) % 256));
        }
    ASSERT_TRUE(picture.save(path("alpha.png")));
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path("alpha.png")).toStdString());
        image->readMetadata();
        image->exifData()["Exif.Image.Artist"] = "Ann Example";
        image->writeMetadata();
    }

    const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("alpha.png"),
                             QStringLiteral("--output"), QStringLiteral("out.png")},
                            "down 1 40 30\nmove 1 60 40\nup 1 60 40\n");
    ASSERT_EQ(r.exitCode, 0) << show(r);
    const QImage out = QImage(path("out.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), picture.size());
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_EQ(qAlpha(out.pixel(x, y)), qAlpha(picture.pixel(x, y)))
                << "alpha changed at " << x << ", " << y;
    EXPECT_FALSE(sameImage(picture, out)) << "the strokes changed nothing";
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path("out.png")).toStdString());
    image->readMetadata();
    const auto artist = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    ASSERT_NE(artist, image->exifData().end()) << "the EXIF data did not survive";
    EXPECT_EQ(artist->toString(), "Ann Example");
}

// A recording made on a picture of the user's own names the canvas the window gave it, which
// the replay gives it too, whatever room the screen it runs on has.
TEST_F(ReplayTool, PictureIsPlayedIntoTheRecordedCanvas)
{
    const QImage picture = test_support::noisePicture(QSize(700, 500), 13);
    ASSERT_TRUE(picture.save(path("large.png")));
    for (const QSize canvas : {QSize(600, 400), QSize(700, 500), QSize(460, 330)}) {
        SCOPED_TRACE(std::to_string(canvas.width()) + " x " + std::to_string(canvas.height()));
        QByteArray text;
        for (const std::string& line : script::headerLines(
                 {"lumbrisca", "1.0", {canvas.width(), canvas.height()}, "large.png", {700, 500}}))
            text += QByteArray::fromStdString(line) + '\n';
        ASSERT_TRUE(writeFile(path("recorded.txt"), text + "move 0 10 10\n"));
        QFile::remove(path("canvas.png"));
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("large.png"),
                                 QStringLiteral("--canvas"), QStringLiteral("canvas.png"),
                                 QStringLiteral("recorded.txt")});
        ASSERT_EQ(r.exitCode, 0) << show(r);
        EXPECT_TRUE(sameImage(picture.copy(QRect(QPoint(0, 0), canvas)),
                              QImage(path("canvas.png"))));
    }
}

// A recording made at a zoom on a canvas smaller than the smallest window's room (a wide or
// tall picture whole at fit, centred in the window) is played into that canvas at that zoom,
// rather than refused for the canvas the window has at 100 %, and its steps land at their
// canvas positions over the zoom; one whose picture at its zoom is larger than its canvas
// plays as it always did.
TEST_F(ReplayTool, ARecordingAtACentredFitIsPlayedIntoItsCanvas)
{
    struct Case {
        const char* name;
        QSize picture;
        const char* zoom;
        QSize canvas;
        QPoint pan;
        std::vector<Step> steps;  // picture positions of a press at canvas (40.5, 30.25)
    };
    const Case cases[] = {
        {"Wide", {1600, 400}, "1/2", {800, 200}, {0, 0}, {{81, 60.5}}},
        {"Tall", {300, 1800}, "1/4", {75, 450}, {0, 0}, {{162, 121}}},
        {"LargerThanItsCanvas", {1600, 1200}, "1/2", {500, 400}, {40, 30}, {{161, 120.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = test_support::noisePicture(c.picture, 21);
        ASSERT_TRUE(picture.save(path("fit.png")));
        script::RecordingHeader header{"lumbrisca", "1.0", {c.canvas.width(), c.canvas.height()},
                                       "fit.png", {c.picture.width(), c.picture.height()}};
        header.zoom = c.zoom;
        header.offsetX = c.pan.x();
        header.offsetY = c.pan.y();
        QByteArray text;
        for (const std::string& line : script::headerLines(header))
            text += QByteArray::fromStdString(line) + '\n';
        text += "zoom " + QByteArray(c.zoom) + "\npan " + QByteArray::number(c.pan.x()) + ' ' +
                QByteArray::number(c.pan.y()) + "\ndown 1 40.5 30.25\nup 1 40.5 30.25\n";
        ASSERT_TRUE(writeFile(path("recorded.txt"), text));
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("fit.png"),
                                 QStringLiteral("--output"), QStringLiteral("out.png"),
                                 QStringLiteral("recorded.txt")});
        ASSERT_EQ(r.exitCode, 0) << show(r);
        EXPECT_TRUE(sameImage(applySteps(picture, c.steps), QImage(path("out.png"))));
    }
}

// A pan moves the view and changes no pixel: the steps after it land at their canvas position
// plus the view offset. An open goes on from the picture it opens, whose file is what --output
// then writes the edits on; a pan past the picture's end stops at it.
// A zoom line plays on a picture of the user's own only: on the sample it is refused with one
// line naming it, status 2 and no output file.
TEST_F(ReplayTool, ZoomOnTheSampleIsRefused)
{
    const ReplayRun r = run({QStringLiteral("--canvas"), QStringLiteral("canvas.png")},
                            "down 1 10 10\nup 1 10 10\nzoom 1/2\n");
    EXPECT_EQ(r.exitCode, 2) << show(r);
    EXPECT_TRUE(r.err.contains("line 3: zoom works on a picture of your own")) << show(r);
    EXPECT_EQ(r.err.count('\n'), 1) << show(r);
    EXPECT_FALSE(QFile::exists(path("canvas.png")));
}

TEST_F(ReplayTool, PanAndOpenPlayOnThePicture)
{
    const QImage first = test_support::noisePicture(QSize(700, 500), 14);
    const QImage second = test_support::noisePicture(QSize(600, 450), 15);
    ASSERT_TRUE(first.save(path("first.png")));
    ASSERT_TRUE(second.save(path("second.png")));
    struct Case {
        const char* name;
        const char* script;
        const QImage& result;  // the picture the steps apply to
        std::vector<Step> steps;
        QPoint view;
    };
    const Case cases[] = {
        {"pans", "down 1 40 30\nup 1 40 30\npan 100 80\ndown 1 40 30\nmove 1 50 35\n"
                 "up 1 50 35\n",
         first, {{40, 30}, {140, 110}, {150, 115}}, {100, 80}},
        {"a pan past the end", "pan 5000 4000\ndown 1 10 10\nup 1 10 10\n", first,
         {{10 + 700 - 453, 10 + 500 - 315}}, {700 - 453, 500 - 315}},
        {"an open", "down 1 40 30\nup 1 40 30\nopen second.png\npan 50 60\n"
                    "down 1 20 20\nup 1 20 20\n",
         second, {{70, 80}}, {50, 60}},
        // The size slider of a picture of one's own reaches the largest brush.
        {"the largest brush", "size 500\ndown 1 200 150\nup 1 200 150\n", first,
         {{200, 150, 500}}, {0, 0}},
        {"the largest brush after an open", "open second.png\nsize 500\ndown 1 200 150\n"
                                            "up 1 200 150\n",
         second, {{200, 150, 500}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("first.png"),
                                 QStringLiteral("--output"), QStringLiteral("out.png"),
                                 QStringLiteral("--canvas"), QStringLiteral("canvas.png")},
                                c.script);
        ASSERT_EQ(r.exitCode, 0) << show(r);
        const QImage expected = applySteps(c.result, c.steps);
        EXPECT_TRUE(sameImage(expected, QImage(path("out.png"))));
        EXPECT_TRUE(sameImage(expected.copy(QRect(c.view, SampleCanvas)),
                              QImage(path("canvas.png"))));
    }

    // From the sample, whose size slider stops at 50, a picture opened takes the largest brush.
    const ReplayRun fromSample = run({QStringLiteral("--output"), QStringLiteral("out.png")},
                                     "open second.png\nsize 500\ndown 1 200 150\nup 1 200 150\n");
    ASSERT_EQ(fromSample.exitCode, 0) << show(fromSample);
    EXPECT_TRUE(sameImage(applySteps(second, {{200, 150, 500}}), QImage(path("out.png"))));
}

// Without a header, the window is the one in which a picture larger than the sample's canvas
// both ways has that canvas, its scroll bars beside it, and an open keeps it: the canvas after
// an open is the sample's as far as the picture opened allows, whichever picture the replay
// started from.
TEST_F(ReplayTool, WithoutAHeaderAnOpenKeepsTheSamplesCanvas)
{
    struct Case {
        QSize first;
        QSize opened;
        QSize canvas;  // a height of 0: the sample's and the room of the bar across it
    };
    const Case cases[] = {
        {{97, 61}, {1200, 900}, SampleCanvas},
        {{640, 97}, {1200, 900}, SampleCanvas},
        {{1200, 900}, {1200, 900}, SampleCanvas},
        {{1200, 900}, {97, 61}, {97, 61}},
        // Taller than the canvas only: no bar across it, whose room the canvas takes.
        {{97, 61}, {300, 900}, {300, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first.width()) + " x " + std::to_string(c.first.height()) +
                     " then " + std::to_string(c.opened.width()) + " x " +
                     std::to_string(c.opened.height()));
        ASSERT_TRUE(test_support::noisePicture(c.first, 21).save(path("first.png")));
        const QImage opened = test_support::noisePicture(c.opened, 22);
        ASSERT_TRUE(opened.save(path("opened.png")));
        QFile::remove(path("canvas.png"));
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("first.png"),
                                 QStringLiteral("--canvas"), QStringLiteral("canvas.png")},
                                "open opened.png\nmove 0 5 5\n");
        ASSERT_EQ(r.exitCode, 0) << show(r);
        const QImage canvas(path("canvas.png"));
        if (c.canvas.height() > 0) {
            EXPECT_EQ(canvas.size(), c.canvas);
        } else {
            EXPECT_EQ(canvas.width(), c.canvas.width());
            EXPECT_GT(canvas.height(), SampleCanvas.height());
            EXPECT_LT(canvas.height(), SampleCanvas.height() + 40);
        }
        EXPECT_TRUE(sameImage(opened.copy(QRect(QPoint(0, 0), canvas.size())), canvas));
    }
}

// A relative name in an open line is read from the script's folder (from the current folder for
// a script on standard input), so that a folder holding a recording and its pictures replays
// the same wherever it is moved and whichever folder the replay runs in.
TEST_F(ReplayTool, RelativeOpenNamesAreReadFromTheScriptsFolder)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("shared/raw"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("raw"));
    const QImage first = test_support::noisePicture(QSize(500, 400), 23);
    const QImage second = test_support::noisePicture(QSize(480, 360), 24);
    ASSERT_TRUE(first.save(path("first.png")));
    ASSERT_TRUE(second.save(path("shared/raw/second.png")));
    // One of the same name in the folder the replay runs in must not be the one opened.
    ASSERT_TRUE(test_support::noisePicture(QSize(480, 360), 25).save(path("raw/second.png")));
    const QByteArray script = "down 1 40 30\nup 1 40 30\nopen raw/second.png\n"
                              "down 1 60 50\nmove 1 64 52\nup 1 64 52\n";
    ASSERT_TRUE(writeFile(path("shared/session.txt"), script));
    const QImage expected = applySteps(second, {{60, 50}, {64, 52}});

    const auto output = [&](const QString& workDir, const QString& scriptArg,
                            const QByteArray& input) {
        QFile::remove(path("out.png"));
        const ReplayRun r = runReplay(
            workDir, {"--picture", path("first.png"), "--output", path("out.png"), scriptArg},
            input);
        EXPECT_EQ(r.exitCode, 0) << show(r);
        return QImage(path("out.png")).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_TRUE(sameImage(expected, output(m_dir.path(), "shared/session.txt", {})));
    ASSERT_TRUE(QDir(m_dir.path()).rename("shared", "moved"));
    EXPECT_TRUE(sameImage(expected, output(m_dir.path(), path("moved/session.txt"), {})));
    EXPECT_TRUE(sameImage(expected, output(path("moved/raw"), "../session.txt", {})));
    EXPECT_TRUE(sameImage(expected, output(path("moved"), "-", script)));
}

// --- Scripts and the canvases they leave ---------------------------------------------------

struct StrokeCase {
    const char* name;
    const char* script;
    std::vector<Step> steps;
};

const StrokeCase StrokeCases[] = {
    {"LeftPressAndDrag", "down 1 40 30\nmove 1 44 31\nmove 1 50 35\nup 1 50 35\n",
     {{40, 30}, {44, 31}, {50, 35}}},
    {"HoverAndWindowMovesLeaveTheCanvas",
     "move 0 40 30\nmove 0 60 50\nformmove 3 3\nmove 0 20 20\n", {}},
    {"RightPressSoftensOnceRightDragOnlyMoves",
     "down 2 60 40\nmove 2 70 45\nmove 2 80 50\nup 2 80 50\n", {{60, 40}}},
    {"MiddlePressSoftensOnce", "down 4 30 60\nmove 4 40 60\nup 4 40 60\n", {{30, 60}}},
    {"LeftAndRightHeldOnlyMoves", "down 1 30 30\nmove 3 40 30\nmove 1 50 30\nup 1 50 30\n",
     {{30, 30}, {50, 30}}},
    {"SliderChangesApplyToTheNextStep",
     "size 10\nstrength 200\ndown 1 40 40\nsize 50\nmove 1 45 40\nstrength 1\n"
     "move 1 50 40\nup 1 50 40\n",
     {{40, 40, 10, 200}, {45, 40, 50, 200}, {50, 40, 50, 1}}},
    {"OddSizeTwentyOne", "size 21\ndown 1 40 40\nup 1 40 40\n", {{40, 40, 21}}},
    {"FractionalPositions",
     "down 1 20.5 20.5\nmove 1 21.25 19.75\nmove 1 22.75 18.5\nup 1 22.75 18.5\n",
     {{20.5f, 20.5f}, {21.25f, 19.75f}, {22.75f, 18.5f}}},
    {"PointerOutsideTheCanvas",
     "down 1 -5 -7.5\nmove 1 3 -12\nmove 1 -20 40\nmove 1 452.5 314\nmove 1 -1000 5000\n"
     "up 1 -1000 5000\n",
     {{-5, -7.5f}, {3, -12}, {-20, 40}, {452.5f, 314}, {-1000, 5000}}},
    {"EditsAccumulateOverStrokes", "down 1 40 40\nup 1 40 40\ndown 1 40 40\nup 1 40 40\n",
     {{40, 40}, {40, 40}}},
    // Guards against losing the steps that follow another button's release mid-drag.
    {"OtherButtonDuringLeftDrag",
     "down 1 30 30\nmove 1 35 30\ndown 2 40 30\nup 2 40 30\nmove 1 45 30\nup 1 45 30\n",
     {{30, 30}, {35, 30}, {40, 30}, {45, 30}}},
    {"UndoTakesBackTheLastStroke",
     "down 1 40 40\nmove 1 44 41\nup 1 44 41\ndown 1 60 50\nmove 1 64 52\nup 1 64 52\nundo\n",
     {{40, 40}, {44, 41}}},
    {"RedoPutsItBack",
     "down 1 40 40\nup 1 40 40\ndown 1 60 50\nmove 1 64 52\nup 1 64 52\nundo\nredo\n",
     {{40, 40}, {60, 50}, {64, 52}}},
    {"UndoingEverythingGivesThePicture",
     "down 1 40 40\nup 1 40 40\ndown 2 60 50\nup 2 60 50\nundo\nundo\nundo\n", {}},
    {"UndoWhileAButtonIsHeldDoesNothing",
     "down 1 40 40\nundo\nmove 1 44 41\nredo\nup 1 44 41\n", {{40, 40}, {44, 41}}},
    // Guards against an undo let through once a second button is released inside a drag.
    {"UndoWhileTheLeftIsHeldAfterARightClickDoesNothing",
     "down 1 20 20\ndown 2 40 30\nup 2 40 30\nundo\nup 1 20 20\n", {{20, 20}, {40, 30}}},
    {"ARightClickInsideALeftDragIsUndoneWithIt",
     "down 1 20 20\ndown 2 40 30\nup 2 40 30\nmove 1 25 20\nup 1 25 20\nundo\n", {}},
    {"ANewStrokeAfterAnUndoDropsTheRedo",
     "down 1 40 40\nup 1 40 40\ndown 1 60 50\nup 1 60 50\nundo\ndown 1 80 60\n"
     "up 1 80 60\nredo\n",
     {{40, 40}, {80, 60}}},
};

class ReplayStroke : public ReplayTool, public ::testing::WithParamInterface<StrokeCase> {};

TEST_P(ReplayStroke, CanvasIsTheCoreAppliedAtTheScriptedSteps)
{
    const StrokeCase& c = GetParam();
    const QImage start = startCanvas();
    ASSERT_FALSE(start.isNull());
    EXPECT_TRUE(sameImage(applySteps(start, c.steps), replayed(c.script)));
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayStroke, ::testing::ValuesIn(StrokeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards against positions rounded to whole pixels on the way to the handler (as Qt's own
// input path and QTest's helpers do): the fractional case must tell the two apart.
TEST_F(ReplayTool, FractionalPositionsAreNotRounded)
{
    const QImage start = startCanvas();
    const std::vector<Step> exact{{20.5f, 20.25f}, {21.75f, 19.5f}};
    std::vector<Step> rounded;
    for (const Step& s : exact)
        rounded.push_back({std::nearbyint(s.x), std::nearbyint(s.y)});
    const QImage expected = applySteps(start, exact);
    ASSERT_FALSE(sameImage(expected, applySteps(start, rounded)))
        << "positions chosen so badly that rounding does not matter";
    EXPECT_TRUE(sameImage(expected, replayed("down 1 20.5 20.25\nmove 1 21.75 19.5\n")));
}

// --- The screen image ----------------------------------------------------------------------

// The outline must be on the screen image even when no stroke step repainted the canvas
// after it moved (a hover), which holds only if the replayer lets pending repaints run.
TEST_F(ReplayTool, ScreenShowsTheOutlineWherePointerRests)
{
    struct Case {
        const char* name;
        const char* script;
        float x, y;  // where the pointer rests
        float size;  // outline diameter
    };
    const Case cases[] = {
        {"after a drag", "down 1 40 30\nmove 1 50.5 35.25\nup 1 50.5 35.25\n", 50.5f, 35.25f,
         brush::DefaultSize},
        {"hovering", "move 0 60 40\nmove 0 70.5 50\n", 70.5f, 50, brush::DefaultSize},
        {"hovering after a size change", "size 35\nmove 0 70 50.5\n", 70, 50.5f, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage canvas = replayed(c.script);
        const QImage screen = replayed(c.script, QStringLiteral("--screen"));
        const QRectF outline(c.x - c.size / 2.0, c.y - c.size / 2.0, c.size, c.size);
        EXPECT_TRUE(sameImage(test_support::withOutline(canvas, outline), screen));
    }
}

TEST_F(ReplayTool, ScreenEqualsCanvasWithoutTheOutline)
{
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"no events", ""},
        {"outline hidden over the window", "down 1 40 30\nup 1 40 30\nformmove 3 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameImage(replayed(c.script), replayed(c.script, QStringLiteral("--screen"))));
    }
}

// --- Output formats and script sources -------------------------------------------------------

// The images follow the name by Save As's own rule: "out.png " and "out.jfif" were refused
// here while Save As wrote them, and a name with no picture type is PNG there as here.
TEST_F(ReplayTool, OutputFormatFollowsTheExtension)
{
    struct Case {
        const char* file;
        QByteArray magic;
        bool lossless = true;
    };
    const Case cases[] = {{"out.png", "\x89PNG"},        {"out.ppm", "P6"},
                          {"out.bmp", "BM"},             {"OUT.PNG", "\x89PNG"},
                          {"out.png ", "\x89PNG"},       {"out.jfif", "\xff\xd8\xff", false},
                          {"out", "\x89PNG"},            {"out.xyz", "\x89PNG"}};
    const QImage start = startCanvas();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString canvasFile = QString::fromLatin1(c.file);
        const QString screenFile = QStringLiteral("screen-") + canvasFile;
        const QString pictureFile = QStringLiteral("picture-") + canvasFile;
        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("pic.png"),
                           QStringLiteral("--canvas"), canvasFile, QStringLiteral("--screen"),
                           screenFile, QStringLiteral("--output"), pictureFile});
        ASSERT_EQ(r.exitCode, 0) << show(r);
        for (const QString& file : {canvasFile, screenFile, pictureFile}) {
            EXPECT_TRUE(readFile(path(file)).startsWith(c.magic)) << file.toStdString();
            const QImage written = QImage::fromData(readFile(path(file)));
            ASSERT_FALSE(written.isNull()) << file.toStdString();
            if (c.lossless && file != pictureFile) {
                EXPECT_TRUE(sameImage(start, written));
            }
        }
    }
}

TEST_F(ReplayTool, ScriptFromFileDashOrStandardInputGivesTheSameCanvas)
{
    const QByteArray script = "size 30\ndown 1 40 30\nmove 1 47 36\nup 1 47 36\n";
    ASSERT_TRUE(writeFile(path("drag.txt"), script));
    const QImage expected = applySteps(startCanvas(), {{40, 30, 30}, {47, 36, 30}});
    struct Case {
        const char* name;
        QStringList scriptArgs;
        QByteArray input;
    };
    const Case cases[] = {
        {"file", {QStringLiteral("drag.txt")}, {}},
        {"dash", {QStringLiteral("-")}, script},
        {"standard input", {}, script},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("out.png"));
        const ReplayRun r = run(QStringList{QStringLiteral("--picture"), QStringLiteral("pic.png"),
                                      QStringLiteral("--canvas"), QStringLiteral("out.png")} +
                              c.scriptArgs,
                          c.input);
        ASSERT_EQ(r.exitCode, 0) << show(r);
        EXPECT_TRUE(sameImage(expected, QImage(path("out.png"))));
    }
}

// Without QT_QPA_PLATFORM (and without any display) the replayer still runs, off screen.
TEST_F(ReplayTool, RunsWithoutDisplayOrPlatformSet)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    const ReplayRun r = runReplay(m_dir.path(), {QStringLiteral("--canvas"), QStringLiteral("out.png")},
                            "down 1 40 30\n", env);
    ASSERT_EQ(r.exitCode, 0) << show(r);
    EXPECT_FALSE(QImage(path("out.png")).isNull());
}

// A large picture, up to the limit, is read and shows its top-left part (a 6000 × 6000 PNG
// used to be refused with "Unable to read image data"). Only the top-left corner carries a
// pattern, so that the files are quick to write.
TEST_F(ReplayTool, LargePictureShowsItsTopLeft)
{
    const struct {
        QSize size;
        QImage::Format format;
    } cases[] = {{{6000, 6000}, QImage::Format_RGB32}, {{16384, 16384}, QImage::Format_Grayscale8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + " x " + std::to_string(c.size.height()));
        QImage picture(c.size, c.format);
        picture.fill(0);
        const QImage corner =
            test_support::noisePicture(QSize(600, 400), 5).convertToFormat(c.format);
        for (int y = 0; y < corner.height(); ++y)
            std::copy_n(corner.constScanLine(y), corner.bytesPerLine(), picture.scanLine(y));
        ASSERT_TRUE(picture.save(path("large.png")));
        picture = QImage();

        const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("large.png"),
                                 QStringLiteral("--canvas"), QStringLiteral("canvas.png")});
        ASSERT_EQ(r.exitCode, 0) << show(r);
        const QImage canvas = QImage(path("canvas.png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(canvas.isNull());
        ASSERT_LE(canvas.width(), corner.width());
        ASSERT_LE(canvas.height(), corner.height());
        EXPECT_TRUE(sameImage(corner.copy(canvas.rect()).convertToFormat(QImage::Format_RGB32),
                              canvas));
    }
}

// An ancillary chunk with a wrong checksum makes libpng warn and skip it; the picture is taken
// and libpng's warning does not reach standard error.
TEST_F(ReplayTool, PngWarningIsNotPrinted)
{
    QByteArray png = readFile(path("pic.png"));
    constexpr int AfterHeader = 8 + 25;  // signature, IHDR chunk
    png.insert(AfterHeader, QByteArray::fromHex("0000000474455874") + QByteArray("a\0bc", 4) +
                                QByteArray::fromHex("00000000"));
    ASSERT_TRUE(writeFile(path("warns.png"), png));
    ASSERT_TRUE(QImage(path("warns.png")).size() == QSize(120, 90));

    const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("warns.png"),
                             QStringLiteral("--canvas"), QStringLiteral("canvas.png")});
    ASSERT_EQ(r.exitCode, 0) << show(r);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(sameImage(startCanvas(), QImage(path("canvas.png"))));
}

// A script file of no bytes at all is a script of no events, as an empty standard input is.
TEST_F(ReplayTool, EmptyScriptFilePlaysNothing)
{
    ASSERT_TRUE(writeFile(path("empty.txt"), {}));
    const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("pic.png"),
                             QStringLiteral("--canvas"), QStringLiteral("out.png"),
                             QStringLiteral("empty.txt")});
    ASSERT_EQ(r.exitCode, 0) << show(r);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(sameImage(startCanvas(), QImage(path("out.png"))));
}

// The screen image used to grow with the user's scale factor (680 x 473 at 1.5), its outline
// drawn at that scale: the same script must give the same pixels whatever the desktop asks.
TEST_F(ReplayTool, ScreenIsAtScaleOneWhateverTheEnvironmentSays)
{
    const QByteArray script = "down 1 40 30\nmove 1 50.5 35.25\nup 1 50.5 35.25\n";
    const QImage expected = replayed(script, QStringLiteral("--screen"));
    ASSERT_EQ(expected.size(), replayed({}).size());
    const std::vector<std::vector<std::pair<const char*, const char*>>> settings{
        {{"QT_SCALE_FACTOR", "2"}},
        {{"QT_SCALE_FACTOR", "1.5"}},
        {{"QT_SCREEN_SCALE_FACTORS", "2"}},
        {{"QT_ENABLE_HIGHDPI_SCALING", "1"}, {"QT_SCALE_FACTOR", "2"},
         {"QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough"}},
        {{"QT_AUTO_SCREEN_SCALE_FACTOR", "1"}, {"QT_SCREEN_SCALE_FACTORS", "offscreen=3"}},
    };
    for (const auto& setting : settings) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        std::string name;
        for (const auto& [variable, value] : setting) {
            env.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
            name += std::string(variable) + "=" + value + " ";
        }
        SCOPED_TRACE(name);
        QFile::remove(path("scaled.png"));
        const ReplayRun r = runReplay(m_dir.path(),
                                      {QStringLiteral("--picture"), QStringLiteral("pic.png"),
                                       QStringLiteral("--screen"), QStringLiteral("scaled.png")},
                                      script, env);
        ASSERT_EQ(r.exitCode, 0) << show(r);
        EXPECT_TRUE(sameImage(expected,
                              QImage(path("scaled.png")).convertToFormat(QImage::Format_RGB32)));
    }
}

// A recording's header as the recorder writes it, for the sample on `canvas`.
QByteArray recordingOn(script::PixelSize canvas, const QByteArray& events)
{
    QByteArray text;
    for (const std::string& line :
         script::headerLines({"lumbrisca", "1.0", canvas, {}, {555, 480}}))
        text += QByteArray::fromStdString(line) + '\n';
    return text + events;
}

// A recording made on the canvas this replay plays into plays as its events say.
TEST_F(ReplayTool, RecordingOnThisCanvasPlays)
{
    const QByteArray events = "down 1 40 30\nmove 1 47 36\nup 1 47 36\n";
    ASSERT_TRUE(writeFile(path("plain.txt"), events));
    ASSERT_TRUE(writeFile(path("recorded.txt"), recordingOn({453, 315}, events)));
    QImage canvases[2];
    for (int i = 0; i < 2; ++i) {
        const ReplayRun r = run({QStringLiteral("--canvas"), QStringLiteral("out.png"),
                                 i == 0 ? QStringLiteral("plain.txt")
                                        : QStringLiteral("recorded.txt")});
        ASSERT_EQ(r.exitCode, 0) << show(r);
        canvases[i] = QImage(path("out.png"));
    }
    EXPECT_TRUE(sameImage(canvases[0], canvases[1]));
}

// Printed "libpng error: Write Error" and then "...: Unknown error".
TEST_F(ReplayTool, FullDiskGivesOneLineThatSaysSo)
{
    const QString disk = path("disk");
    ASSERT_TRUE(QDir().mkdir(disk));
    // A tmpfs smaller than the canvas's PNG; mounting needs root (or a user namespace).
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QString out = disk + QStringLiteral("/canvas.png");
    ASSERT_TRUE(writeFile(out, "old"));
    const ReplayRun r = run({QStringLiteral("--picture"), QStringLiteral("pic.png"),
                             QStringLiteral("--canvas"), out});
    const QByteArray left = readFile(out);
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    EXPECT_EQ(r.exitCode, 2) << show(r);
    EXPECT_EQ(r.err.toStdString(), QStringLiteral("lumbrisca-replay: cannot write canvas image "
                                                  "\"%1\": the disk is full\n")
                                       .arg(out)
                                       .toStdString());
    EXPECT_EQ(left, QByteArray("old"));
}

// With standard input closed, the script was read from whatever Qt opened first, which took
// its number (an event descriptor: "Resource temporarily unavailable").
TEST_F(ReplayTool, ClosedStandardInputIsAScriptThatCannotBeRead)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setChildProcessModifier([] { ::close(STDIN_FILENO); });
    process.start(ReplayExecutable, {QStringLiteral("--canvas"), QStringLiteral("c.png")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "lumbrisca-replay: cannot read script \"standard input\": Bad file descriptor\n");
    EXPECT_FALSE(QFileInfo::exists(path("c.png")));
}

// --- Bad input -------------------------------------------------------------------------------

struct BadInputCase {
    const char* name;
    QStringList args;        // run in the scratch directory, which holds the files below
    QByteArray script;       // standard input
    QStringList mustSay;     // pieces of the one line on standard error
    bool ownOutputs = false; // false: --canvas existing.png --screen new.png are added
};

// Files in the scratch directory: pic.png (a picture), notes.txt (text, not an image),
// a.txt and b.txt (valid scripts), other-canvas.txt and recorded.txt (recordings made on a
// canvas of 457 x 319 and 453 x 315 pixels), on-photo.txt (recorded on a 4000 x 3000
// photo.jpg), wide-on-pic.txt (recorded on pic.png with a canvas wider than it), empty.png (no bytes),
// frame.qss (a style sheet that gives the canvas a
// frame of another width), bad.txt (a script whose line 2 is bad), existing.png (an
// old file that must stay as it was), folder.png (a directory), cut.png and cut.gif (pictures
// cut short), cut-low.png (a picture taller than the canvas, cut well below it), crc.png (a
// picture with one bit of its data flipped), fifo.png (a FIFO nobody writes to), huge.png (a PNG header claiming 20000 ×
// 20000 pixels), hard.png (a hard link to existing.png), out/ (a folder) and link (a symbolic
// link to out).
const BadInputCase BadInputCases[] = {
    {"UnknownWord", {}, "size 20\njump 1 2\n", {"line 2", "unknown event \"jump\""}},
    {"MissingField", {}, "down 1 5 5\nmove 1 6\n", {"line 2", "move takes 3 values"}},
    {"ExtraField", {}, "# drag\n\nup 1 2 3 4\n", {"line 3", "got 4"}},
    {"NumberDoesNotParse", {}, "down 1 1O 5\n", {"line 1", "\"1O\" is not a number"}},
    {"ButtonOutOfRange", {}, "down 3 5 5\n", {"line 1", "button 3"}},
    {"MoveButtonsOutOfRange", {}, "move 8 5 5\n", {"line 1", "buttons 8"}},
    {"SizeOutOfRange", {}, "size 51\n", {"line 1", "51", "10..50"}},
    // A picture of one's own takes sizes up to 500, and no more.
    {"SizeOutOfRangeOfAPicture", {"--picture", "pic.png"}, "size 500\nsize 501\n",
     {"line 2", "501", "10..500"}},
    {"SizeOfAPictureBeforeItIsOpened", {}, "size 300\nopen pic.png\n",
     {"line 1", "300", "10..50"}},
    {"StrengthOutOfRange", {}, "strength 0\n", {"line 1", "1..255"}},
    {"BadLineAfterGoodOnes", {}, "down 1 5 5\nmove 1 6 6\nup 1 6 6\nsize 5\n", {"line 4"}},
    {"BadLineInScriptFile", {"bad.txt"}, {}, {"bad.txt", "line 2", "strength"}},
    // Said "File not found" where a missing script said the system's words.
    {"PictureMissing", {"--picture", "missing.png"}, {},
     {"\"missing.png\": No such file or directory"}},
    // Said "Unsupported image format".
    {"PictureEmpty", {"--picture", "empty.png"}, {}, {"\"empty.png\": the file is empty"}},
    {"PictureNotAnImage", {"--picture", "notes.txt"}, {}, {"notes.txt"}},
    // The system's words, as for a picture that is missing.
    {"ScriptFileMissing", {"missing.txt"}, {},
     {"cannot read script \"missing.txt\": No such file or directory"}},
    {"ScriptIsADirectory", {"folder.png"}, {}, {"cannot read script \"folder.png\": Is a directory"}},
    {"OutputDirectoryMissing", {"--canvas", "nodir/out.png"}, {}, {"nodir/out.png"}, true},
    // Wrote an icon's bytes, without its hot spot, under a cursor's name.
    {"CanvasOutputIsACursor", {"--canvas", "x.cur"}, {}, {"x.cur", "CUR pictures cannot be written"},
     true},
    {"ScreenOutputIsAnIcon", {"--screen", "x.ICO"}, {}, {"x.ICO", "ICO pictures cannot be written"},
     true},
    {"ScreenOutputIsAnAppleIcon", {"--screen", "x.icns"}, {}, {"x.icns", "cannot be written"},
     true},
    {"OutputIsADirectory", {"--canvas", "folder.png"}, {}, {"folder.png"}, true},
    {"SameOutputTwice", {"--canvas", "x.png", "--screen", "./x.png"}, {}, {"same file"}, true},
    {"UnknownOption", {"--frobnicate"}, {}, {"frobnicate"}},
    {"TwoScripts", {"a.txt", "b.txt"}, {}, {"more than one script"}},
    {"OptionWithoutValue", {"--canvas"}, {}, {"--canvas"}, true},
    // Faults found by feeding the program hostile input; each case says what it used to do.
    // Read whole until memory ran out.
    {"ScriptNeverEnds", {"/dev/zero"}, {}, {"/dev/zero", "longer than"}},
    // Wrote one file and lost the other.
    {"SameOutputThroughSymlink", {"--canvas", "out/c.png", "--screen", "link/c.png"}, {},
     {"same file"}, true},
    {"SameOutputThroughHardLink", {"--canvas", "existing.png", "--screen", "hard.png"}, {},
     {"same file"}, true},
    // Printed libpng's own line before ours.
    {"PictureCutShortPng", {"--picture", "cut.png"}, {}, {"cut.png", "damaged or cut short"}},
    // Was taken when only the rows the canvas showed were decoded.
    {"PictureCutBelowCanvasPng", {"--picture", "cut-low.png"}, {},
     {"cut-low.png", "damaged or cut short"}},
    {"PictureDataDamagedPng", {"--picture", "crc.png"}, {}, {"crc.png", "damaged"}},
    // Was taken silently.
    {"PictureCutShortGif", {"--picture", "cut.gif"}, {}, {"cut.gif", "cut short"}},
    // Hung for ever.
    {"PictureIsAFifo", {"--picture", "fifo.png"}, {}, {"fifo.png", "not a regular file"}},
    // Was replaced by a regular file.
    {"OutputIsAFifo", {"--canvas", "fifo.png"}, {}, {"fifo.png", "not a regular file"}, true},
    // Said only "Unable to read image data".
    {"PictureTooLarge", {"--picture", "huge.png"}, {}, {"huge.png", "20000 × 20000", "16384"}},
    // The message stopped at the NUL.
    {"NulInScript", {}, QByteArray("move 0 1\0x 5\n", 13), {"line 1", "\"1\\x00x\" is not"}},
    // Exited 0, silently, having written nothing.
    {"NoOutputNamed", {"a.txt"}, {}, {"nothing to write", "--canvas", "--screen"}, true},
    // Played a recording made under a style sheet into a canvas of another size.
    {"RecordedOnAnotherCanvas", {"other-canvas.txt"}, {},
     {"other-canvas.txt", "canvas of 457 \u00d7 319 pixels", "453 \u00d7 315 pixels"}},
    {"StyleSheetGivesAnotherCanvas", {"-stylesheet", "frame.qss", "recorded.txt"}, {},
     {"recorded.txt", "canvas of 453 \u00d7 315 pixels", "plays into one of"}},
    {"RecordedCanvasDoesNotRead", {}, "# lumbrisca 1.0: a recorded session\n# canvas: 453 x\n",
     {"standard input, line 2", "canvas"}},
    // A recording on a picture of the user's own plays only from that picture.
    {"RecordedOnAnotherPicture", {"--picture", "pic.png", "on-photo.txt"}, {},
     {"on-photo.txt", "\"photo.jpg\", 4000 \u00d7 3000 pixels", "\"pic.png\" is 120 \u00d7 90"}},
    {"RecordedOnAPictureNoneGiven", {"on-photo.txt"}, {},
     {"on-photo.txt", "\"photo.jpg\", 4000 \u00d7 3000 pixels", "--picture"}},
    {"RecordedOnTheSampleGivenAPicture", {"--picture", "pic.png", "recorded.txt"}, {},
     {"recorded.txt", "the built-in sample, 555 \u00d7 480 pixels", "120 \u00d7 90"}},
    // A canvas is never larger than its picture.
    {"RecordedCanvasLargerThanThePicture", {"--picture", "pic.png", "wide-on-pic.txt"}, {},
     {"wide-on-pic.txt", "canvas of 200 \u00d7 90 pixels", "120 \u00d7 90 pixels"}},
    // Found only once the events before it have played: still no file written.
    {"OpenOfAPictureThatCannotBeRead", {"--picture", "pic.png", "--output", "out.png"},
     "down 1 5 5\nup 1 5 5\nopen missing.png\n",
     {"standard input, line 3", "\"missing.png\": No such file or directory"}},
    {"PictureOutputDirectoryMissing", {"--output", "nodir/out.png"}, {}, {"nodir/out.png"}, true},
    {"PictureOutputIsTheCanvasOutput", {"--output", "x.png", "--canvas", "./x.png"}, {},
     {"--canvas and --output", "same file"}, true},
    {"PictureOutputIsAFifo", {"--output", "fifo.png"}, {}, {"fifo.png", "not a regular file"},
     true},
    // Wrote PNG bytes under the GIF's name.
    {"PictureOutputOfATypeThatCannotBeWritten", {"--output", "x.gif"}, {},
     {"x.gif", "GIF pictures cannot be written"}, true},
    // Wrote the picture squeezed to 256 pixels a side, with exit status 0.
    {"PictureOutputIsAnIcon", {"--output", "x.ico"}, {}, {"x.ico", "ICO pictures cannot be written"},
     true},
    // Found only when the picture was moved into place, after the canvas image was.
    {"PictureOutputIsADirectory", {"--output", "folder.png"}, {},
     {"picture \"folder.png\"", "Is a directory"}},
};

class ReplayBadInput : public ReplayTool, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(ReplayBadInput, OneMessageStatusTwoAndNoFileWritten)
{
    const BadInputCase& c = GetParam();
    ASSERT_TRUE(writeFile(path("bad.txt"), "down 1 5 5\nstrength 300\n"));
    ASSERT_TRUE(writeFile(path("notes.txt"), "not a picture\n"));
    ASSERT_TRUE(writeFile(path("a.txt"), "down 1 5 5\n"));
    ASSERT_TRUE(writeFile(path("b.txt"), "down 1 6 6\n"));
    ASSERT_TRUE(writeFile(path("other-canvas.txt"), recordingOn({457, 319}, "down 1 5 5\n")));
    ASSERT_TRUE(writeFile(path("recorded.txt"), recordingOn({453, 315}, "down 1 5 5\n")));
    ASSERT_TRUE(writeFile(path("frame.qss"), "QFrame { border: 7px }\n"));
    ASSERT_TRUE(writeFile(path("empty.png"), {}));
    const auto recording = [](script::PixelSize canvas, const char* picture,
                              script::PixelSize size) {
        QByteArray text;
        for (const std::string& line :
             script::headerLines({"lumbrisca", "1.0", canvas, picture, size}))
            text += QByteArray::fromStdString(line) + '\n';
        return text + "down 1 5 5\n";
    };
    ASSERT_TRUE(writeFile(path("on-photo.txt"), recording({900, 600}, "photo.jpg", {4000, 3000})));
    ASSERT_TRUE(writeFile(path("wide-on-pic.txt"), recording({200, 90}, "pic.png", {120, 90})));
    ASSERT_TRUE(writeFile(path("existing.png"), "old"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.png")));
    const QByteArray png = readFile(path("pic.png"));
    ASSERT_TRUE(writeFile(path("cut.png"), png.left(png.size() / 2)));
    ASSERT_TRUE(test_support::noisePicture(QSize(30, 1000), 4).save(path("tall.png")));
    const QByteArray tall = readFile(path("tall.png"));
    ASSERT_TRUE(writeFile(path("cut-low.png"), tall.left(tall.size() * 6 / 10)));
    QByteArray crc = png;
    crc[crc.indexOf("IDAT") + 10] = static_cast<char>(crc[crc.indexOf("IDAT") + 10] ^ 1);
    ASSERT_TRUE(writeFile(path("crc.png"), crc));
    const QByteArray gif = gif87a(20, 10, std::vector<std::uint8_t>(200, 3),
                                  std::vector<QRgb>(16, qRgb(1, 2, 3)));
    ASSERT_TRUE(writeFile(path("cut.gif"), gif.left(gif.size() - 8)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.png")).constData(), 0600), 0);
    ASSERT_TRUE(writeFile(path("huge.png"), pngClaimingSize(png, 20000, 20000)));
    ASSERT_EQ(::link(QFile::encodeName(path("existing.png")).constData(),
                     QFile::encodeName(path("hard.png")).constData()),
              0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("out")));
    ASSERT_TRUE(QFile::link(QStringLiteral("out"), path("link")));
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::NoDotAndDotDot);

    QStringList args = c.args;
    if (!c.ownOutputs)
        args << QStringLiteral("--canvas") << QStringLiteral("existing.png")
             << QStringLiteral("--screen") << QStringLiteral("new.png");
    const ReplayRun r = run(args, c.script);

    EXPECT_EQ(r.exitCode, 2) << show(r);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.endsWith('\n') && r.err.count('\n') == 1)
        << "not one line: " << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("lumbrisca-replay: ")) << r.err.toStdString();
    for (const QString& piece : c.mustSay)
        EXPECT_TRUE(r.err.contains(piece.toUtf8()))
            << "no \"" << piece.toStdString() << "\" in: " << r.err.toStdString();
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              before)
        << "files were written or left behind";
    EXPECT_EQ(readFile(path("existing.png")), QByteArray("old"));
    EXPECT_TRUE(QDir(path("out")).isEmpty()) << "files were written in out/";
    EXPECT_FALSE(QFileInfo(path("fifo.png")).isFile()) << "the FIFO was replaced";
}

INSTANTIATE_TEST_SUITE_P(Replay, ReplayBadInput, ::testing::ValuesIn(BadInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
