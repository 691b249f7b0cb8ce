// The picture box and its outline shape: the persistent image, pixel access through hDC, and
// what the display shows after Refresh.

#include "platform/canvas_capture.h"
#include "platform/drawing_context.h"
#include "platform/image_context.h"
#include "platform/mouse_delivery.h"
#include "platform/picture_box.h"
#include "platform/shape.h"
#include "tests/platform/picture_box_window.h"
#include "tests/support/widget_test_support.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using test_support::sameImage;
using platform::shownCanvas;

constexpr QRgb Back = 0xFF0AC81Eu;

// Colour value 0x00BBGGRR of an image pixel.
std::int32_t colourValue(QRgb p)
{
    return static_cast<std::int32_t>(qRed(p) | qGreen(p) << 8 | qBlue(p) << 16);
}

class PictureBoxTest : public platform_test::PictureBoxWindowTest {
protected:
    void prepare(platform::PictureBox& box) override
    {
        box.setBackColor(QColor::fromRgb(Back));
        // Wider than the drawing area and shorter, so it is clipped on the right and leaves
        // background below.
        m_picture = test_support::noisePicture(QSize(170, 90), 7);
        box.setPicture(m_picture);
    }

    QImage m_picture;
};

TEST_F(PictureBoxTest, DrawingAreaIsInsideTheFrameAndTheImageCoversIt)
{
    const QRect area = m_box->canvasArea();
    EXPECT_TRUE(m_box->rect().contains(area));
    EXPECT_FALSE(area.isEmpty());
    EXPECT_EQ(m_box->image().size(), area.size());
    EXPECT_EQ(m_box->image().format(), QImage::Format_RGB32);

    const platform::HDC hdc = m_box->hDC();
    EXPECT_EQ(hdc.width, area.width());
    EXPECT_EQ(hdc.height, area.height());
    EXPECT_EQ(hdc.stride, m_box->image().bytesPerLine() / 4);
}

TEST_F(PictureBoxTest, ImageIsThePictureAtTopLeftClippedOnTheBackground)
{
    QImage expected(canvasSize(), QImage::Format_RGB32);
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            expected.setPixel(x, y, m_picture.rect().contains(x, y) ? m_picture.pixel(x, y) : Back);
    EXPECT_TRUE(sameImage(expected, m_box->image()));
    EXPECT_TRUE(sameImage(expected, shownCanvas(*m_box)));
}

TEST_F(PictureBoxTest, GetPixelThroughHdcReadsTheImage)
{
    const platform::HDC hdc = m_box->hDC();
    const QImage& image = m_box->image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(platform::GetPixel(hdc, x, y), colourValue(image.pixel(x, y)))
                << "at (" << x << ", " << y << ")";

    const int w = image.width(), h = image.height();
    const QPoint outside[] = {{-1, 0}, {0, -1}, {w, 0}, {0, h}, {w, h},
                              {-1, h - 1}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const QPoint p : outside)
        EXPECT_EQ(platform::GetPixel(hdc, p.x(), p.y()), -1) << "at (" << p.x() << ", " << p.y() << ")";
}

// A context onto an image of one's own: writes reach that image and no copy sharing its
// pixels; a null image gives a context on which everything is outside.
TEST(ImageContext, WritesReachOnlyTheImageItWasTakenFrom)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(0xFF102030u);
    const QImage copy = image;
    const platform::HDC hdc = platform::hdcOf(image);
    ASSERT_EQ(hdc.width, 4);
    ASSERT_EQ(hdc.height, 3);
    platform::SetPixelV(hdc, 3, 2, 0x00332211);
    EXPECT_EQ(image.pixel(3, 2), 0xFF112233u);
    EXPECT_EQ(platform::GetPixel(hdc, 3, 2), 0x00332211);
    EXPECT_EQ(copy.pixel(3, 2), 0xFF102030u) << "the write reached a copy of the image";

    QImage null;
    const platform::HDC none = platform::hdcOf(null);
    EXPECT_EQ(none.bits, nullptr);
    EXPECT_EQ(platform::GetPixel(none, 0, 0), -1);
    platform::SetPixelV(none, 0, 0, 0);  // does nothing, and must not crash
}

