// A JPEG saved by copying the coded bits of the MCUs the edit did not touch is the file that
// decoding its coefficients and coding them all again gives: the same coefficients (and, for
// the files libjpeg makes, the same bytes), read by libjpeg, djpeg and Qt. Files whose scan
// cannot be copied (tables made for the picture, progressive, arithmetic, damaged) are saved
// the slower way, and the index of a damaged scan is refused with a line.

#include "jpeg_test_files.h"
#include "picture/jpeg_coefficients.h"
#include "picture/jpeg_scan_index.h"

#include <QProcess>
#include <QTransform>

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <ostream>
#include <string>

namespace {

using testjpeg::Model;

// Builds the settings shared by the test rows and puts the same two marker segments into each
// file, so that expectSameCoefficients can also check that saving carries markers over. A
// restartInterval of 0 means no restart markers.
testjpeg::Settings shape(Model model, int quality, int across, int down, int restartInterval = 0)
{
    testjpeg::Settings s =
        withRestarts(testjpeg::sampled(model, across, down, quality), restartInterval);
    // The explicit length 16 keeps the two NUL bytes: 4 for "Exif", 2 NULs and 10 for the text.
    // Without it the array would end at the first NUL.
    s.markers = {{JPEG_APP0 + 1, QByteArray("Exif\0\0not really", 16)},
                 {JPEG_COM, QByteArray("a comment of the camera's")}};
    return s;
}

// One row of the table below: how the original is made, what is painted on it, and whether
// encodeJpegPatched must report that it copied bits. The flags with defaults stand last so that a
// row can leave them out; new fields belong at the end, as rows are filled by position.
struct Case {
    const char* name;
    testjpeg::Settings settings;
    int width, height;
    int orientation;           // 1 or 6
    std::vector<QRect> strokes;  // upright coordinates
    bool copied;               // whether the untouched MCUs' bits can be copied
    // The original is one colour (its tables made for it have few codes), not a pattern.
    bool flat = false;
    // The stroke only nudges the colours, so that tables made for the original have the
    // codes its blocks need.
    bool gentle = false;
};

// One-pixel strokes in a chequerboard of cells of `step` pixels, so that touched and untouched
// MCUs alternate along each row. With step 8, row y = 0 gets x = 0, 16, 32 and row y = 8 gets x =
// 8, 24, 40; when MCUs are 8 × 8, each stroke falls into an MCU of its own.
std::vector<QRect> everyOther(int width, int height, int step)
{
    std::vector<QRect> rects;
    for (int y = 0; y < height; y += step)
        for (int x = (y / step) % 2 * step; x < width; x += 2 * step)
            rects.emplace_back(x, y, 1, 1);
    return rects;
}

// Width and height are those of the stored picture, strokes those of the upright one: a 61 × 45
// original with orientation 6 is painted as 45 × 61, so a stroke at y = 40 to 46 is inside it.
// Positions are picked against the MCU grid. For instance, 150 pixels at 4:2:0 make 10 MCUs
// across, and a stroke over x = 90 to 129 touches MCUs 5 to 8, on both sides of the end of a 7-MCU
// interval.
const Case cases[] = {
    {"4:2:0, partial MCUs at the edges", shape(Model::YCbCr, 90, 2, 2), 61, 45, 1,
     {QRect(10, 5, 20, 12)}, true},
    {"4:4:4, the first MCU", shape(Model::YCbCr, 95, 1, 1), 64, 48, 1, {QRect(0, 0, 3, 3)}, true},
    {"4:4:4, the last MCU", shape(Model::YCbCr, 95, 1, 1), 64, 48, 1, {QRect(60, 44, 4, 4)}, true},
    {"4:4:4 quality 100, the whole picture", shape(Model::YCbCr, 100, 1, 1), 40, 24, 1,
     {QRect(0, 0, 40, 24)}, true},
    {"4:2:2, adjacent MCUs and one apart", shape(Model::YCbCr, 90, 2, 1), 90, 40, 1,
     {QRect(16, 8, 16, 8), QRect(32, 8, 16, 8), QRect(70, 30, 2, 2)}, true},
    {"4:2:0, whole rows", shape(Model::YCbCr, 85, 2, 2), 100, 70, 1, {QRect(0, 16, 100, 32)},
     true},
    {"4:2:0, the last row and column cut short", shape(Model::YCbCr, 90, 2, 2), 57, 41, 1,
     {QRect(50, 0, 7, 41), QRect(0, 35, 57, 6)}, true},
    {"4:1:1", shape(Model::YCbCr, 85, 4, 1), 70, 20, 1, {QRect(40, 2, 5, 5)}, true},
    {"1 × 2 sampling", shape(Model::YCbCr, 85, 1, 2), 50, 50, 1, {QRect(0, 0, 4, 30)}, true},
    {"grey", shape(Model::Grey, 90, 1, 1), 45, 33, 1, {QRect(5, 5, 30, 3)}, true},
    {"RGB without colour transform", withoutJfif(shape(Model::Rgb, 90, 1, 1)), 40, 24, 1,
     {QRect(12, 12, 5, 5)}, true},
    // Read as YCbCr (JFIF says so), it is written with the chroma tables its scan lacks.
    {"scan tables other than those written", shape(Model::Rgb, 90, 1, 1), 40, 24, 1,
     {QRect(12, 12, 5, 5)}, false},
    {"grey, restart interval 1", shape(Model::Grey, 90, 1, 1, 1), 45, 33, 1,
     {QRect(8, 8, 9, 9)}, true},
    {"4:2:0, restart interval 1", shape(Model::YCbCr, 90, 2, 2, 1), 80, 48, 1,
     {QRect(1, 30, 60, 4)}, true},
    {"4:2:0, restart interval 7, a change across an interval's end",
     shape(Model::YCbCr, 90, 2, 2, 7), 150, 50, 1, {QRect(90, 0, 40, 10)}, true},
    {"4:4:4, restart interval 5, every other MCU", shape(Model::YCbCr, 90, 1, 1, 5), 75, 41, 1,
     everyOther(75, 41, 8), true},
    {"4:2:0, orientation 6", shape(Model::YCbCr, 90, 2, 2), 61, 45, 6, {QRect(3, 40, 30, 7)},
     true},
    {"4:2:2, orientation 6, restart interval 3", shape(Model::YCbCr, 90, 2, 1, 3), 70, 45, 6,
     {QRect(0, 0, 10, 10), QRect(30, 50, 5, 5)}, true},
    {"tables made for the picture, kept", optimised(shape(Model::YCbCr, 90, 2, 2)), 256, 160, 1,
     {QRect(100, 60, 2, 2)}, true, false, true},
    {"tables made for the picture, lacking codes the stroke needs",
     optimised(shape(Model::YCbCr, 90, 2, 2)), 61, 45, 1, {QRect(10, 5, 20, 12)}, false},
    {"tables made for the picture, restart interval 2, kept",
     optimised(shape(Model::YCbCr, 90, 1, 1, 2)), 40, 30, 1, {QRect(20, 8, 3, 3)}, true},
    {"tables made for a picture of one colour, lacking codes the stroke needs",
     optimised(shape(Model::YCbCr, 90, 2, 2)), 48, 32, 1, {QRect(10, 5, 20, 12)}, false, true},
    {"progressive", progressive(shape(Model::YCbCr, 90, 2, 2)), 64, 64, 1,
     {QRect(20, 20, 9, 9)}, false},
    {"arithmetic coding", arithmetic(shape(Model::YCbCr, 90, 2, 1)), 40, 40, 1,
     {QRect(8, 8, 8, 8)}, false},
};

// GoogleTest finds this by argument lookup and prints a failing row by its name; without it the
// parameter would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

QImage upright(const QImage& stored, int orientation)
{
    // A positive angle turns clockwise in Qt, as y grows downwards, so 61 × 45 becomes 45 × 61.
    // Any orientation but 6 comes back unturned, so a row with another value needs a case here
    // first.
    return orientation == 6 ? stored.transformed(QTransform().rotate(90)) : stored;
}

// Blocks of each component, compared; the first difference named.
void expectSameCoefficients(const testjpeg::Coefficients& actual,
                            const testjpeg::Coefficients& expected)
{
    // A failed ASSERT leaves this helper only and the calling test goes on. The asserts on
    // validity, component count and block dimensions come before the loops because those index
    // both files by the expected one's sizes.
    ASSERT_TRUE(actual.valid);
    ASSERT_TRUE(expected.valid);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.restartInterval, expected.restartInterval);
    EXPECT_EQ(actual.markers, expected.markers);
    ASSERT_EQ(actual.components.size(), expected.components.size());
    for (size_t n = 0; n < expected.components.size(); ++n) {
        const testjpeg::Component& a = actual.components[n];
        const testjpeg::Component& e = expected.components[n];
        EXPECT_EQ(a.quantisation, e.quantisation);
        ASSERT_EQ(a.widthInBlocks, e.widthInBlocks);
        ASSERT_EQ(a.heightInBlocks, e.heightInBlocks);
        for (int by = 0; by < e.heightInBlocks; ++by)
            for (int bx = 0; bx < e.widthInBlocks; ++bx)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(a.block(bx, by)[i], e.block(bx, by)[i])
                        << "component " << n << ", block (" << bx << ", " << by
                        << "), coefficient " << i;
    }
}

