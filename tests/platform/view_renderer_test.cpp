// What the canvas shows at a zoom: the area average below 100 % against one worked out from
// the picture's own pixels, crisp pixels above it, a part painted alone the same as that part
// of the whole, a small part written into kept memory the same as its whole render, the
// screen's own resolution at a scale of 2, the checkerboard under alpha, and
// the pyramid brought up to date after writes the same as one built afresh.

#include "document/picture_document.h"
#include "platform/view_pyramid.h"
#include "platform/view_renderer.h"
#include "tests/support/widget_test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

using document::Zoom;
using test_support::sameImage;

constexpr QColor Back(10, 200, 30);

document::PictureDocument documentOf(const QImage& rgb, const QImage& alpha = QImage())
{
    picture::OpenedPicture opened;
    opened.rgb = rgb;
    opened.alpha = alpha;
    opened.format = "png";
    return document::PictureDocument::opened(std::move(opened), QStringLiteral("picture.png"));
}

// Noise in blocks of `block` x `block` equal pixels: the pyramid's levels up to that block are
// then exact, and an average taken from one of them is the picture's own to the rounding of
// each level. (An average from a coarser level is that level's: at 1/6, from blocks of 4.)
QImage blockNoise(QSize size, std::uint32_t seed, int block)
{
    const QImage small = test_support::noisePicture((size + QSize(block - 1, block - 1)) / block, seed);
    return small.scaled(small.size() * block).copy(QRect(QPoint(0, 0), size));
}

// The mean of the picture pixels that view pixel (u, v) covers at `z`, each weighted by the
// share of it covered, in double: the average as it is defined.
QRgb areaAverage(const QImage& picture, Zoom z, int u, int v)
{
    const double x0 = double(u) * z.den / z.num, x1 = double(u + 1) * z.den / z.num;
    const double y0 = double(v) * z.den / z.num, y1 = double(v + 1) * z.den / z.num;
    double sum[3] = {}, total = 0;
    for (int y = int(std::floor(y0)); y < std::min(double(picture.height()), y1); ++y)
        for (int x = int(std::floor(x0)); x < std::min(double(picture.width()), x1); ++x) {
            const double w = (std::min(x + 1.0, x1) - std::max(double(x), x0)) *
                             (std::min(y + 1.0, y1) - std::max(double(y), y0));
            const QRgb p = picture.pixel(x, y);
            sum[0] += w * qRed(p);
            sum[1] += w * qGreen(p);
            sum[2] += w * qBlue(p);
            total += w;
        }
    return qRgb(int(std::lround(sum[0] / total)), int(std::lround(sum[1] / total)),
                int(std::lround(sum[2] / total)));
}

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QImage render(const document::PictureDocument& d, const platform::ViewPyramid& pyramid,
              QRect rect, int scale = 1)
{
    return platform::renderZoomedView(d, pyramid, rect, scale, Back);
}

struct ZoomCase {
    const char* name;
    Zoom zoom;
    QPoint offset;  // view pixels
    int block = 2;  // the test picture's blocks of equal pixels
};

const ZoomCase ZoomCases[] = {
    {"Quarter", {1, 4}, {0, 0}},          {"QuarterOffset", {1, 4}, {7, 3}},
    {"Third", {1, 3}, {5, 2}},            {"Half", {1, 2}, {11, 0}},
    {"TwoThirds", {2, 3}, {3, 9}},        {"ThirtySecond", {1, 32}, {0, 0}},
    {"Whole", {1, 1}, {13, 6}},           {"ThreeHalves", {3, 2}, {17, 5}},
    {"Four", {4, 1}, {101, 33}},
    // To the far edges, where the last screen pixel covers part picture.
    {"QuarterToTheEdge", {1, 4}, {13, 8}},  {"ThirdToTheEdge", {1, 3}, {34, 24}},
    {"SixthToTheEdge", {1, 6}, {0, 0}, 4},
};

