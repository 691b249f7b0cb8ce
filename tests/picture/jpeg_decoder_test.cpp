// A JPEG decoded by libjpeg straight into the picture's memory: every shape a camera or
// another program writes gives the very pixels Qt's reader gives (which the program showed
// and saved before), the rows it reports as decoded are final when it reports them, and the
// memory it decodes into behaves as any image's.

#include "jpeg_test_files.h"
#include "picture/jpeg_bands.h"
#include "picture/jpeg_decoder.h"
#include "picture/large_image.h"
#include "picture/picture_file.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using picture::JpegDecoded;
using picture::JpegDecodeSettings;
using testjpeg::Model;
using testjpeg::sampled;

// The first pixel where `actual` differs from `expected`, or "" where none does.
std::string firstDifference(const QImage& actual, const QImage& expected)
{
    // Sizes are compared first, so the loop never asks for a pixel outside either picture. Two
    // null images have equal sizes and no rows, and so count as equal; the test of damaged files
    // relies on this.
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
               " instead of " + std::to_string(expected.width()) + "x" +
               std::to_string(expected.height());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                // The longest line is 56 characters, with both numbers at 11 and both colours at
                // 8, so the buffer always holds it whole.
                char line[96];
                std::snprintf(line, sizeof line, "(%d, %d): %08x instead of %08x", x, y,
                              actual.pixel(x, y), expected.pixel(x, y));
                return line;
            }
    return "";
}

// Gives the reference pixels, by Qt's own JPEG reader and without libjpeg being called from here.
QImage decodedByQt(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    // Setting the colour space changes only the label on the image; the pixel values stay as Qt
    // decoded them.
    image.setColorSpace(QColorSpace());
    return image;
}

// One kind of JPEG with the size to encode it at; the tests run through the list below in a loop,
// with the name as their trace.
struct Shape {
    const char* name;
    testjpeg::Settings settings;
    int width, height;
};

std::vector<Shape> shapes()
{
    // Sizes that do not fill their last MCU are wanted here: 203 × 141 at 2 × 2 sampling leaves 11
    // columns and 13 rows in the last ones. One pixel is the extreme of this.
    return {
        {"4:2:0", sampled(Model::YCbCr, 2, 2), 203, 141},
        {"4:2:2", sampled(Model::YCbCr, 2, 1), 130, 77},
        {"4:4:0", sampled(Model::YCbCr, 1, 2), 99, 131},
        {"4:4:4", sampled(Model::YCbCr, 1, 1), 64, 48},
        {"grey", sampled(Model::Grey, 1, 1), 71, 90},
        {"RGB", sampled(Model::Rgb, 1, 1), 45, 33},
        {"CMYK", sampled(Model::Cmyk, 1, 1), 40, 31},
        {"progressive", progressive(sampled(Model::YCbCr, 2, 2)), 170, 150},
        {"restart markers", withRestarts(sampled(Model::YCbCr, 2, 1), 3), 150, 130},
        {"arithmetic", arithmetic(sampled(Model::YCbCr, 1, 2)), 88, 67},
        {"one pixel", sampled(Model::YCbCr, 2, 2), 1, 1},
        // Taller than a band of rows, not a multiple of one.
        {"many bands", sampled(Model::YCbCr, 2, 2), 37, JpegDecodeSettings::RowsBand * 3 + 5},
    };
}

}  // namespace

// Guards against the picture's pixels changing with the decoder: a JPEG saved back from its
// blocks, or compared with what another viewer shows, must see what Qt's reader gave.
TEST(JpegDecoder, ReadPictureGivesQtsPixelsForEveryShape)
{
    QTemporaryDir dir;
    // CMYK is in this loop too: readPicture must give Qt's pixels for it, although decodeJpeg
    // alone answers NotRgb, as a test below expects.
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const QByteArray jpeg = testjpeg::encode(testjpeg::pattern(s.width, s.height), s.settings);
        const QString path = dir.filePath(QStringLiteral("picture.jpg"));
        QFile file(path);
        // The same path serves each shape in turn, so the file is truncated; otherwise a shorter
        // JPEG would keep the tail of a longer one before it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(jpeg), jpeg.size());
        // Closing writes out what QFile still buffers, which has to happen before readPicture
        // opens the path.
        file.close();
        picture::OpenedPicture opened;
        const auto error = picture::readPicture(path, opened);
        ASSERT_FALSE(error) << qPrintable(*error);
        EXPECT_EQ(opened.rgb.format(), QImage::Format_RGB32);
        EXPECT_TRUE(opened.alpha.isNull());
        EXPECT_EQ(firstDifference(opened.rgb, decodedByQt(jpeg)), "");
    }
}