// Pixels written through the handle, the rectangles then invalidated.
struct WriteCase {
    const char* name;
    std::vector<QRect> rects;  // canvas pixels; each is filled and invalidated
};

TEST_F(PictureBoxTest, WritesThroughHdcShowExactlyAfterRefresh)
{
    const int w = canvasSize().width(), h = canvasSize().height();
    const WriteCase cases[] = {
        {"top-left pixel", {{0, 0, 1, 1}}},
        {"bottom-right pixel", {{w - 1, h - 1, 1, 1}}},
        {"block in the middle", {{60, 40, 17, 13}}},
        {"full row", {{0, 50, w, 1}}},
        {"two far apart", {{2, 3, 5, 5}, {w - 9, h - 6, 7, 4}}},
        {"block over the picture's lower edge", {{100, 80, 20, 20}}},
    };
    std::uint32_t colour = 0x123456;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::HDC hdc = m_box->hDC();
        QImage expected = m_box->image().copy();
        for (const QRect& r : c.rects) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    colour = (colour + 0x0F1D2B) & 0xFFFFFF;
                    platform::SetPixelV(hdc, x, y, static_cast<std::int32_t>(colour));
                    expected.setPixel(x, y, qRgb(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16));
                }
            }
            m_box->invalidateCanvas(r);
        }
        EXPECT_TRUE(sameImage(expected, m_box->image()));
        m_box->Refresh();
        EXPECT_TRUE(sameImage(m_box->image(), shownCanvas(*m_box)));
    }
}

// Guards against a repaint that spills past the drawing area or shifts the image onto the
// frame when the invalidated rectangle sticks out of the canvas.
TEST_F(PictureBoxTest, InvalidatingPastTheEdgesRepaintsOnlyTheCanvas)
{
    const QImage frameBefore = platform::shownPixels(*m_box, m_box->rect());
    const platform::HDC hdc = m_box->hDC();
    const int w = canvasSize().width(), h = canvasSize().height();
    for (int i = 0; i < 4; ++i) {
        platform::SetPixelV(hdc, i, i, 0xFF00FF);
        platform::SetPixelV(hdc, w - 1 - i, h - 1 - i, 0x00FFFF);
    }
    m_box->invalidateCanvas(QRect(-10, -10, 14, 14));
    m_box->invalidateCanvas(QRect(w - 4, h - 4, 50, 50));
    m_box->Refresh();
    EXPECT_TRUE(sameImage(m_box->image(), shownCanvas(*m_box)));

    // Outside the drawing area (the frame) nothing may have changed.
    const QImage frameAfter = platform::shownPixels(*m_box, m_box->rect());
    const QRect area = m_box->canvasArea();
    QImage before = frameBefore, after = frameAfter;
    for (QImage* image : {&before, &after})
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                image->setPixel(x, y, 0xFF000000u);
    EXPECT_TRUE(sameImage(before, after));
}

TEST_F(PictureBoxTest, AutoRedrawOffKeepsEveryWrite)
{
    EXPECT_FALSE(m_box->AutoRedraw());
    const platform::HDC first = m_box->hDC();
    m_box->setAutoRedraw(true);
    EXPECT_TRUE(m_box->AutoRedraw());
    platform::SetPixelV(first, 10, 10, 0x0000FF);
    m_box->invalidateCanvas(QRect(10, 10, 1, 1));
    m_box->Refresh();

    m_box->setAutoRedraw(false);
    EXPECT_FALSE(m_box->AutoRedraw());
    // A write while the mode is off lands in the same persistent image.
    const platform::HDC off = m_box->hDC();
    platform::SetPixelV(off, 20, 30, 0x00FF00);
    m_box->invalidateCanvas(QRect(20, 30, 1, 1));
    m_box->Refresh();

    m_box->setAutoRedraw(true);
    platform::SetPixelV(m_box->hDC(), 40, 50, 0xFF0000);
    m_box->invalidateCanvas(QRect(40, 50, 1, 1));
    m_box->Refresh();
    m_box->setAutoRedraw(false);

    const QImage& image = m_box->image();
    EXPECT_EQ(colourValue(image.pixel(10, 10)), 0x0000FF);
    EXPECT_EQ(colourValue(image.pixel(20, 30)), 0x00FF00);
    EXPECT_EQ(colourValue(image.pixel(40, 50)), 0xFF0000);
    EXPECT_TRUE(sameImage(image, shownCanvas(*m_box)));

    // A later full repaint, as an expose after being covered would give, draws the edits too.
    const QImage kept = image.copy();
    m_window.hide();
    m_window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    m_box->repaint();
    EXPECT_TRUE(sameImage(kept, m_box->image()));
    EXPECT_TRUE(sameImage(kept, shownCanvas(*m_box)));
}