class ZoomedView : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomedView, ShowsTheAreaAverageBelowOneAndCrispPixelsAbove)
{
    const ZoomCase& c = GetParam();
    const QImage picture = blockNoise(QSize(250, 190), 5, c.block);
    document::PictureDocument d = documentOf(picture);
    const QSize view(50, 40);
    ASSERT_TRUE(d.setZoom(c.zoom, c.offset, view) || (c.zoom.isOne() && c.offset.isNull()));
    ASSERT_EQ(d.viewOffset(), c.offset);
    platform::ViewPyramid pyramid;
    pyramid.rebuild(d.image(), d.alpha());
    const QImage shown = render(d, pyramid, QRect(QPoint(0, 0), view));
    ASSERT_EQ(shown.size(), view);
    const QSize zoomed = d.zoomedSize();
    for (int v = 0; v < view.height(); ++v)
        for (int u = 0; u < view.width(); ++u) {
            const int gu = u + c.offset.x(), gv = v + c.offset.y();
            const QRgb got = shown.pixel(u, v);
            if (gu >= zoomed.width() || gv >= zoomed.height()) {
                ASSERT_EQ(got, Back.rgb()) << "beyond the picture at " << u << ", " << v;
                continue;
            }
            if (c.zoom.minifies()) {
                // Each level rounds once; none is more than a level off the true mean.
                ASSERT_LE(channelDistance(got, areaAverage(picture, c.zoom, gu, gv)), 2)
                    << "at " << u << ", " << v;
            } else {
                const QRgb nearest = picture.pixel(int(std::int64_t(gu) * c.zoom.den / c.zoom.num),
                                                   int(std::int64_t(gv) * c.zoom.den / c.zoom.num));
                ASSERT_EQ(test_support::colourName(got), test_support::colourName(nearest))
                    << "at " << u << ", " << v;
            }
        }

    // A part painted alone is that part of the whole, to the pixel.
    const QRect part(13, 7, 21, 17);
    EXPECT_TRUE(sameImage(shown.copy(part), render(d, pyramid, part)));
}

INSTANTIATE_TEST_SUITE_P(Zooms, ZoomedView, ::testing::ValuesIn(ZoomCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two pixels that differ side by side, shown at 1/2: their mean, where sampling one of them
// (nearest) would show either colour unchanged.
TEST(ZoomedViewAverage, MixesThePixelsAScreenPixelCovers)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, ((x + y) & 1) ? qRgb(200, 0, 100) : qRgb(0, 100, 200));
    document::PictureDocument d = documentOf(picture);
    d.setZoom({1, 2}, QPoint(0, 0), QSize(32, 32));
    platform::ViewPyramid pyramid;
    pyramid.rebuild(d.image(), d.alpha());
    const QImage shown = render(d, pyramid, QRect(0, 0, 32, 32));
    for (const QPoint p : {QPoint(0, 0), QPoint(17, 9), QPoint(31, 31)})
        EXPECT_EQ(test_support::colourName(shown.pixel(p)), "#643296");
}

// At a screen scale of 2, 1/2 is a picture pixel a device pixel: the picture itself, sharp.
TEST(ZoomedViewScale, HalfAtScaleTwoShowsEveryPicturePixel)
{
    const QImage picture = test_support::noisePicture(QSize(120, 90), 8);
    document::PictureDocument d = documentOf(picture);
    d.setZoom({1, 2}, QPoint(10, 5), QSize(40, 30));
    platform::ViewPyramid pyramid;
    pyramid.rebuild(d.image(), d.alpha());
    const QImage shown = render(d, pyramid, QRect(0, 0, 80, 60), 2);
    EXPECT_TRUE(sameImage(picture.copy(20, 10, 80, 60), shown));
}

