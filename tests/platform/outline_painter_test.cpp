// The outline painter against Qt's own inverting ellipse: the same pixels, every byte, wherever
// the outline lies and however the paint is cut; and it leaves to Qt what it cannot do.

#include "brush/brush_settings.h"
#include "platform/outline_painter.h"
#include "tests/support/widget_test_support.h"

#include <QPainter>
#include <QPen>
#include <QPicture>
#include <QRegion>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

// Qt's inverting ellipse as the picture box draws it when the painter cannot: a one-pixel
// pen, no antialiasing, cut by a clip.
void qtOutline(QImage& image, const QRectF& bounds, QPoint origin, const QRegion& clip)
{
    QPainter painter(&image);
    painter.setClipRegion(clip);
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds);
}

bool ourOutline(platform::OutlinePainter& outline, QImage& image, const QRectF& bounds,
                QPoint origin, const QRegion& region, const QRect& area)
{
    QPainter painter(&image);
    return outline.paint(painter, bounds, origin, region, area);
}

// Every byte of every pixel, unlike test_support::sameImage, which compares opaque colours:
// the alpha an inversion leaves counts here. Names the first differing pixel.
std::string firstDifference(const QImage& expected, const QImage& actual)
{
    for (int y = 0; y < expected.height(); ++y) {
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
            if (e[x] != a[x]) {
                std::ostringstream out;
                out << "pixel (" << x << ", " << y << "): expected 0x" << std::hex << e[x]
                    << ", painted 0x" << a[x];
                return out.str();
            }
        }
    }
    return {};
}

QImage picture(QImage::Format format)
{
    return test_support::noisePicture(QSize(120, 90)).convertToFormat(format);
}

struct CutCase {
    const char* name;
    QRectF bounds;  // canvas pixels
    QPoint origin;  // canvas (0, 0) on the image
    QRegion region;
    QRect area;
};

const CutCase CutCases[] = {
    {"whole pixels, uncut", {30, 20, 20, 20}, {5, 3}, QRegion(0, 0, 120, 90), {0, 0, 120, 90}},
    {"half pixels, odd size", {40.5, 30.5, 21, 21}, {0, 0}, QRegion(0, 0, 120, 90),
     {0, 0, 120, 90}},
    {"half a pixel across only", {10.5, 12, 26, 25}, {2, 2}, QRegion(0, 0, 120, 90),
     {0, 0, 120, 90}},
    {"cut by the area", {20, 15, 50, 50}, {4, 4}, QRegion(0, 0, 120, 90), {30, 10, 80, 70}},
    {"cut by a region of two parts", {30.5, 20.5, 41, 41}, {0, 0},
     QRegion(20, 10, 30, 60) + QRegion(60, 40, 40, 40), {0, 0, 120, 90}},
};

class OutlinePainterFormats : public testing::TestWithParam<QImage::Format> {};

TEST_P(OutlinePainterFormats, CutOutlinesMatchQtsEveryByte)
{
    for (const CutCase& c : CutCases) {
        SCOPED_TRACE(c.name);
        const QImage start = picture(GetParam());
        QImage expected = start;
        qtOutline(expected, c.bounds, c.origin, c.region & c.area);
        QImage painted = start;
        platform::OutlinePainter outline;
        ASSERT_TRUE(ourOutline(outline, painted, c.bounds, c.origin, c.region, c.area));
        EXPECT_EQ(firstDifference(expected, painted), "");
    }
}

// The outline as the tests' reference draws it: whole, then cut (which Qt's own drawing does
// not do at a device's edge).
TEST_P(OutlinePainterFormats, OutlineOverTheImagesEdgeIsTheWholeOneCut)
{
    for (const QRectF bounds : {QRectF(-15.5, 60.5, 41, 41), QRectF(-12, -9, 30, 30),
                                QRectF(100.5, 70.5, 31, 31)}) {
        SCOPED_TRACE(testing::Message() << "bounds at (" << bounds.x() << ", " << bounds.y()
                                        << ")");
        const QImage start = picture(GetParam());
        QImage painted = start;
        platform::OutlinePainter outline;
        // A region and an area larger than the image, as a paint's may be.
        const QRect beyond = start.rect().adjusted(-20, -20, 20, 20);
        ASSERT_TRUE(ourOutline(outline, painted, bounds, {0, 0}, QRegion(beyond), beyond));
        EXPECT_TRUE(test_support::showsOutline(painted, start, bounds));
    }
}