// Guards against a handle onto pixel data shared with a copy handed out earlier: writing
// through it would change the copy and not the canvas.
TEST_F(PictureBoxTest, WritesThroughHdcDoNotReachEarlierCopies)
{
    const QImage copy = m_box->image();
    const QRgb before = copy.pixel(3, 4);
    platform::SetPixelV(m_box->hDC(), 3, 4, colourValue(~before));
    EXPECT_EQ(copy.pixel(3, 4), before);
    EXPECT_EQ(m_box->image().pixel(3, 4), 0xFF000000u | (~before & 0xFFFFFFu));
}

TEST_F(PictureBoxTest, OutlineIsHiddenAtStart)
{
    EXPECT_FALSE(m_box->shape().isVisible());
    EXPECT_TRUE(m_box->shape().paintedRect().isEmpty());
    EXPECT_TRUE(sameImage(m_box->image(), shownCanvas(*m_box)));
}

struct OutlineCase {
    const char* name;
    QRectF bounds;  // canvas pixels
};

const OutlineCase OutlineCases[] = {
    {"whole-pixel circle", {30, 20, 20, 20}},
    {"odd size on half pixels", {60.5, 40.5, 21, 21}},
    {"quarter-pixel position", {10.25, 50.75, 26, 26}},
    {"smallest brush", {90, 10, 10, 10}},
    {"largest brush", {70, 30, 50, 50}},
    {"not a circle (26 by 25)", {40, 60, 26, 25}},
    {"over the left and top edges", {-7.5, -9.5, 21, 21}},
    {"over the bottom-right corner", {130.5, 95, 30, 30}},
    {"hanging past the window's left edge", {-30.5, 40.25, 50, 50}},
    {"hanging past the window's top edge", {60, -35.75, 50, 50}},
};

void placeOutline(platform::Shape& shape, const QRectF& b)
{
    shape.setVisible(true);
    shape.setWidth(static_cast<float>(b.width()));
    shape.setHeight(static_cast<float>(b.height()));
    shape.setLeft(static_cast<float>(b.left()));
    shape.setTop(static_cast<float>(b.top()));
}

TEST_F(PictureBoxTest, OutlineInvertsExactlyThePixelsOfItsCircle)
{
    const QImage image = m_box->image().copy();
    for (const OutlineCase& c : OutlineCases) {
        SCOPED_TRACE(c.name);
        placeOutline(m_box->shape(), c.bounds);
        m_box->Refresh();
        EXPECT_TRUE(test_support::showsOutline(shownCanvas(*m_box), image, c.bounds));
        // A render of the widget shows the same as the backing store.
        const QImage grabbed =
            m_box->grab(m_box->canvasArea()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(test_support::showsOutline(grabbed, image, c.bounds));
        EXPECT_TRUE(sameImage(image, m_box->image())) << "the outline reached the image";
    }
    m_box->shape().setVisible(false);
    m_box->Refresh();
    EXPECT_TRUE(sameImage(image, shownCanvas(*m_box)));
}

// Guards against a repaint rectangle too small for the aliased outline, which would leave
// stale inverted pixels behind when the outline moves.
TEST_F(PictureBoxTest, PaintedRectCoversEveryOutlinePixel)
{
    for (const OutlineCase& c : OutlineCases) {
        SCOPED_TRACE(c.name);
        placeOutline(m_box->shape(), c.bounds);
        const QRect painted = m_box->shape().paintedRect();
        const QPoint origin(-40, -40);
        const QImage mask =
            test_support::outlineMask(QSize(300, 300), c.bounds, origin);
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                if (mask.pixel(x, y) & 0xFFFFFFu) {
                    ASSERT_TRUE(painted.contains(QPoint(x, y) + origin))
                        << "outline pixel (" << x + origin.x() << ", " << y + origin.y()
                        << ") outside the painted rect";
                }
            }
        }
    }
}