// Transparent pixels show the checkerboard, opaque ones their colour, half-transparent ones
// the mix; the document's pixels and alpha stay as they were.
TEST(ZoomedViewAlpha, ShowsTransparencyOverACheckerboard)
{
    QImage rgb(64, 32, QImage::Format_RGB32);
    rgb.fill(qRgb(200, 40, 60));
    QImage alpha(64, 32, QImage::Format_Alpha8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            alpha.scanLine(y)[x] = x < 16 ? 0 : (x < 32 ? 128 : 255);
    const QImage rgbBefore = rgb.copy(), alphaBefore = alpha.copy();
    document::PictureDocument d = documentOf(rgb, alpha);
    platform::ViewPyramid pyramid;
    const QImage shown = render(d, pyramid, QRect(0, 0, 64, 32));
    const int square = platform::CheckerSquare;
    for (const QPoint p : {QPoint(0, 0), QPoint(square, 0), QPoint(square, square), QPoint(15, 31)}) {
        const bool dark = ((p.x() / square + p.y() / square) & 1) != 0;
        EXPECT_EQ(shown.pixel(p), dark ? platform::CheckerDark : platform::CheckerLight)
            << p.x() << ", " << p.y();
    }
    // Half of (200, 40, 60) over the light square's 230: 100 + 115, 20 + 115, 30 + 115.
    EXPECT_EQ(test_support::colourName(shown.pixel(16, 0)), "#d78791");
    EXPECT_EQ(test_support::colourName(shown.pixel(40, 20)), "#c8283c");
    EXPECT_TRUE(sameImage(rgbBefore, d.image()));
    EXPECT_EQ(alphaBefore, d.alpha());

    // At 1/2 the mean of colour and alpha is shown over the board.
    d.setZoom({1, 2}, QPoint(0, 0), QSize(32, 16));
    pyramid.rebuild(d.image(), d.alpha());
    const QImage half = render(d, pyramid, QRect(0, 0, 32, 16));
    EXPECT_EQ(half.pixel(0, 0), platform::CheckerLight);
    EXPECT_EQ(test_support::colourName(half.pixel(20, 0)), "#c8283c");
}

// A small repaint written into kept memory: the same pixels as the whole render of the same
// rectangle at every zoom, with alpha and without, and at a screen scale of 2; the rest of the
// memory left alone, and memory that cannot hold the rectangle refused untouched.
TEST(ZoomedViewInto, IsTheWholeRenderOfTheSameRectangle)
{
    struct Case {
        Zoom zoom;
        QPoint offset;
        int scale;
    };
    const Case cases[] = {
        {{1, 2}, {3, 1}, 1},  {{1, 3}, {5, 2}, 1},   {{1, 4}, {0, 0}, 1}, {{1, 6}, {1, 3}, 1},
        {{2, 3}, {7, 4}, 1},  {{1, 8}, {0, 0}, 1},   {{1, 32}, {0, 0}, 1}, {{1, 3}, {2, 2}, 2},
        {{1, 4}, {1, 0}, 2},  {{1, 1}, {9, 4}, 1},   {{3, 2}, {11, 6}, 1},
    };
    // Inside the picture, across its far edges, and wholly beyond it.
    const QRect rects[] = {QRect(4, 3, 11, 9), QRect(0, 0, 1, 1), QRect(21, 17, 40, 30),
                           QRect(300, 200, 6, 5)};
    const QImage rgb = test_support::noisePicture(QSize(201, 143), 21);
    QImage alpha(rgb.size(), QImage::Format_Alpha8);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x)
            alpha.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 13) % 256);
    constexpr QRgb Untouched = 0xff123456;
    for (const bool withAlpha : {false, true})
        for (const Case& c : cases) {
            document::PictureDocument d = documentOf(rgb, withAlpha ? alpha : QImage());
            ASSERT_TRUE(d.setZoom(c.zoom, c.offset, QSize(30, 20)) || c.offset.isNull());
            platform::ViewPyramid pyramid;
            pyramid.rebuild(d.image(), d.alpha());
            QImage into(96, 72, QImage::Format_RGB32);
            for (const QRect& canvas : rects) {
                const QRect rect(canvas.topLeft() * c.scale, canvas.size() * c.scale);
                SCOPED_TRACE(testing::Message()
                             << c.zoom.num << "/" << c.zoom.den << " at scale " << c.scale
                             << (withAlpha ? " with alpha" : "") << ", rect " << rect.x() << ","
                             << rect.y() << " " << rect.width() << "x" << rect.height());
                const QImage whole = render(d, pyramid, rect, c.scale);
                into.fill(Untouched);
                ASSERT_TRUE(platform::renderZoomedViewInto(d, pyramid, rect, c.scale, Back, into));
                EXPECT_TRUE(sameImage(whole, into.copy(QRect(QPoint(0, 0), rect.size()))));
                for (int y = 0; y < into.height(); ++y)
                    for (int x = rect.width(); x < into.width(); ++x)
                        ASSERT_EQ(into.pixel(x, y), Untouched) << "at " << x << ", " << y;
                for (int y = rect.height(); y < into.height(); ++y)
                    ASSERT_EQ(into.pixel(0, y), Untouched) << "at 0, " << y;
            }
        }

    document::PictureDocument d = documentOf(rgb);
    d.setZoom({1, 3}, QPoint(0, 0), QSize(30, 20));
    platform::ViewPyramid pyramid;
    pyramid.rebuild(d.image(), d.alpha());
    QImage small(10, 10, QImage::Format_RGB32), argb(20, 20, QImage::Format_ARGB32);
    small.fill(Untouched);
    argb.fill(Untouched);
    const QImage smallBefore = small.copy(), argbBefore = argb.copy();
    EXPECT_FALSE(platform::renderZoomedViewInto(d, pyramid, QRect(0, 0, 11, 4), 1, Back, small));
    EXPECT_FALSE(platform::renderZoomedViewInto(d, pyramid, QRect(0, 0, 4, 11), 1, Back, small));
    EXPECT_FALSE(platform::renderZoomedViewInto(d, pyramid, QRect(0, 0, 4, 4), 1, Back, argb));
    EXPECT_FALSE(platform::renderZoomedViewInto(d, pyramid, QRect(2, 2, 0, 3), 1, Back, small));
    EXPECT_TRUE(sameImage(smallBefore, small));
    EXPECT_EQ(argbBefore, argb);
}

