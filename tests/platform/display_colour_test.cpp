// What the view draws of a profiled picture is lcms2's conversion of the picture's pixels as
// they are now: after pixels change and the view is told of a rectangle around them (with many
// pixels in it left as they were), after the view is told of pixels that did not change at all,
// and after an undo puts old values back.

#include "platform/display_colour.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/widget_test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::DisplayColour;

// What `colour` draws of all of `picture`, over a background it must cover.
QImage drawn(DisplayColour& colour, const QImage& picture)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(0xff00ff00u);
    QPainter painter(&out);
    colour.draw(painter, picture.rect(), picture, picture.rect());
    return out;
}

// Softens `rect` of `image` a little, as a brush does: some pixels change, others do not.
void changeSome(QImage& image, const QRect& rect, int seed)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if ((x * 3 + y * 5 + seed) % 4 == 0)
                image.setPixel(x, y, image.pixel(x, y) ^ 0x00010203u);
}

struct Case {
    const char* name;
    QByteArray (*picture)();
    QByteArray (*screen)();
    bool tables;
};

const Case Cases[] = {
    {"AdobeOnGammaOneEight", test_support::adobeRgbProfile, test_support::gammaOneEightProfile,
     true},
    // A pair lcms2 converts by curves alone, through its own calls.
    {"GammaTwoTwoOnGammaOneEight", test_support::gammaTwoTwoProfile,
     test_support::gammaOneEightProfile, false},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DisplayColourCases : public ::testing::TestWithParam<Case> {};

TEST_P(DisplayColourCases, DrawsThePictureAsItIsNowAfterChangesAndAnUndo)
{
    const Case& c = GetParam();
    const QByteArray from = c.picture();
    const QByteArray to = c.screen();
    DisplayColour colour;
    colour.setProfiles(from, to);
    ASSERT_TRUE(colour.converts());
    EXPECT_EQ(colour.convertsWithTables(), c.tables);

    // Several tiles, and not whole ones, so that a change crosses tile edges.
    QImage picture = test_support::noisePicture(QSize(300, 200));
    const QImage original = picture.copy();
    EXPECT_TRUE(test_support::sameImage(test_support::lcmsConverted(picture, from, to),
                                        drawn(colour, picture)));

    // Changed pixels inside a larger rectangle the view is told of.
    changeSome(picture, QRect(100, 90, 60, 70), 0);
    colour.pictureChanged(picture, QRect(90, 80, 90, 100));
    EXPECT_TRUE(test_support::sameImage(test_support::lcmsConverted(picture, from, to),
                                        drawn(colour, picture)));

    // Told of a rectangle where nothing changed.
    colour.pictureChanged(picture, QRect(0, 0, 50, 50));
    EXPECT_TRUE(test_support::sameImage(test_support::lcmsConverted(picture, from, to),
                                        drawn(colour, picture)));

    // Changed again over the same place, then undone back to the opened pixels.
    changeSome(picture, QRect(120, 100, 40, 40), 1);
    colour.pictureChanged(picture, QRect(120, 100, 40, 40));
    picture = original.copy();
    colour.pictureChanged(picture, picture.rect());
    EXPECT_TRUE(test_support::sameImage(test_support::lcmsConverted(picture, from, to),
                                        drawn(colour, picture)));
}

INSTANTIATE_TEST_SUITE_P(Profiles, DisplayColourCases, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A change only the alpha shows is converted too: the alpha is copied through, and a pixel is
// only the same when all of it is.
TEST(DisplayColour, AChangeOfAlphaAloneIsShown)
{
    const QByteArray from = test_support::adobeRgbProfile();
    DisplayColour colour;
    colour.setProfiles(from, {});
    QImage picture = test_support::noisePicture(QSize(64, 64)).convertToFormat(
        QImage::Format_ARGB32);
    QImage out(picture.size(), QImage::Format_ARGB32);
    const auto draw = [&] {
        out.fill(0u);
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        colour.draw(painter, picture.rect(), picture, picture.rect());
    };
    draw();
    for (int x = 10; x < 30; ++x)
        picture.setPixel(x, 20, (picture.pixel(x, 20) & 0x00ffffffu) | 0x80000000u);
    colour.pictureChanged(picture, QRect(0, 0, 64, 64));
    draw();
    const QImage expected = test_support::lcmsConverted(picture, from, {});
    for (int x = 10; x < 30; ++x)
        EXPECT_EQ(out.pixel(x, 20), expected.pixel(x, 20)) << "at x " << x;
}

}  // namespace