TEST_F(PictureBoxTest, MovingTheOutlineLeavesNothingBehind)
{
    const QImage image = m_box->image().copy();
    QRectF previous;
    for (const OutlineCase& c : OutlineCases) {
        SCOPED_TRACE(c.name);
        placeOutline(m_box->shape(), c.bounds);
        m_box->Refresh();
        EXPECT_TRUE(sameImage(test_support::withOutline(image, c.bounds), shownCanvas(*m_box)))
            << "after moving from " << previous.x() << ", " << previous.y();
        previous = c.bounds;
    }
}

// Moves made outside a move handler are only scheduled; event processing alone brings each
// onto the screen, near the last place or far from it, and leaves nothing at the last one.
TEST_F(PictureBoxTest, ScheduledOutlineMovesShowAfterEventProcessing)
{
    const QImage image = m_box->image().copy();
    for (const OutlineCase& c : OutlineCases) {
        SCOPED_TRACE(c.name);
        placeOutline(m_box->shape(), c.bounds);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sameImage(test_support::withOutline(image, c.bounds), shownCanvas(*m_box)));
    }
}

// Guards against an outline that hangs over the canvas's edge inverting the frame around it.
TEST_F(PictureBoxTest, OutlineOverTheEdgesLeavesTheFrameAlone)
{
    const QRect area = m_box->canvasArea();
    // The frame alone: the drawing area blacked out.
    const auto frameOf = [&](QImage image) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                image.setPixel(x, y, 0xFF000000u);
        return image;
    };
    const QImage frameBefore = frameOf(platform::shownPixels(*m_box, m_box->rect()));
    for (const OutlineCase& c : OutlineCases) {
        SCOPED_TRACE(c.name);
        placeOutline(m_box->shape(), c.bounds);
        m_box->Refresh();
        EXPECT_TRUE(sameImage(frameBefore, frameOf(platform::shownPixels(*m_box, m_box->rect()))));
        // A paint of the whole box, frame included, as an expose brings.
        m_box->repaint();
        EXPECT_TRUE(sameImage(frameBefore, frameOf(platform::shownPixels(*m_box, m_box->rect()))))
            << "after a repaint of the whole box";
    }
}

// A MouseMove handler that only moves the outline gets it on the screen by the time the move
// event returns, with no event processing after it; every earlier place is gone.
TEST_F(PictureBoxTest, OutlineMovedByAMoveHandlerShowsWhenTheMoveReturns)
{
    const QImage image = m_box->image().copy();
    QRectF bounds;
    QObject::connect(m_box, &platform::PictureBox::MouseMove, m_box,
                     [&](std::int16_t, std::int16_t, float, float) {
                         placeOutline(m_box->shape(), bounds);
                     });
    for (const OutlineCase& c : OutlineCases) {
        SCOPED_TRACE(c.name);
        bounds = c.bounds;
        platform::sendMouse(m_box, QEvent::MouseMove, canvasOrigin() + c.bounds.center(),
                            Qt::NoButton, Qt::NoButton);
        EXPECT_TRUE(sameImage(test_support::withOutline(image, c.bounds), shownCanvas(*m_box)));
    }
}

