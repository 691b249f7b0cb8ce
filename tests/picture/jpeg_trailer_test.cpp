// A JPEG saved after a stroke keeps what followed its primary image: a phone's video or any
// other bytes appended to the file, and a camera's MPF preview images, whose MP Index still
// points at them (exiftool takes the second image out of the saved file), for a baseline file
// (its scan spliced) and a progressive one (written from its coefficients). A damaged MPF
// block is left as it was, and the trailer kept all the same.

#include "jpeg_test_files.h"
#include "picture/jpeg_trailer.h"
#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace {

using picturetest::readFile;
using picturetest::withMetadata;
using picturetest::writeFile;

enum class Mpf { None, BigEndian, LittleEndian, Damaged };

// Numbers of an MP header in its own byte order.
struct MpOrder {
    bool big = true;
    void put(QByteArray& bytes, qsizetype at, uint32_t value, int width) const
    {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = char((value >> (big ? 8 * (width - 1 - i) : 8 * i)) & 0xFF);
    }
    uint32_t get(const QByteArray& bytes, qsizetype at, int width) const
    {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= uint32_t(uint8_t(bytes[at + i])) << (big ? 8 * (width - 1 - i) : 8 * i);
        return value;
    }
};

// Offsets within the MPF block, counted from its byte-order mark, as a camera lays it out:
// the MP Index IFD right after the header with three tags, then the two 16-byte MPEntries.
constexpr int kIfd = 8;
constexpr int kEntries = kIfd + 2 + 3 * 12 + 4;
constexpr int kBlockLength = kEntries + 2 * 16;

// The APP2 data of an MPF block for two images, their sizes and offsets still 0.
QByteArray mpfBlock(const MpOrder& order, bool damaged)
{
    QByteArray block = QByteArray("MPF\0", 4) + QByteArray(kBlockLength, '\0');
    const qsizetype h = 4;
    block.replace(h, 2, order.big ? "MM" : "II");
    order.put(block, h + 2, 42, 2);
    // A damaged block's IFD is said to be far past its end.
    order.put(block, h + 4, damaged ? 0x7FFFFFF0u : kIfd, 4);
    order.put(block, h + kIfd, 3, 2);
    const struct {
        uint32_t tag, type, count, value;
    } tags[] = {
        {0xB000, 7, 4, 0},              // MPFVersion "0100", set below
        {0xB001, 4, 1, 2},              // NumberOfImages
        {0xB002, 7, 32, kEntries},      // MPEntry
    };
    for (int t = 0; t < 3; ++t) {
        const qsizetype at = h + kIfd + 2 + t * 12;
        order.put(block, at, tags[t].tag, 2);
        order.put(block, at + 2, tags[t].type, 2);
        order.put(block, at + 4, tags[t].count, 4);
        order.put(block, at + 8, tags[t].value, 4);
    }
    block.replace(h + kIfd + 2 + 8, 4, "0100");
    order.put(block, h + kEntries, 0x20030000u, 4);       // primary image, baseline
    order.put(block, h + kEntries + 16, 0x00020002u, 4);  // a stereo view
    return block;
}

// Where the MP header's byte-order mark is in `jpeg`.
qsizetype mpHeaderOf(const QByteArray& jpeg) { return jpeg.indexOf(QByteArray("MPF\0", 4)) + 4; }

struct Case {
    const char* name;
    bool progressive;
    Mpf mpf;
    bool exifThumbnail;  // made again by the save, so that the MPF block moves in the file
};

class JpegTrailer : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