// Guards against writing past the painter's own clip, as a widget rendered through a clipped
// painter (QWidget::render) would: what the painter paints, or leaves to Qt, is Qt's ellipse
// under that clip.
TEST_P(OutlinePainterFormats, ClippedPainterGivesQtsOutlineUnderTheClip)
{
    const QRectF bounds(30.5, 20.5, 41, 41);
    const QRegion region(0, 0, 120, 90);
    const QRegion clips[] = {QRegion(0, 0, 50, 90),
                             QRegion(0, 0, 120, 40) + QRegion(60, 50, 20, 40)};
    for (const QRegion& clip : clips) {
        SCOPED_TRACE(testing::Message() << "clip of " << clip.rectCount() << " rectangles");
        const QImage start = picture(GetParam());
        QImage expected = start;
        qtOutline(expected, bounds, {}, clip & region);
        QImage painted = start;
        {
            QPainter painter(&painted);
            painter.setClipRegion(clip);
            platform::OutlinePainter outline;
            if (!outline.paint(painter, bounds, {}, region, start.rect()))
                platform::OutlinePainter::drawWithQt(painter, bounds);
        }
        EXPECT_EQ(firstDifference(expected, painted), "");
    }
}

// A painter shifted left and up of the image: the same pixels as Qt's, none outside the
// image touched.
TEST_P(OutlinePainterFormats, PainterShiftedBackMatchesQts)
{
    const QRectF bounds(40.5, 30, 31, 31);
    for (const QPoint shift : {QPoint(-30, -20), QPoint(-60, 0), QPoint(0, -45)}) {
        SCOPED_TRACE(testing::Message() << "shift (" << shift.x() << ", " << shift.y() << ")");
        const QImage start = picture(GetParam());
        QImage expected = start;
        {
            QPainter painter(&expected);
            painter.translate(shift);
            platform::OutlinePainter::drawWithQt(painter, bounds);
        }
        QImage painted = start;
        {
            QPainter painter(&painted);
            painter.translate(shift);
            const QRect logical = start.rect().translated(-shift);
            platform::OutlinePainter outline;
            ASSERT_TRUE(outline.paint(painter, bounds, {}, QRegion(logical), logical));
        }
        EXPECT_EQ(firstDifference(expected, painted), "");
    }
}

// Guards against a row pointer formed at logical x = 0, before the device's buffer when the
// painter is shifted left: formally undefined, and caught by the sanitizers where the pointer
// wraps round, as it does here on a buffer placed at a low address.
TEST(OutlinePainter, PainterShiftedFurtherLeftThanTheBuffersAddress)
{
    constexpr int Side = 64;
    constexpr qsizetype Bytes = Side * Side * 4;
    void* const low = reinterpret_cast<void*>(std::uintptr_t{1} << 16);
    void* const mapped = mmap(low, Bytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped != low) {
        if (mapped != MAP_FAILED)
            munmap(mapped, Bytes);
        GTEST_SKIP() << "no buffer at address 0x10000 on this system";
    }
    // Further left, in bytes, than the buffer's address.
    const QPoint shift(-20000, 0);
    const QRectF bounds(20010.5, 10.5, 31, 31);
    const QImage start = test_support::noisePicture(QSize(Side, Side)).convertToFormat(
        QImage::Format_RGB32);
    QImage expected = start;
    {
        QPainter painter(&expected);
        painter.translate(shift);
        platform::OutlinePainter::drawWithQt(painter, bounds);
    }
    {
        QImage painted(static_cast<uchar*>(mapped), Side, Side, Side * 4, QImage::Format_RGB32);
        QPainter(&painted).drawImage(0, 0, start);
        {
            QPainter painter(&painted);
            painter.translate(shift);
            const QRect logical = painted.rect().translated(-shift);
            platform::OutlinePainter outline;
            EXPECT_TRUE(outline.paint(painter, bounds, {}, QRegion(logical), logical));
        }
        EXPECT_EQ(firstDifference(expected, painted), "");
    }
    munmap(mapped, Bytes);
}