// The DHT segments of `jpeg` before its scan, as they are.
QByteArray huffmanSegments(const QByteArray& jpeg)
{
    QByteArray segments;
    // Starts after the two bytes of the SOI marker, which has no length field. The walk ends at
    // the SOS marker, at a byte that is not 0xFF where a marker should be, or when fewer than four
    // bytes are left to read.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        // The casts matter where char is signed: 0xC4 would otherwise be negative and never match.
        // The big-endian length counts its own two bytes but not the marker's, so a segment of
        // length 31 takes 33 bytes.
        const int length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                           static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xC4)
            segments += jpeg.mid(at, 2 + length);
        // Coded data follows the scan header and has no segment lengths, so the walk cannot
        // continue past it.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
}

// djpeg decodes `jpeg` without a warning.
void expectDjpegReads(const QByteArray& jpeg)
{
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null")});
    ASSERT_TRUE(djpeg.waitForStarted()) << "djpeg (libjpeg-turbo-progs) is needed";
    djpeg.write(jpeg);
    // Given no input file, djpeg reads standard input; closing the channel once the data is
    // written gives it the end of file it may wait for.
    djpeg.closeWriteChannel();
    ASSERT_TRUE(djpeg.waitForFinished(-1));
    EXPECT_EQ(djpeg.exitCode(), 0);
    // Warnings about damaged data go to standard error, so it has to be empty as well.
    EXPECT_EQ(djpeg.readAllStandardError(), QByteArray());
}