TEST(JpegDecoder, ReportsRowsInOrderAndEachIsFinalWhenReported)
{
    for (const Shape& s : shapes()) {
        // decodeJpeg gives no picture for CMYK, so there are no rows to follow.
        if (s.settings.model == Model::Cmyk)
            continue;
        SCOPED_TRACE(s.name);
        const QByteArray jpeg = testjpeg::encode(testjpeg::pattern(s.width, s.height), s.settings);
        // Collects the rows as they looked at the moment they were reported. A row altered after
        // its report would differ here from the finished image, which the last comparison of the
        // loop catches.
        QImage seen(s.width, s.height, QImage::Format_RGB32);
        std::vector<int> reported;
        JpegDecodeSettings settings;
        settings.rowsDecoded = [&](const QImage& image, int rows) {
            // Each report is a total of rows done, so the previous one is also the index of the
            // first new row: after 8, a report of 16 copies rows 8 to 15.
            const int from = reported.empty() ? 0 : reported.back();
            for (int y = from; y < rows; ++y)
                std::memcpy(seen.scanLine(y), image.constScanLine(y), std::size_t(s.width) * 4);
            reported.push_back(rows);
        };
        const JpegDecoded decoded = picture::decodeJpeg(jpeg, settings);
        ASSERT_EQ(decoded.outcome, JpegDecoded::Outcome::Decoded);
        ASSERT_FALSE(reported.empty());
        // The last report must cover the full height; short of that, some rows of the copy would
        // never have been filled.
        EXPECT_EQ(reported.back(), s.height);
        for (std::size_t i = 0; i < reported.size(); ++i) {
            // Each report must add at least one row and at most one band. The shape of three bands
            // and five rows therefore needs four reports or more.
            const int from = i == 0 ? 0 : reported[i - 1];
            EXPECT_GT(reported[i], from);
            EXPECT_LE(reported[i] - from, JpegDecodeSettings::RowsBand);
        }
        EXPECT_EQ(firstDifference(seen, decoded.image), "");
    }
}

