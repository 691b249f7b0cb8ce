// A JPEG written back from its own coefficients: every block of an MCU the edit did not touch
// is the original's bit for bit, every block of one it touched is what libjpeg's own encoder
// gives for the edited pixels with the file's tables, and the file's mode, tables, sampling
// and markers stay as they were, in every orientation.

#include "jpeg_test_files.h"
#include "picture/jpeg_coefficients.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <ostream>
#include <string>

namespace {

using testjpeg::Model;

// As the reader turns a stored picture upright: mirrored and flipped, then turned clockwise.
// This and its inverse below are written here, apart from the program's own turns, so that a
// wrong turn in the program cannot also be the one the test expects.
QImage upright(const QImage& stored, int orientation)
{
    // Mirroring and flipping come before the turn, and that order matters. For orientation 5 a
    // stored pixel (x, y) is flipped to (x, height - 1 - y), and the clockwise quarter turn then
    // puts it at (y, x), a plain transpose. Turned first and flipped after, it would land
    // elsewhere.
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    QImage out = stored.mirrored(mirror, flip);
    if (orientation >= 5 && orientation <= 7)
        out = out.transformed(QTransform().rotate(90));
    else if (orientation == 8)
        out = out.transformed(QTransform().rotate(270));
    return out;
}

// Undoes upright() by taking its steps in reverse: the opposite turn first, then the same mirror
// and flip, which are their own inverses. A 61 × 45 original of orientation 6 is 45 × 61 upright
// and comes back here as 61 × 45.
QImage stored(const QImage& upright, int orientation)
{
    QImage out = upright;
    if (orientation >= 5 && orientation <= 7)
        out = out.transformed(QTransform().rotate(270));
    else if (orientation == 8)
        out = out.transformed(QTransform().rotate(90));
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    return out.mirrored(mirror, flip);
}

// The width and height are those of the stored picture. For orientations 5 to 8 the upright
// picture has them swapped, and the stroke is given in that swapped space.
struct Case {
    const char* name;
    testjpeg::Settings settings;
    int width, height;
    int orientation;
    QRect stroke;  // in upright coordinates
};

testjpeg::Settings settings(Model model, int quality, int across, int down)
{
    testjpeg::Settings s = testjpeg::sampled(model, across, down, quality);
    // The lengths are given because these payloads hold zero bytes, at which a plain string
    // constructor would stop: 4 letters, 2 zeros and 10 letters make the 16 here. The markers must
    // come back equal after the patch.
    s.markers = {{JPEG_APP0 + 1, QByteArray("Exif\0\0not really", 16)},
                 {JPEG_COM, QByteArray("a comment of the camera's")},
                 {JPEG_APP0 + 13, QByteArray("Photoshop 3.0\0", 14) + QByteArray(40, '\x07')}};
    return s;
}

// Most sizes are no multiple of the MCU, so that the padded right and bottom edges are covered: 61
// × 45 at 2 × 2 sampling is 4 × 3 MCUs of 16 × 16, the last column and row holding only 13 pixels
// each. Each entry becomes a test of its own.
const Case cases[] = {
    {"4:2:0 quality 90, partial MCUs at the edges", settings(Model::YCbCr, 90, 2, 2), 61, 45, 1,
     QRect(10, 5, 20, 12)},
    {"4:4:4 quality 100, stroke over the bottom-right corner", settings(Model::YCbCr, 100, 1, 1),
     64, 48, 1, QRect(50, 40, 30, 30)},
    {"4:2:2 quality 95", settings(Model::YCbCr, 95, 2, 1), 77, 40, 1, QRect(33, 17, 3, 3)},
    {"4:1:1 (sampling 4 × 1)", settings(Model::YCbCr, 85, 4, 1), 70, 20, 1, QRect(40, 2, 5, 5)},
    {"1 × 2 sampling", settings(Model::YCbCr, 85, 1, 2), 50, 50, 1, QRect(0, 0, 4, 30)},
    {"progressive", progressive(settings(Model::YCbCr, 90, 2, 2)), 64, 64, 1, QRect(20, 20, 9, 9)},
    {"restart interval 3", withRestarts(settings(Model::YCbCr, 90, 2, 2), 3), 80, 48, 1,
     QRect(1, 30, 60, 4)},
    {"arithmetic coding", arithmetic(settings(Model::YCbCr, 90, 2, 1)), 40, 40, 1,
     QRect(8, 8, 8, 8)},
    {"grey", settings(Model::Grey, 90, 1, 1), 45, 33, 1, QRect(5, 5, 30, 3)},
    {"RGB without colour transform", settings(Model::Rgb, 90, 1, 1), 40, 24, 1,
     QRect(12, 12, 5, 5)},
    {"orientation 6", settings(Model::YCbCr, 90, 2, 2), 61, 45, 6, QRect(3, 40, 30, 7)},
    {"orientation 8", settings(Model::YCbCr, 90, 2, 1), 61, 45, 8, QRect(30, 2, 7, 30)},
    {"orientation 3", settings(Model::YCbCr, 90, 2, 2), 61, 45, 3, QRect(0, 0, 10, 10)},
    {"orientation 5", settings(Model::YCbCr, 90, 2, 2), 50, 35, 5, QRect(20, 1, 3, 40)},
    {"orientation 2", settings(Model::Grey, 90, 1, 1), 50, 35, 2, QRect(44, 30, 10, 10)},
    {"orientation 7", settings(Model::YCbCr, 90, 1, 2), 50, 35, 7, QRect(0, 30, 10, 10)},
    {"orientation 4", settings(Model::YCbCr, 90, 2, 2), 50, 35, 4, QRect(20, 20, 1, 1)},
};

// GoogleTest finds this through the namespace of Case and uses it to show the parameter; without
// it a failure would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PatchedJpeg : public testing::TestWithParam<Case> {};

TEST_P(PatchedJpeg, UntouchedBlocksStayAndTouchedOnesAreEncodedAgain)
{
    const Case& c = GetParam();
    const QByteArray original = testjpeg::encode(testjpeg::pattern(c.width, c.height), c.settings);
    const testjpeg::Coefficients before = testjpeg::read(original);
    ASSERT_TRUE(before.valid);

    // The edit starts from the decoded original and not from the drawn pattern, so that outside
    // the stroke the pixels are what the file itself gives.
    const QImage shown = upright(QImage::fromData(original, "JPEG")
                                     .convertToFormat(QImage::Format_RGB32), c.orientation);
    QImage edited = shown;
    QImage mask(shown.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    // A stroke may reach past the picture, where setPixel must not be called: QRect(50, 40, 30,
    // 30) on 64 × 48 is cut to 14 × 8. The patching call below still gets the uncut rectangle and
    // has to cope with it.
    const QRect stroke = c.stroke.intersected(shown.rect());
    for (int y = stroke.top(); y <= stroke.bottom(); ++y)
        for (int x = stroke.left(); x <= stroke.right(); ++x) {
            // Red and green change along the rows and columns and blue jumps between 250 and 5
            // from pixel to pixel, so the edited blocks get strong fine detail. At (10, 5) the
            // colour is (130, 250, 250).
            edited.setPixel(x, y, qRgb((x * 13) % 256, 255 - y % 256, (x + y) % 2 ? 250 : 5));
            // Later only zero or not zero is asked of the mask, so the exact grey stored here does
            // not matter.
            mask.setPixel(x, y, 255);
        }

    QByteArray saved;
    const auto failure =
        picture::encodeJpegPatched(original, edited, {c.stroke}, c.orientation, saved);
    ASSERT_FALSE(failure) << qPrintable(*failure);
    const testjpeg::Coefficients after = testjpeg::read(saved);
    ASSERT_TRUE(after.valid);

    // What libjpeg itself makes of the edited pixels, stored as the file stores them.
    const testjpeg::Coefficients reference =
        testjpeg::read(testjpeg::encode(stored(edited, c.orientation), c.settings, &before));
    ASSERT_TRUE(reference.valid);

    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.colourSpace, before.colourSpace);
    EXPECT_EQ(after.progressive, before.progressive);
    EXPECT_EQ(after.arithmetic, before.arithmetic);
    EXPECT_EQ(after.restartInterval, before.restartInterval);
    EXPECT_EQ(after.markers, before.markers);
    // The counts must match before the loop below indexes both lists with one number, hence an
    // assertion that stops the test.
    ASSERT_EQ(after.components.size(), before.components.size());

    // MCUs lie on the grid of the stored picture while the stroke was drawn upright, so the mask
    // is turned back before it is compared with that grid.
    const QImage storedMask = stored(mask, c.orientation);
    // An MCU spans 8 pixels times the largest sampling factor in each direction: 16 × 16 for
    // 4:2:0, 32 × 8 for 4 × 1 sampling.
    const int mcuWidth = before.maxAcross * 8;
    const int mcuHeight = before.maxDown * 8;
    // Tells whether the stroke reaches any real pixel of an MCU. The scan stops at the picture's
    // edge, as the last MCUs run past it: at a width of 61 the fourth covers columns 48 to 63, but
    // only those up to 60 exist in the mask.
    const auto touched = [&](int mx, int my) {
        for (int y = my * mcuHeight; y < std::min((my + 1) * mcuHeight, before.height); ++y)
            for (int x = mx * mcuWidth; x < std::min((mx + 1) * mcuWidth, before.width); ++x)
                if (qGray(storedMask.pixel(x, y)) != 0)
                    return true;
        return false;
    };
    int changedBlocks = 0;
    for (size_t n = 0; n < before.components.size(); ++n) {
        const testjpeg::Component& old = before.components[n];
        const testjpeg::Component& now = after.components[n];
        const testjpeg::Component& ref = reference.components[n];
        EXPECT_EQ(now.across, old.across);
        EXPECT_EQ(now.down, old.down);
        EXPECT_EQ(now.quantisation, old.quantisation);
        // Both lists must be as long as the original's, or the block pointers taken below could
        // point outside them.
        ASSERT_EQ(now.coefficients.size(), old.coefficients.size());
        ASSERT_EQ(ref.coefficients.size(), old.coefficients.size());
        for (int by = 0; by < old.heightInBlocks; ++by)
            for (int bx = 0; bx < old.widthInBlocks; ++bx) {
                // Dividing by the component's own sampling factors gives the MCU a block belongs
                // to. In 4:2:0, brightness blocks 4 and 5 of a row and colour block 2 all fall in
                // MCU 2, so one touched pixel makes the whole MCU's blocks expected from the
                // reference.
                const bool inStroke = touched(bx / old.across, by / old.down);
                const short* expected = inStroke ? ref.block(bx, by) : old.block(bx, by);
                const short* actual = now.block(bx, by);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(actual[i], expected[i])
                        << "component " << n << ", block (" << bx << ", " << by << "), "
                        << (inStroke ? "touched" : "untouched") << ", coefficient " << i;
                // Counts blocks that really differ from the original. Without it the test would
                // also pass if the stroke had left every coefficient as it was.
                changedBlocks += !std::equal(actual, actual + 64, old.block(bx, by));
            }
    }
    EXPECT_GT(changedBlocks, 0) << "the stroke changed no block";
}

INSTANTIATE_TEST_SUITE_P(Originals, PatchedJpeg, testing::ValuesIn(cases), testjpeg::CaseName());

TEST(PatchedJpegWithoutChange, GivesTheFileItsOwnBytes)
{
    const QByteArray original =
        testjpeg::encode(testjpeg::pattern(40, 30), progressive(settings(Model::YCbCr, 90, 2, 2)));
    const QImage shown = QImage::fromData(original, "JPEG").convertToFormat(QImage::Format_RGB32);
    // Either nothing is named as changed, or only rectangles that miss the 40 × 30 picture: the
    // first begins at column 40, one past the last, and the second ends at (-1, -1). Both must
    // give back identical bytes, not merely equal coefficients.
    for (const std::vector<QRect>& changed :
         {std::vector<QRect>{}, std::vector<QRect>{QRect(40, 0, 5, 5), QRect(-9, -9, 9, 9)}}) {
        QByteArray saved;
        ASSERT_FALSE(picture::encodeJpegPatched(original, shown, changed, 1, saved));
        EXPECT_EQ(saved, original);
    }
}

TEST(PatchedJpegRefused, CmykWrongSizeAndNotAJpegGiveOneLineAndNoBytes)
{
    const QImage picture = testjpeg::pattern(32, 16);
    const QByteArray cmyk = testjpeg::encode(picture, settings(Model::Cmyk, 90, 1, 1));
    const QByteArray colour = testjpeg::encode(picture, settings(Model::YCbCr, 90, 2, 2));
    EXPECT_EQ(picture::jpegColourModel(cmyk), picture::JpegColourModel::Other);
    EXPECT_FALSE(picture::canPatchJpeg(cmyk));
    EXPECT_EQ(picture::jpegColourModel(colour), picture::JpegColourModel::YCbCr);
    EXPECT_EQ(picture::jpegColourModel(QByteArray("not a picture")),
              picture::JpegColourModel::NotJpeg);
    // A file that starts as a JPEG but breaks off within its first twentieth is expected to count
    // as no JPEG at all.
    EXPECT_EQ(picture::jpegColourModel(colour.left(colour.size() / 20)),
              picture::JpegColourModel::NotJpeg);

    struct Refusal {
        QByteArray original;
        QImage picture;
        int orientation;
        const char* words;
    } refusals[] = {
        {cmyk, picture, 1, "the original is not a JPEG that can be written back in place"},
        {QByteArray("not a picture"), picture, 1,
         "the original is not a JPEG that can be written back in place"},
        {colour, picture.copy(0, 0, 31, 16), 1, "the picture is not the size of the original"},
        // Turned a quarter, the upright picture is 16 × 32.
        {colour, picture, 6, "the picture is not the size of the original"},
    };
    for (const Refusal& r : refusals) {
        // The buffer starts with something in it, so that finding it empty afterwards proves the
        // refusal cleared it.
        QByteArray saved("left over");
        const auto failure =
            picture::encodeJpegPatched(r.original, r.picture, {QRect(0, 0, 4, 4)}, r.orientation, saved);
        ASSERT_TRUE(failure) << r.words;
        EXPECT_EQ(*failure, QString::fromLatin1(r.words));
        EXPECT_TRUE(saved.isEmpty());
    }
}

}  // namespace