// The file a camera or phone writes for `c`: the primary picture, then `trailer`. Its MP
// Index, where it has one, is made right for the file as written.
QByteArray original(const Case& c, const QByteArray& trailer)
{
    testjpeg::Settings settings = testjpeg::sampled(testjpeg::Model::YCbCr, 2, 2);
    if (c.progressive)
        settings = testjpeg::progressive(settings);
    const MpOrder order{c.mpf != Mpf::LittleEndian};
    if (c.mpf != Mpf::None)
        settings.markers.push_back({0xE2, mpfBlock(order, c.mpf == Mpf::Damaged)});
    QByteArray primary = testjpeg::encode(testjpeg::pattern(96, 64), settings);
    if (c.exifThumbnail) {
        const QByteArray thumbnail =
            picturetest::encode(testjpeg::pattern(24, 16), "jpeg", 90);
        primary = withMetadata(primary, [&](Exiv2::Image& image) {
            image.exifData()["Exif.Image.Artist"] = "Ada Halvoreng";
            Exiv2::ExifThumb(image.exifData())
                .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                  long(thumbnail.size()));
        });
    }
    if (c.mpf == Mpf::BigEndian || c.mpf == Mpf::LittleEndian) {
        const qsizetype h = mpHeaderOf(primary);
        order.put(primary, h + kEntries + 4, uint32_t(primary.size()), 4);
        order.put(primary, h + kEntries + 16 + 4, uint32_t(trailer.size()), 4);
        order.put(primary, h + kEntries + 16 + 8, uint32_t(primary.size() - h), 4);
    }
    return primary + trailer;
}

// What exiftool takes out of `path` as the second MPF image; empty where it is not installed.
QByteArray secondImageByExiftool(const QString& path, bool& ran)
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    ran = !exiftool.isEmpty();
    if (!ran)
        return {};
    QProcess judge;
    judge.start(exiftool, {QStringLiteral("-b"), QStringLiteral("-MPImage2"), path});
    EXPECT_TRUE(judge.waitForFinished(60000));
    return judge.readAllStandardOutput();
}