TEST(JpegDecoder, TellsWhatItCouldNotDecode)
{
    const QByteArray jpeg =
        testjpeg::encode(testjpeg::pattern(120, 90), sampled(Model::YCbCr, 2, 2));
    const QByteArray cmyk = testjpeg::encode(testjpeg::pattern(40, 30), sampled(Model::Cmyk, 1, 1));
    const auto noMemory = [](QSize) { return QImage(); };
    // Half of 120 × 90 is 60 × 45, a valid image but not the one asked for. It must be refused
    // like a null one, since the decoded rows would not fit in it.
    const auto wrongSize = [](QSize size) { return QImage(size / 2, QImage::Format_RGB32); };
    const struct {
        const char* name;
        QByteArray bytes;
        std::function<int(QSize)> eighths;
        std::function<QImage(QSize)> allocate;
        JpegDecoded::Outcome outcome;
        bool sized;  // the header was read
    } cases[] = {
        {"not a JPEG", QByteArray("GIF89a not at all"), {}, {}, JpegDecoded::Outcome::Damaged,
         false},
        {"cut short in its header", jpeg.left(40), {}, {}, JpegDecoded::Outcome::Damaged, false},
        {"cut short in its data", jpeg.left(jpeg.size() / 2), {}, {},
         JpegDecoded::Outcome::CutShort, true},
        {"CMYK", cmyk, {}, {}, JpegDecoded::Outcome::NotRgb, true},
        {"no scale chosen", jpeg, [](QSize) { return 0; }, {}, JpegDecoded::Outcome::Skipped,
         true},
        {"no memory to decode into", jpeg, {}, noMemory, JpegDecoded::Outcome::NoMemory, true},
        {"memory of the wrong size", jpeg, {}, wrongSize, JpegDecoded::Outcome::NoMemory, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegDecodeSettings settings;
        settings.eighths = c.eighths;
        settings.allocate = c.allocate;
        const JpegDecoded decoded = picture::decodeJpeg(c.bytes, settings);
        EXPECT_EQ(decoded.outcome, c.outcome);
        // The stored size is known as soon as the header has been read, so it is expected even
        // where decoding then stops, as for CMYK or a scale of 0.
        EXPECT_EQ(decoded.stored.isValid(), c.sized);
        // Among these outcomes only CutShort comes with an image; the others must leave it null.
        EXPECT_EQ(decoded.image.isNull(), c.outcome != JpegDecoded::Outcome::CutShort);
    }
}

TEST(JpegDecoder, ScaledDecodeHasTheScaledSize)
{
    const QByteArray jpeg =
        testjpeg::encode(testjpeg::pattern(203, 141), sampled(Model::YCbCr, 2, 2));
    for (int eighths = 1; eighths <= 8; ++eighths) {
        JpegDecodeSettings settings;
        settings.eighths = [eighths](QSize) { return eighths; };
        // Even scales run with the fast setting and odd ones without, so the size is checked under
        // both.
        settings.fast = eighths % 2 == 0;
        const JpegDecoded decoded = picture::decodeJpeg(jpeg, settings);
        ASSERT_EQ(decoded.outcome, JpegDecoded::Outcome::Decoded) << eighths;
        // The stored size stays that of the file whatever the scale. At one eighth the image is 26
        // × 18, from 25.4 and 17.6 rounded up.
        EXPECT_EQ(decoded.stored, QSize(203, 141));
        // libjpeg rounds a scaled side up.
        EXPECT_EQ(decoded.image.size(), QSize((203 * eighths + 7) / 8, (141 * eighths + 7) / 8))
            << eighths;
    }
}

TEST(LargeImage, BehavesAsAnImageOfItsSizeAndFormat)
{
    // Every size has at least two rows, because the checks below mark the first and the last row
    // separately; in a single row the second mark would overwrite the first.
    const struct {
        QSize size;
        QImage::Format format;
    } cases[] = {
        {{3000, 2000}, QImage::Format_RGB32},    // in huge pages where the kernel gives them
        {{4097, 1100}, QImage::Format_Alpha8},  // rows padded to 4 bytes
        {{1001, 3001}, QImage::Format_RGB888},
        {{64, 48}, QImage::Format_RGB32},        // small: QImage's own memory
        {{1, 2}, QImage::Format_ARGB32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        QImage image = picture::largeImage(c.size, c.format);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.format(), c.format);
        // Rows have to start on 4-byte boundaries as in QImage's own memory: 4097 bytes of Alpha8
        // need a row of at least 4100, and 1001 RGB888 pixels, 3003 bytes, one of at least 3004.
        EXPECT_EQ(image.bytesPerLine() % 4, 0);
        EXPECT_GE(image.bytesPerLine(), c.size.width() * image.depth() / 8);
        // Fills each row to its full length, padding included, so the memory must really reach to
        // the end of the last row.
        for (int y = 0; y < c.size.height(); ++y)
            std::memset(image.scanLine(y), 0x11, std::size_t(image.bytesPerLine()));
        // constBits() does not detach, so the address can be compared after the next write to see
        // whether that write moved the pixels.
        const uchar* before = image.constBits();
        // Written alone, it is written in place; a copy written detaches and leaves it.
        image.scanLine(c.size.height() - 1)[0] = 0x22;
        EXPECT_EQ(image.constBits(), before);
        QImage copy = image;
        copy.scanLine(0)[0] = 0x33;
        // The original keeps its first row, while the copy has the 0x22 written before it was
        // made: detaching copied the contents and did not start afresh.
        EXPECT_EQ(image.constScanLine(0)[0], 0x11);
        EXPECT_EQ(copy.constScanLine(c.size.height() - 1)[0], 0x22);
    }
    EXPECT_TRUE(picture::largeImage(QSize(0, 10), QImage::Format_RGB32).isNull());
}

// A JPEG with restart markers, decoded in bands on several threads, gives the very pixels of
// its decode whole, at every scale the quick view takes, for every way its markers fall.
TEST(JpegBands, DecodedOnThreadsTheyGiveThePixelsOfTheWholeDecode)
{
    // The interval is counted in MCUs, not rows, so what it means depends on width and sampling: 5
    // is half a row of the 150 pixels at 4:2:2, which are 10 MCUs.
    const auto restarts = [](Model model, int across, int down, int interval) {
        return withRestarts(sampled(model, across, down), interval);
    };
    const struct {
        const char* name;
        testjpeg::Settings settings;
        int width, height;
        bool cut;  // whether it can be cut into bands at all
    } cases[] = {
        // 203 pixels are 13 MCUs of 16 a row.
        {"4:2:0, a marker every MCU row", restarts(Model::YCbCr, 2, 2, 13), 203, 301, true},
        {"4:2:0, every MCU", restarts(Model::YCbCr, 2, 2, 1), 203, 150, true},
        {"4:2:0, two rows an interval", restarts(Model::YCbCr, 2, 2, 26), 203, 301, true},
        {"4:2:2, every 5 MCUs", restarts(Model::YCbCr, 2, 1, 5), 150, 203, true},
        {"4:4:4", restarts(Model::YCbCr, 1, 1, 4), 64, 200, true},
        {"grey", restarts(Model::Grey, 1, 1, 9), 71, 190, true},
        {"more than eight intervals a band", restarts(Model::YCbCr, 2, 2, 1), 64, 400, true},
        {"no markers", sampled(Model::YCbCr, 2, 2), 203, 301, false},
        {"an interval longer than the picture", restarts(Model::YCbCr, 2, 2, 9999), 100, 100,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = testjpeg::encode(testjpeg::pattern(c.width, c.height), c.settings);
        // Files that cannot be cut still go through the loops below, where asking for threads must
        // change nothing. For 100 × 100 at 4:2:0 there are 49 MCUs, so an interval of 9999 is
        // never reached.
        EXPECT_EQ(picture::jpegBands(jpeg, 4).empty(), !c.cut);
        for (int eighths = 1; eighths <= 4; ++eighths) {
            SCOPED_TRACE("eighths " + std::to_string(eighths));
            JpegDecodeSettings settings;
            settings.eighths = [eighths](QSize) { return eighths; };
            settings.fast = true;
            // The whole decode has to come before the thread count is set, as the same settings
            // object is used for both.
            const JpegDecoded whole = picture::decodeJpeg(jpeg, settings);
            ASSERT_EQ(whole.outcome, JpegDecoded::Outcome::Decoded);
            // A height of 301 is 19 MCU rows at 4:2:0, which none of these counts divides evenly,
            // so bands of unequal height are met as well.
            for (const int threads : {2, 3, 7}) {
                settings.threads = threads;
                const JpegDecoded banded = picture::decodeJpeg(jpeg, settings);
                ASSERT_EQ(banded.outcome, JpegDecoded::Outcome::Decoded) << threads;
                EXPECT_EQ(banded.stored, whole.stored);
                EXPECT_EQ(firstDifference(banded.image, whole.image), "") << threads;
            }
        }
    }
}

// A damaged file is told as the whole decode tells it, however it was cut.
TEST(JpegBands, ADamagedFileIsToldAsTheWholeDecodeTellsIt)
{
    // With 13 MCUs a row and 19 rows there is a marker between each two rows, 18 in all. Their
    // second bytes run from 0xd0 to 0xd7 and start again, so the first 0xd3 is the fourth marker.
    const QByteArray jpeg = testjpeg::encode(testjpeg::pattern(203, 301),
                                             withRestarts(sampled(Model::YCbCr, 2, 2), 13));
    QByteArray marker = jpeg;
    // The fourth restart marker made the sixth: out of order.
    qsizetype found = -1;
    // The bytes are cast to uchar because a signed char would hold 0xff as -1 and never match.
    // Within the coded data a 0xff that is not a marker is followed by a zero, so this pair cannot
    // be picture data there.
    for (qsizetype i = 0, seen = 0; i + 1 < marker.size(); ++i)
        if (uchar(marker[i]) == 0xff && uchar(marker[i + 1]) == 0xd3 && ++seen == 1) {
            found = i + 1;
            break;
        }
    ASSERT_GT(found, 0);
    marker[found] = char(0xd5);
    // Cut in the middle of the data, with a marker out of order, and without the two bytes of the
    // end marker.
    const QByteArray cases[] = {jpeg.left(jpeg.size() / 2), marker, jpeg.left(jpeg.size() - 2)};
    for (const QByteArray& bytes : cases) {
        JpegDecodeSettings settings;
        settings.fast = true;
        settings.eighths = [](QSize) { return 1; };
        // No fixed outcome is demanded for the damage, only that four threads report the same
        // outcome and the same pixels as the decode without them, including where both give no
        // image.
        const JpegDecoded whole = picture::decodeJpeg(bytes, settings);
        settings.threads = 4;
        const JpegDecoded banded = picture::decodeJpeg(bytes, settings);
        EXPECT_EQ(banded.outcome, whole.outcome);
        EXPECT_EQ(firstDifference(banded.image, whole.image), "");
    }
}