INSTANTIATE_TEST_SUITE_P(BackingStores, OutlinePainterFormats,
                         testing::Values(QImage::Format_RGB32,
                                         QImage::Format_ARGB32_Premultiplied),
                         [](const auto& info) {
                             return info.param == QImage::Format_RGB32 ? "RGB32"
                                                                       : "ARGB32Premultiplied";
                         });

// Guards against outline pixels learned at one place but not right at another: every brush
// size, on whole and half pixels, at places all over a window-sized image. Inverting twice
// restores the picture, so each place is painted, compared and painted again to undo it.
TEST(OutlinePainter, EveryBrushSizeMatchesQtAllOverTheWindow)
{
    const QSize window(480, 400);
    QImage ours = test_support::noisePicture(window);
    QImage qts = ours;
    const QRegion everywhere(ours.rect());
    platform::OutlinePainter outline;
    int compared = 0;
    for (int size = brush::MinSize; size <= brush::MaxSize; ++size) {
        for (const double halfX : {0.0, 0.5}) {
            for (const double halfY : {0.0, 0.5}) {
                for (int x = 3; x < window.width() - size - 3; x += 37) {
                    for (int y = 2; y < window.height() - size - 3; y += 41) {
                        const QRectF bounds(x + halfX, y + halfY, size, size);
                        ASSERT_TRUE(ourOutline(outline, ours, bounds, {}, everywhere,
                                               ours.rect()));
                        qtOutline(qts, bounds, {}, everywhere);
                        const QRect near = bounds.toAlignedRect().adjusted(-3, -3, 3, 3);
                        const std::string difference =
                            firstDifference(qts.copy(near), ours.copy(near));
                        ASSERT_EQ(difference, "")
                            << "size " << size << " at (" << bounds.x() << ", " << bounds.y()
                            << "), in the box from (" << near.x() << ", " << near.y() << ")";
                        ourOutline(outline, ours, bounds, {}, everywhere, ours.rect());
                        qtOutline(qts, bounds, {}, everywhere);
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(test_support::sameImage(test_support::noisePicture(window), ours))
        << "painting each outline twice did not restore the picture";
    EXPECT_GT(compared, 0);
}

// What the painter leaves to Qt, with the image untouched: bounds off the half-pixel grid or
// not whole pixels in size, devices that are not a 32-bit image of the window system's kind,
// and a transform that is more than a whole-pixel shift.
TEST(OutlinePainter, LeavesToQtWhatItCannotPaintItself)
{
    const QImage start = picture(QImage::Format_RGB32);
    const QRegion region(start.rect());
    struct Case {
        const char* name;
        QRectF bounds;
        QImage::Format format;
        QTransform transform;
    };
    const Case cases[] = {
        {"quarter-pixel position", {10.25, 20, 20, 20}, QImage::Format_RGB32, {}},
        {"size not whole pixels", {10, 20, 20.5, 20}, QImage::Format_RGB32, {}},
        {"empty", {10, 20, 0, 20}, QImage::Format_RGB32, {}},
        {"far beyond any window", {1e12, 20, 20, 20}, QImage::Format_RGB32, {}},
        {"ARGB32, not premultiplied", {10, 20, 20, 20}, QImage::Format_ARGB32, {}},
        {"RGB888", {10, 20, 20, 20}, QImage::Format_RGB888, {}},
        {"scaled", {10, 20, 20, 20}, QImage::Format_RGB32, QTransform::fromScale(2, 2)},
        {"half-pixel shift", {10, 20, 20, 20}, QImage::Format_RGB32,
         QTransform::fromTranslate(0.5, 0)},
        {"shifted far beyond any window", {10, 20, 20, 20}, QImage::Format_RGB32,
         QTransform::fromTranslate(-1e12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = start.convertToFormat(c.format);
        const QImage before = image;
        {
            QPainter painter(&image);
            painter.setTransform(c.transform);
            platform::OutlinePainter outline;
            EXPECT_FALSE(outline.paint(painter, c.bounds, {}, region, start.rect()));
        }
        EXPECT_TRUE(before == image) << "the image was painted on";
    }

    QPicture recording;
    QPainter painter(&recording);
    platform::OutlinePainter outline;
    EXPECT_FALSE(outline.paint(painter, {10, 20, 20, 20}, {}, region, start.rect()));
}

}  // namespace