TEST_P(JpegTrailer, StrokeAndSaveKeepsWhatFollowsThePrimaryImage)
{
    const Case& c = GetParam();
    QImage preview(160, 120, QImage::Format_RGB32);
    preview.fill(qRgb(200, 30, 30));
    static const char video[] = "\0\0\0\x18" "ftypmp42 a phone's video \xFF\xD9 after the picture";
    const QByteArray second = c.mpf == Mpf::None ? QByteArray(video, sizeof video - 1)
                                                 : picturetest::encode(preview, "jpeg", 80);
    const QString path = file("photo.jpg");
    writeFile(path, original(c, second));
    if (c.mpf == Mpf::BigEndian || c.mpf == Mpf::LittleEndian) {
        bool ran = false;
        const QByteArray taken = secondImageByExiftool(path, ran);
        if (ran) {
            ASSERT_EQ(taken, second) << "the test's own MPF file is not as exiftool reads one";
        }
    }

    // Saved twice, so that the second save starts from a file the first one wrote.
    QByteArray before = original(c, second);
    bool exiftoolRan = true;
    for (const QRect& stroke : {QRect(40, 20, 30, 12), QRect(4, 40, 20, 20)}) {
        SCOPED_TRACE(testing::Message() << "stroke at " << stroke.x() << ", " << stroke.y());
        picture::OpenedPicture opened;
        const auto error = picture::readPicture(path, opened);
        ASSERT_FALSE(error) << qPrintable(*error);
        QImage edited = opened.rgb.copy();
        for (int y = stroke.top(); y <= stroke.bottom(); ++y)
            for (int x = stroke.left(); x <= stroke.right(); ++x)
                edited.setPixel(x, y, qRgb(250, 10, 10));
        const picture::JpegOriginal was{opened.fileBytes, {stroke}};
        const auto failure = picture::writePicture(path, edited, opened.alpha, "jpeg",
                                                   opened.metadata, &was);
        ASSERT_FALSE(failure) << qPrintable(*failure);
        const QByteArray after = readFile(path);

        ASSERT_GT(after.size(), second.size());
        EXPECT_EQ(after.right(second.size()), second);
        const QByteArray primary = after.left(after.size() - second.size());
        EXPECT_TRUE(primary.endsWith("\xFF\xD9"));
        EXPECT_NE(primary, before.left(before.size() - second.size()))
            << "the stroke was not saved";

        // The primary image alone still decodes, with the stroke.
        const QString alone = file("primary.jpg");
        writeFile(alone, primary);
        picture::OpenedPicture reread;
        ASSERT_FALSE(picture::readPicture(alone, reread));
        EXPECT_EQ(reread.rgb.size(), QSize(96, 64));
        const QPoint middle = stroke.center();
        EXPECT_GT(qRed(reread.rgb.pixel(middle)), 200);
        EXPECT_LT(qGreen(reread.rgb.pixel(middle)), 60);

        if (c.mpf == Mpf::Damaged) {
            const qsizetype h = mpHeaderOf(before);
            EXPECT_EQ(after.mid(mpHeaderOf(after), kBlockLength), before.mid(h, kBlockLength));
        }
        if (c.mpf == Mpf::BigEndian || c.mpf == Mpf::LittleEndian) {
            const MpOrder order{c.mpf == Mpf::BigEndian};
            const qsizetype h = mpHeaderOf(after);
            EXPECT_EQ(order.get(after, h + kEntries + 4, 4), uint32_t(primary.size()));
            EXPECT_EQ(order.get(after, h + kEntries + 16 + 8, 4), uint32_t(primary.size() - h));
            const QByteArray taken = secondImageByExiftool(path, exiftoolRan);
            if (exiftoolRan) {
                EXPECT_EQ(taken, second);
            }
        }
        before = after;
    }
    if (!exiftoolRan)
        GTEST_SKIP() << "exiftool is not installed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegTrailer,
    testing::Values(Case{"plain bytes after a baseline picture", false, Mpf::None, false},
                    Case{"plain bytes after a progressive picture", true, Mpf::None, false},
                    Case{"big-endian MPF with a new thumbnail", false, Mpf::BigEndian, true},
                    Case{"little-endian MPF", false, Mpf::LittleEndian, false},
                    Case{"progressive with MPF", true, Mpf::LittleEndian, true},
                    Case{"damaged MPF", false, Mpf::Damaged, false}),
    testjpeg::CaseName());

}  // namespace

namespace {

// A JPEG's bytes laid out by hand: `segments` after the SOI, then one scan of `scan` and
// the EOI.
QByteArray handMade(const QByteArray& segments, const QByteArray& scan)
{
    return QByteArray("\xFF\xD8", 2) + segments +
           QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + scan +
           QByteArray("\xFF\xD9", 2);
}

QByteArray segment(char marker, const QByteArray& data)
{
    const int length = int(data.size()) + 2;
    return QByteArray("\xFF", 1) + marker + char(length >> 8) + char(length & 0xFF) + data;
}

// The primary image's end is found past whatever its scans hold that looks like a marker, and
// nothing is found in bytes that end before it.
TEST(JpegPrimaryEnd, SkipsScanDataAndRefusesCutFiles)
{
    const QByteArray stuffed = handMade(segment('\xFE', "a comment \xFF\xD9"),
                                        QByteArray("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF", 9));
    const QByteArray twoScans =
        handMade({}, QByteArray("\x01\xFF\x00", 3) +
                         QByteArray("\xFF\xC4\x00\x03\x00\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F"
                                    "\x00\x02\xFF\xD7\x03", 19));
    const testjpeg::Settings settings = testjpeg::withRestarts(
        testjpeg::progressive(testjpeg::sampled(testjpeg::Model::YCbCr, 2, 1)), 2);
    const QByteArray progressive = testjpeg::encode(testjpeg::pattern(40, 24), settings);
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<qsizetype> end;
    } cases[] = {
        {"stuffed bytes, a restart and fill bytes in the scan", stuffed + "\xFF\xD9 video",
         stuffed.size()},
        {"a table between two scans", twoScans + QByteArray("\0\xFF\xD8", 3), twoScans.size()},
        {"progressive with restarts", progressive + progressive, progressive.size()},
        {"no end marker", stuffed.left(stuffed.size() - 2), std::nullopt},
        {"cut in a segment", stuffed.left(8), std::nullopt},
        {"a segment longer than the file", QByteArray("\xFF\xD8\xFF\xE1\xFF\xF0\x00", 7),
         std::nullopt},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1A\n", 8), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture::jpegPrimaryEnd(c.bytes), c.end);
    }
}