// Writes anywhere, then the pyramid brought up to date for just those rectangles: every level
// as a pyramid built afresh from the same pixels has it.
TEST(ViewPyramidUpdate, MatchesAPyramidBuiltAfresh)
{
    for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
        QImage rgb = test_support::noisePicture(QSize(301, 203), 3);
        QImage alpha;
        if (withAlpha) {
            alpha = QImage(rgb.size(), QImage::Format_Alpha8);
            for (int y = 0; y < alpha.height(); ++y)
                for (int x = 0; x < alpha.width(); ++x)
                    alpha.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 3) & 0xff);
        }
        platform::ViewPyramid kept;
        kept.rebuild(rgb, alpha);
        std::mt19937 random(withAlpha ? 9 : 4);
        for (int i = 0; i < 40; ++i) {
            const QRect r(int(random() % 320) - 10, int(random() % 220) - 10, 1 + int(random() % 40),
                          1 + int(random() % 40));
            QPainter painter(&rgb);
            painter.fillRect(r, QColor::fromRgb(random() & 0xffffff));
            painter.end();
            kept.update(rgb, alpha, r);
        }
        platform::ViewPyramid fresh;
        fresh.rebuild(rgb, alpha);
        ASSERT_EQ(kept.levelCount(), fresh.levelCount());
        for (int k = 1; k <= fresh.levelCount(); ++k) {
            SCOPED_TRACE("level " + std::to_string(k));
            EXPECT_EQ(kept.level(k), fresh.level(k));
        }
    }
}

}  // namespace