class SplicedJpeg : public testing::TestWithParam<Case> {};

// Saves one edit twice, first without an index, which codes all coefficients again and serves as
// the reference, then with the index of the original's scan, which lets untouched MCUs be copied.
// The two results are then compared by coefficients, by bytes where these must agree, and by
// outside decoders.
TEST_P(SplicedJpeg, IsTheFileCodingAllCoefficientsAgainGives)
{
    const Case& c = GetParam();
    QImage flat(c.width, c.height, QImage::Format_RGB32);
    flat.fill(qRgb(120, 130, 140));
    const QByteArray original =
        testjpeg::encode(c.flat ? flat : testjpeg::pattern(c.width, c.height), c.settings);
    // The edit starts from the decoded original, so that pixels outside the strokes are equal to
    // what the file shows. The orientation is handed to the encoder as an argument; the file's
    // Exif segment holds no real tag.
    const QImage shown = upright(
        QImage::fromData(original, "JPEG").convertToFormat(QImage::Format_RGB32), c.orientation);
    ASSERT_FALSE(shown.isNull());
    QImage edited = shown;
    for (const QRect& stroke : c.strokes) {
        // Clipped to the picture because setPixel must not be given coordinates outside it.
        // QRect's bottom and right are inclusive, hence the <= below.
        const QRect inside = stroke.intersected(edited.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                edited.setPixel(x, y, c.gentle ? edited.pixel(x, y) ^ 0x040404u
                                               : qRgb((x * 13) % 256, 255 - y % 256,
                                                      (x + y) % 2 ? 250 : 5));
    }

    QByteArray recoded;
    const auto failure =
        picture::encodeJpegPatched(original, edited, c.strokes, c.orientation, recoded);
    ASSERT_FALSE(failure) << qPrintable(*failure);

    QString why;
    const std::optional<picture::JpegScanIndex> index = picture::JpegScanIndex::build(original, why);
    // An index is demanded only where copying is expected. Elsewhere it may exist or not: a scan
    // can be indexed and still have tables that lack a code the stroke needs.
    if (c.copied) {
        ASSERT_TRUE(index) << qPrintable(why);
    }
    QByteArray spliced;
    bool copied = false;
    // Without an index a null pointer is passed, and the save must still succeed; `copied` tells
    // which way was taken.
    const auto splicedFailure = picture::encodeJpegPatched(
        original, edited, c.strokes, c.orientation, spliced, index ? &*index : nullptr, &copied);
    ASSERT_FALSE(splicedFailure) << qPrintable(*splicedFailure);
    EXPECT_EQ(copied, c.copied);

    expectSameCoefficients(testjpeg::read(spliced), testjpeg::read(recoded));
    // libjpeg made the original, so its untouched MCUs are coded as libjpeg codes them; only
    // tables made for the original, kept, make a file of other bytes.
    if (!c.copied || !c.settings.optimiseTables) {
        EXPECT_EQ(spliced, recoded) << "the bytes differ first at "
                                    << std::mismatch(spliced.begin(), spliced.end(),
                                                     recoded.begin(), recoded.end()).first -
                                           spliced.begin();
    }
    // Copied bits can be decoded only with the tables they were coded with, so the original's DHT
    // segments must be carried over byte for byte.
    if (c.copied && c.settings.optimiseTables) {
        EXPECT_EQ(huffmanSegments(spliced), huffmanSegments(original));
    }
    expectDjpegReads(spliced);
    const QImage decoded = QImage::fromData(spliced, "JPEG");
    // The stored size, not the upright one: with orientation 6 the file stays sideways.
    EXPECT_EQ(decoded.size(), QSize(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Originals, SplicedJpeg, testing::ValuesIn(cases), testjpeg::CaseName());

TEST(SplicedJpegWithoutChange, GivesTheFileItsOwnBytes)
{
    const QByteArray original =
        testjpeg::encode(testjpeg::pattern(40, 30), shape(Model::YCbCr, 90, 2, 2, 2));
    QString why;
    const auto index = picture::JpegScanIndex::build(original, why);
    ASSERT_TRUE(index) << qPrintable(why);
    const QImage shown = QImage::fromData(original, "JPEG").convertToFormat(QImage::Format_RGB32);
    QByteArray saved;
    // The empty stroke list says that nothing was touched, so the result must match even in its
    // restart markers and its padding bits.
    ASSERT_FALSE(picture::encodeJpegPatched(original, shown, {}, 1, saved, &*index));
    EXPECT_EQ(saved, original);
}

// The last real block of component `c` in MCU `m` (raster order within the MCU): the DC the
// next MCU's first block of that component is coded against.
int lastDc(const testjpeg::Coefficients& file, size_t c, int mcusAcross, int m)
{
    const testjpeg::Component& component = file.components[c];
    // A scan of a single component is not interleaved: its MCU is one block, whatever sampling
    // factors the component states.
    const int across = file.components.size() == 1 ? 1 : component.across;
    const int down = file.components.size() == 1 ? 1 : component.down;
    const int mx = m % mcusAcross, my = m / mcusAcross;
    // Walks back from the bottom right block, skipping those beyond the component's edge. With 7
    // blocks across and MCUs of 2, the fourth MCU has block 6 but no block 7, so block 6 counts.
    // libjpeg fills such gaps with blocks repeating the preceding DC, which leaves the predictor
    // unchanged.
    for (int y = down - 1; y >= 0; --y)
        for (int x = across - 1; x >= 0; --x) {
            const int bx = mx * across + x, by = my * down + y;
            if (bx < component.widthInBlocks && by < component.heightInBlocks)
                return component.block(bx, by)[0];
        }
    // Reached only if the MCU has no real block of this component.
    return 0;
}

// Compares the index with what libjpeg decodes from the same bytes: the MCU grid, the place of
// each restart, and the DC predictors at the start of each MCU.
TEST(JpegScanIndex, KnowsEachMcuStartAndItsPredictorsAsLibjpegReadsThem)
{
    struct Shape {
        const char* name;
        testjpeg::Settings settings;
        int width, height;
    } shapes[] = {
        {"4:2:0", shape(Model::YCbCr, 90, 2, 2), 61, 45},
        {"4:2:2, restart interval 1", shape(Model::YCbCr, 90, 2, 1, 1), 50, 20},
        {"4:4:4, restart interval 4", shape(Model::YCbCr, 100, 1, 1, 4), 45, 30},
        {"grey, restart interval 3", shape(Model::Grey, 80, 1, 1, 3), 30, 30},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const QByteArray jpeg = testjpeg::encode(testjpeg::pattern(s.width, s.height), s.settings);
        const testjpeg::Coefficients file = testjpeg::read(jpeg);
        QString why;
        const auto index = picture::JpegScanIndex::build(jpeg, why);
        ASSERT_TRUE(index) << qPrintable(why);
        const int mcuWidth = file.components.size() == 1 ? 8 : file.maxAcross * 8;
        const int mcuHeight = file.components.size() == 1 ? 8 : file.maxDown * 8;
        // Rounded up, as a partial MCU at the edge is coded in full: 61 pixels in MCUs of 16 give
        // 4, and 45 give 3.
        EXPECT_EQ(index->mcusAcross(), (s.width + mcuWidth - 1) / mcuWidth);
        EXPECT_EQ(index->mcusDown(), (s.height + mcuHeight - 1) / mcuHeight);
        const int interval = s.settings.restartInterval;
        // The last interval may be short: 30 × 30 grey is 16 MCUs, which at interval 3 makes 6
        // intervals, the last with one MCU. Without restarts the whole scan is one interval.
        EXPECT_EQ(index->intervalCount(),
                  interval ? (index->mcuCount() + interval - 1) / interval : 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.constData());
        for (int m = 0; m < index->mcuCount(); ++m) {
            const picture::JpegScanIndex::Mcu& mcu = index->mcu(m);
            const bool starts = m == 0 || (interval && m % interval == 0);
            if (starts && m > 0) {
                // Right after its restart marker, in turn.
                ASSERT_EQ(mcu.bit % 8, 0u) << "MCU " << m;
                // Mcu::bit counts from the start of the file, not of the scan, so bit / 8 indexes
                // the file's bytes directly and the marker is the two bytes before it.
                ASSERT_EQ(bytes[mcu.bit / 8 - 2], 0xFF) << "MCU " << m;
                // Restart markers run from 0xD0 to 0xD7 and begin again. At interval 1, MCU 1
                // follows 0xD0, MCU 8 follows 0xD7 and MCU 9 follows 0xD0 once more.
                ASSERT_EQ(bytes[mcu.bit / 8 - 1], 0xD0 + (m / interval - 1) % 8) << "MCU " << m;
            }
            // Predictors return to 0 at each interval's start; elsewhere they carry on from the
            // MCU before, so lastDc is not asked about an MCU before the first.
            for (size_t c = 0; c < file.components.size(); ++c)
                ASSERT_EQ(mcu.predictors[c], starts ? 0 : lastDc(file, c, index->mcusAcross(), m - 1))
                    << "MCU " << m << ", component " << c;
        }
    }
}

// Overwrites bytes in a copy without changing the length, so offsets into the original hold for
// the damaged version too.
QByteArray replaced(QByteArray bytes, qsizetype at, const QByteArray& with)
{
    bytes.replace(at, with.size(), with);
    return bytes;
}

TEST(JpegScanIndex, RefusesWhatItIsNotMadeForAndDamagedScansWithALine)
{
    const QByteArray plain = testjpeg::encode(testjpeg::pattern(64, 48), shape(Model::YCbCr, 90, 2, 2));
    const QByteArray restarts =
        testjpeg::encode(testjpeg::pattern(64, 48), shape(Model::YCbCr, 90, 2, 2, 2));
    // Inside coded data a 0xFF byte is followed by 0x00, so this pair cannot arise there by
    // chance. The rows below alter the byte after 0xFF or cut out both bytes.
    const qsizetype firstRestart = restarts.indexOf(QByteArray("\xFF\xD0", 2));
    ASSERT_GT(firstRestart, 0);
    // Three quarters of the way through the file: 4000 bytes would give 3000. The rows that damage
    // the scan need this offset to lie in coded data, past the headers.
    const qsizetype scanMiddle = plain.size() - plain.size() / 4;
    struct Refusal {
        const char* name;
        QByteArray bytes;
    } refusals[] = {
        {"not a JPEG", QByteArray("not a picture at all")},
        {"empty", QByteArray()},
        {"cut in the header", plain.left(100)},
        {"cut in the scan", plain.left(scanMiddle)},
        {"no end after the scan", plain.left(plain.size() - 2)},
        {"a marker in the scan", replaced(plain, scanMiddle, QByteArray("\xFF\xC4", 2))},
        {"ones in the scan", replaced(plain, scanMiddle, QByteArray(40, '\xFF'))},
        {"a restart marker out of turn", replaced(restarts, firstRestart + 1, QByteArray("\xD3", 1))},
        {"a restart marker missing", restarts.left(firstRestart) + restarts.mid(firstRestart + 2)},
        {"progressive", testjpeg::encode(testjpeg::pattern(16, 16),
                                         progressive(shape(Model::YCbCr, 90, 2, 2)))},
        {"arithmetic", testjpeg::encode(testjpeg::pattern(16, 16),
                                        arithmetic(shape(Model::YCbCr, 90, 2, 2)))},
    };
    for (const Refusal& r : refusals) {
        // Fresh for each row, so a message left by an earlier refusal cannot pass for this one's.
        // The checks are EXPECTs so that one failing row does not hide the rest.
        QString why;
        EXPECT_FALSE(picture::JpegScanIndex::build(r.bytes, why)) << r.name;
        EXPECT_FALSE(why.isEmpty()) << r.name;
        EXPECT_FALSE(why.contains(QLatin1Char('\n'))) << r.name;
    }
}

}  // namespace