// An MP Index that is not of the expected shape is left byte for byte, and the trailer is
// kept; a sound one in the same files is brought up to date.
TEST(KeepJpegTrailer, LeavesAnMpIndexOfAnotherShapeAsItWas)
{
    const MpOrder order{true};
    const QByteArray trailer = QByteArray("\xFF\xD8 the second image \xFF\xD9", 22);
    const qsizetype h = 4;  // the byte-order mark's place in the APP2 data
    const qsizetype mpEntry = h + kIfd + 2 + 2 * 12;  // the MPEntry tag
    const struct {
        const char* name;
        std::function<void(QByteArray&)> damage;
        bool updated;
    } cases[] = {
        {"sound", [](QByteArray&) {}, true},
        {"no byte-order mark", [](QByteArray& b) { b.replace(h, 2, "XX"); }, false},
        {"not 42", [&](QByteArray& b) { order.put(b, h + 2, 43, 2); }, false},
        {"IFD past the block", [&](QByteArray& b) { order.put(b, h + 4, kBlockLength, 4); },
         false},
        {"more tags than the block holds", [&](QByteArray& b) { order.put(b, h + kIfd, 900, 2); },
         false},
        {"no MPEntry tag", [&](QByteArray& b) { order.put(b, mpEntry, 0xB003, 2); }, false},
        {"MPEntry not UNDEFINED", [&](QByteArray& b) { order.put(b, mpEntry + 2, 4, 2); }, false},
        {"entries not 16 bytes each", [&](QByteArray& b) { order.put(b, mpEntry + 4, 31, 4); },
         false},
        {"entries past the block",
         [&](QByteArray& b) { order.put(b, mpEntry + 8, kBlockLength - 16, 4); }, false},
        {"an offset before the file",
         [&](QByteArray& b) { order.put(b, h + kEntries + 16 + 8, 1, 4); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray mpf = mpfBlock(order, false);
        const QByteArray app2 = segment('\xE2', mpf);
        const QByteArray scan = "\x11\x22\x33\x44\x55\x66\x77\x01\x02\x03\x04\x05";
        const QByteArray bare = handMade(app2, scan);
        // The second image's offset as the original's file has it: right after the picture.
        const qsizetype header = 2 + 4 + h;
        order.put(mpf, h + kEntries + 16 + 8, uint32_t(bare.size() - header), 4);
        c.damage(mpf);
        const QByteArray original = handMade(segment('\xE2', mpf), scan) + trailer;
        // Written again with a comment before the block and a shorter scan, so that the
        // second image comes nearer the MP header.
        QByteArray written = handMade(segment('\xFE', "moved") + segment('\xE2', mpf), "\x11\x22");
        const QByteArray primary = written;
        picture::keepJpegTrailer(original, written);
        ASSERT_EQ(written.size(), primary.size() + trailer.size());
        EXPECT_EQ(written.right(trailer.size()), trailer);
        const qsizetype at = written.indexOf(QByteArray("MPF\0", 4)) + 4;
        if (!c.updated) {
            EXPECT_EQ(written.left(primary.size()), primary);
            continue;
        }
        EXPECT_EQ(order.get(written, at + kEntries + 4, 4), uint32_t(primary.size()));
        EXPECT_EQ(order.get(written, at + kEntries + 16 + 8, 4), uint32_t(primary.size() - at));
    }
}

}  // namespace
