// The view's colour transform gives lcms2's own bytes for every colour and every alpha, whether
// it converts through the tables it takes from lcms2 or through lcms2's calls, and for every
// grey from a grey profile.

#include "platform/colour_transform.h"
#include "tests/support/colour_profiles.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

using platform::ColourTransform;

// Every 24-bit colour once, with an alpha that differs from one pixel to the next.
QImage everyColour()
{
    QImage image(4096, 4096, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto colour = static_cast<std::uint32_t>(y * image.width() + x);
            row[x] = ((colour * 7u) & 0xffu) << 24 | colour;
        }
    }
    return image;
}

::testing::AssertionResult sameWords(const QImage& expected, const QImage& actual)
{
    long differing = 0;
    std::string first;
    for (int y = 0; y < expected.height(); ++y) {
        const auto* e = reinterpret_cast<const std::uint32_t*>(expected.constScanLine(y));
        const auto* a = reinterpret_cast<const std::uint32_t*>(actual.constScanLine(y));
        for (int x = 0; x < expected.width(); ++x)
            if (e[x] != a[x] && differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): expected %08x, got %08x", x, y,
                              e[x], a[x]);
                first = text;
            }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first;
}

struct Pair {
    const char* name;
    QByteArray (*from)();
    QByteArray (*to)();  // null: sRGB, as for a screen without a profile
    bool tables;         // lcms2 reduces the pair to a matrix and curves
};

const Pair Pairs[] = {
    {"AdobeToSrgb", test_support::adobeRgbProfile, nullptr, true},
    {"AdobeToGammaOneEight", test_support::adobeRgbProfile, test_support::gammaOneEightProfile,
     true},
    {"SrgbToGammaOneEight", test_support::srgbProfile, test_support::gammaOneEightProfile, true},
    {"GammaOneEightToAdobe", test_support::gammaOneEightProfile, test_support::adobeRgbProfile,
     true},
    // A curve of its own for each channel, on either side.
    {"AdobeToUnevenGamma", test_support::adobeRgbProfile, test_support::unevenGammaProfile, true},
    {"UnevenGammaToSrgb", test_support::unevenGammaProfile, nullptr, true},
    // The same primaries: lcms2 joins the curves, into tables of another kind.
    {"GammaTwoTwoToGammaOneEight", test_support::gammaTwoTwoProfile,
     test_support::gammaOneEightProfile, false},
};

void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

class ColourTransformPairs : public ::testing::TestWithParam<Pair> {};

TEST_P(ColourTransformPairs, GivesLcmsBytesForEveryColourInPlaceAndApart)
{
    const Pair& pair = GetParam();
    const QByteArray from = pair.from();
    const QByteArray to = pair.to != nullptr ? pair.to() : QByteArray();
    const ColourTransform transform(from, to);
    ASSERT_TRUE(transform.isValid());
    EXPECT_EQ(transform.usesTables(), pair.tables);

    const QImage source = everyColour();
    const QImage expected = test_support::lcmsConverted(source, from, to);
    QImage apart(source.size(), source.format());
    transform.convert(reinterpret_cast<const std::uint32_t*>(source.constBits()),
                      static_cast<std::size_t>(source.bytesPerLine()),
                      reinterpret_cast<std::uint32_t*>(apart.bits()),
                      static_cast<std::size_t>(apart.bytesPerLine()), source.width(),
                      source.height());
    EXPECT_TRUE(sameWords(expected, apart));

    QImage inPlace = source.copy();
    auto* bits = reinterpret_cast<std::uint32_t*>(inPlace.bits());
    const auto stride = static_cast<std::size_t>(inPlace.bytesPerLine());
    transform.convert(bits, stride, bits, stride, inPlace.width(), inPlace.height());
    EXPECT_TRUE(sameWords(expected, inPlace));
}

INSTANTIATE_TEST_SUITE_P(Profiles, ColourTransformPairs, ::testing::ValuesIn(Pairs),
                         [](const auto& info) { return std::string(info.param.name); });