// Guards against outline pixels inverted outside the clip of a painter the box is rendered
// through: only the part of the box inside the clip may change, and that part as a whole
// render shows it.
TEST_F(PictureBoxTest, RenderThroughAClippedPainterStaysInsideTheClip)
{
    const QRect area = m_box->canvasArea();
    // Across the clip's edge; then over the canvas's edges too, on whole pixels and on
    // quarter pixels (which Qt draws).
    const QRectF cases[] = {{80.5, 30.5, 41, 41}, {-7.5, 20, 50, 50}, {120, 90, 40, 40},
                            {70.25, 80.25, 40, 40}};
    for (const QRectF& bounds : cases) {
        SCOPED_TRACE(testing::Message() << "outline at (" << bounds.x() << ", " << bounds.y()
                                        << ")");
        placeOutline(m_box->shape(), bounds);
        m_box->Refresh();
        const QImage whole = m_box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect clip(0, 0, area.left() + 90, m_box->height());
        QImage rendered(m_box->size(), QImage::Format_RGB32);
        rendered.fill(0xFF123456u);
        {
            QPainter painter(&rendered);
            painter.setClipRect(clip);
            m_box->render(&painter);
        }
        QImage expected(m_box->size(), QImage::Format_RGB32);
        expected.fill(0xFF123456u);
        {
            QPainter painter(&expected);
            painter.drawImage(clip.topLeft(), whole, clip);
        }
        EXPECT_TRUE(sameImage(expected, rendered));
    }
}

// Guards against a paint into something other than the box's own window counting as on the
// screen: after a grab or a render that covered what was owed, Refresh must still paint it.
TEST_F(PictureBoxTest, GrabOrRenderDoesNotStandInForRefresh)
{
    const struct {
        const char* name;
        void (*paintElsewhere)(platform::PictureBox&);
    } cases[] = {
        {"grab", [](platform::PictureBox& box) { (void)box.grab(); }},
        {"render into an image",
         [](platform::PictureBox& box) {
             QImage image(box.size(), QImage::Format_RGB32);
             box.render(&image);
         }},
        {"render through a painter",
         [](platform::PictureBox& box) {
             QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
             QPainter painter(&image);
             box.render(&painter);
         }},
    };
    std::int32_t colour = 0x204080;
    double outlineLeft = 60.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::HDC hdc = m_box->hDC();
        colour ^= 0xFFFFFF;
        outlineLeft += 7;
        for (int y = 30; y < 40; ++y)
            for (int x = 20; x < 50; ++x)
                platform::SetPixelV(hdc, x, y, colour);
        m_box->invalidateCanvas(QRect(20, 30, 30, 10));
        placeOutline(m_box->shape(), QRectF(outlineLeft, 40.5, 21, 21));
        c.paintElsewhere(*m_box);
        m_box->Refresh();
        EXPECT_TRUE(sameImage(test_support::withOutline(m_box->image(), m_box->shape().bounds()),
                              shownCanvas(*m_box)));
    }
}

TEST_F(PictureBoxTest, WritesUnderTheOutlineShowWithTheOutlineOverThem)
{
    const QRectF bounds(50.5, 30.5, 21, 21);
    placeOutline(m_box->shape(), bounds);
    m_box->Refresh();
    const platform::HDC hdc = m_box->hDC();
    for (int y = 35; y < 48; ++y)
        for (int x = 48; x < 75; ++x)
            platform::SetPixelV(hdc, x, y, 0x808080 + x - y);
    m_box->invalidateCanvas(QRect(48, 35, 27, 13));
    m_box->Refresh();
    EXPECT_TRUE(sameImage(test_support::withOutline(m_box->image(), bounds), shownCanvas(*m_box)));
}

TEST_F(PictureBoxTest, SetPictureStartsTheImageAfresh)
{
    platform::SetPixelV(m_box->hDC(), 1, 1, 0xABCDEF);
    const QImage small = test_support::noisePicture(QSize(12, 9), 3);
    m_box->setPicture(small);
    QImage expected(canvasSize(), QImage::Format_RGB32);
    expected.fill(Back);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            expected.setPixel(x, y, small.pixel(x, y));
    EXPECT_TRUE(sameImage(expected, m_box->image()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sameImage(expected, shownCanvas(*m_box)));
}

}  // namespace