// A part of a row, strides apart from the width: only those pixels are written.
TEST(ColourTransform, ConvertsOnlyTheRectangleAskedFor)
{
    const ColourTransform transform(test_support::adobeRgbProfile(), {});
    ASSERT_TRUE(transform.usesTables());
    const QImage source = everyColour().copy(0, 0, 64, 16);
    const QImage converted =
        test_support::lcmsConverted(source, test_support::adobeRgbProfile(), {});
    QImage out(source.size(), source.format());
    out.fill(0x12345678u);
    const QRect part(5, 3, 40, 9);
    transform.convert(reinterpret_cast<const std::uint32_t*>(source.constScanLine(part.top())) +
                          part.left(),
                      static_cast<std::size_t>(source.bytesPerLine()),
                      reinterpret_cast<std::uint32_t*>(out.scanLine(part.top())) + part.left(),
                      static_cast<std::size_t>(out.bytesPerLine()), part.width(), part.height());
    QImage expected(source.size(), source.format());
    expected.fill(0x12345678u);
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            expected.setPixel(x, y, converted.pixel(x, y));
    EXPECT_TRUE(sameWords(expected, out));
}

// A grey profile: every grey, under every alpha, is lcms2's conversion of that grey with the
// alpha kept, converted whole, in place, and only where it changed; a grey screen profile,
// which RGB pixels cannot be shown through, makes no transform.
TEST(ColourTransform, ConvertsGreysFromAGreyProfile)
{
    const QByteArray grey = test_support::linearGreyProfile();
    const ColourTransform transform(grey, {});
    ASSERT_TRUE(transform.isValid());
    EXPECT_TRUE(transform.fromGrey());
    QImage source(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            source.setPixel(x, y, qRgba(x, x, x, y));
    QImage expected = test_support::lcmsGreyConverted(source, grey, {});
    ASSERT_NE(expected.pixel(128, 0) & 0xffffffu, source.pixel(128, 0) & 0xffffffu)
        << "the profile changes nothing, proving nothing";
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            expected.setPixel(x, y, (expected.pixel(x, y) & 0xffffffu) |
                                        (source.pixel(x, y) & 0xff000000u));
    const auto stride = static_cast<std::size_t>(source.bytesPerLine());

    QImage apart(source.size(), source.format());
    transform.convert(reinterpret_cast<const std::uint32_t*>(source.constBits()), stride,
                      reinterpret_cast<std::uint32_t*>(apart.bits()), stride, 256, 256);
    EXPECT_TRUE(sameWords(expected, apart));

    QImage inPlace = source.copy();
    auto* bits = reinterpret_cast<std::uint32_t*>(inPlace.bits());
    transform.convert(bits, stride, bits, stride, 256, 256);
    EXPECT_TRUE(sameWords(expected, inPlace));

    // What was last converted: black everywhere but the first row, which is as it is now.
    QImage kept(source.size(), source.format());
    kept.fill(0u);
    QImage changed(source.size(), source.format());
    changed.fill(0u);
    for (int x = 0; x < 256; ++x) {
        kept.setPixel(x, 0, source.pixel(x, 0));
        changed.setPixel(x, 0, 0x12345678u);
    }
    transform.convertChanged(reinterpret_cast<const std::uint32_t*>(source.constBits()), stride,
                             reinterpret_cast<std::uint32_t*>(kept.bits()), stride,
                             reinterpret_cast<std::uint32_t*>(changed.bits()), stride, 256, 256);
    QImage expectedChanged = expected.copy();
    for (int x = 0; x < 256; ++x)
        expectedChanged.setPixel(x, 0, 0x12345678u);
    EXPECT_TRUE(sameWords(expectedChanged, changed)) << "the unchanged row was converted again";
    EXPECT_TRUE(sameWords(source, kept));

    EXPECT_FALSE(ColourTransform(test_support::adobeRgbProfile(), grey).isValid());
}

// A profile lcms2 cannot read makes no transform.
TEST(ColourTransform, IsNotValidForAProfileLcmsCannotRead)
{
    EXPECT_FALSE(ColourTransform(QByteArray("not a profile"), {}).isValid());
    EXPECT_FALSE(ColourTransform(test_support::adobeRgbProfile(), QByteArray(200, 'x')).isValid());
}

}  // namespace
