// Form1 as it opens: caption, sizes and places, sliders, the canvas with the sample picture,
// the cursor and the outline. The layout's figures are checked once against the design values
// in twips; the window is then checked against the layout.

#include "assets/assets.h"
#include "editor/form1.h"
#include "editor/form1_layout.h"
#include "platform/canvas_capture.h"
#include "tests/support/widget_test_support.h"

#include <QApplication>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using test_support::sameImage;
using platform::shownCanvas;

// Fixture for tests that need the default window on screen. GoogleTest builds a new fixture object
// for each test, so a slider or outline changed in one test doesn't carry over into the next.
class Form1WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_form = std::make_unique<editor::Form1>();
        m_form->show();
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to compare
        // pixels of a window that never appeared. The event pass that follows handles paint and
        // layout events still queued.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        QCoreApplication::processEvents();
    }

    // Owns the window; the controls are its child widgets and are destroyed with it, so pointers
    // such as Picture1 must not outlive the test.
    std::unique_ptr<editor::Form1> m_form;
};

// The design gives the window in twips, 15 to the pixel; the layout header holds the pixels.
TEST(Form1Layout, IsTheDesignInPixels)
{
    namespace layout = editor::layout;
    constexpr int TwipsPerPixel = 15;
    // Integer division drops any remainder, so the figures passed in should be multiples of 15.
    // Picture1, for example, becomes left 90/15 = 6, top 450/15 = 30, width 6855/15 = 457 and
    // height 4785/15 = 319.
    const auto pixels = [](int left, int top, int width, int height) {
        return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
                     height / TwipsPerPixel);
    };
    EXPECT_STREQ(layout::Caption, "Lumbrisca von Halvoreng");
    EXPECT_EQ(layout::ClientSize, pixels(0, 0, 7065, 5340).size());
    EXPECT_EQ(layout::HScroll1Rect, pixels(90, 90, 2355, 285));
    EXPECT_EQ(layout::HScroll2Rect, pixels(2610, 90, 2355, 285));
    EXPECT_EQ(layout::Picture1Rect, pixels(90, 450, 6855, 4785));
    // The drawing area is the control less its frame on every side, 453 x 315 pixels.
    EXPECT_EQ(layout::CanvasArea, QRect(8, 32, 453, 315));
    // The same area is held in two coordinate systems. Picture1 starts at (6, 30), so a frame of 2
    // pixels puts the area at (2, 2) inside the control and at (8, 32) in the window.
    EXPECT_EQ(layout::CanvasAreaInPicture1.translated(layout::Picture1Rect.topLeft()),
              layout::CanvasArea);
}

TEST_F(Form1WindowTest, CaptionAndClientSize)
{
    EXPECT_EQ(m_form->windowTitle(), QString(editor::layout::Caption));
    EXPECT_EQ(m_form->size(), editor::layout::ClientSize);
    // windowHandle() is null until the native window exists, so this relies on show() in SetUp. It
    // checks that the platform window got the same size as the widget.
    EXPECT_EQ(m_form->windowHandle()->size(), editor::layout::ClientSize);
    EXPECT_FALSE(m_form->windowIcon().isNull());
}

TEST_F(Form1WindowTest, ControlsSitAtTheirLayoutGeometry)
{
    struct Placed {
        const char* name;
        QWidget* control;
        QRect geometry;
    };
    const Placed controls[] = {
        {"HScroll1", m_form->HScroll1, editor::layout::HScroll1Rect},
        {"HScroll2", m_form->HScroll2, editor::layout::HScroll2Rect},
        {"Picture1", m_form->Picture1, editor::layout::Picture1Rect},
    };
    for (const Placed& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->parentWidget(), m_form.get());
        EXPECT_EQ(c.control->geometry(), c.geometry);
        EXPECT_TRUE(c.control->isVisible());
    }
    // No menu, labels or buttons: the three controls are the window's only children.
    const auto children = m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The search stops at direct children, so widgets nested inside a control would not change the
    // count.
    EXPECT_EQ(children.size(), 3);
    // What the real-window tests cut from their screenshots as the canvas.
    EXPECT_EQ(m_form->Picture1->canvasArea(), editor::layout::CanvasAreaInPicture1);
}

TEST_F(Form1WindowTest, SlidersHaveTheirRangesAndStartValues)
{
    struct Slider {
        const char* name;
        QScrollBar* bar;
        int minimum, maximum, value;
    };
    const Slider sliders[] = {
        {"HScroll1", m_form->HScroll1, 10, 50, 20},
        {"HScroll2", m_form->HScroll2, 1, 255, 128},
    };
    for (const Slider& s : sliders) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.bar->orientation(), Qt::Horizontal);
        EXPECT_EQ(s.bar->minimum(), s.minimum);
        EXPECT_EQ(s.bar->maximum(), s.maximum);
        // QScrollBar clamps its value to the current range, which is 0 to 99 by default. A start
        // value of 128 set before the maximum of 255 would therefore end up as 99.
        EXPECT_EQ(s.bar->value(), s.value);
    }
}

TEST_F(Form1WindowTest, CanvasShowsTheSamplePictureClippedToTheDrawingArea)
{
    assets::initResources();
    const QImage sample(assets::SamplePicturePath);
    // Also catches a failed load, since a null image has size 0 x 0. At 555 x 480 the picture
    // exceeds 453 x 315 both ways, so the crop below stays inside it.
    ASSERT_EQ(sample.size(), QSize(555, 480));
    const platform::PictureBox& canvas = *m_form->Picture1;
    const QSize area = canvas.canvasArea().size();
    ASSERT_TRUE(canvas.rect().contains(canvas.canvasArea()));
    ASSERT_EQ(canvas.image().size(), area);

    // The picture is larger than the drawing area, so it fills it.
    const QImage expected =
        sample.convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), area));
    EXPECT_TRUE(sameImage(expected, canvas.image()));
    // The stored image and the pixels on show are compared separately, so a painting error is told
    // apart from a loading error.
    EXPECT_TRUE(sameImage(expected, shownCanvas(canvas)));
}

TEST_F(Form1WindowTest, CanvasColoursComeFromThePalette)
{
    // Read at run time, so the test doesn't depend on the colours of one desktop theme.
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(m_form->Picture1->backColor(), palette.color(QPalette::Window));
    EXPECT_EQ(m_form->Picture1->foreColor(), palette.color(QPalette::WindowText));
}

TEST_F(Form1WindowTest, BrushCursorOnTheCanvasOnly)
{
    assets::initResources();
    const QCursor cursor = m_form->Picture1->cursor();
    // Must hold before the next checks, because a cursor of a standard shape has no pixmap to
    // compare.
    ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_TRUE(sameImage(QPixmap(assets::BrushCursorPath).toImage(), cursor.pixmap().toImage()));
    EXPECT_EQ(cursor.hotSpot(), QPoint(assets::BrushCursorHotX, assets::BrushCursorHotY));

    for (QWidget* w : {static_cast<QWidget*>(m_form.get()), static_cast<QWidget*>(m_form->HScroll1),
                       static_cast<QWidget*>(m_form->HScroll2)}) {
        SCOPED_TRACE(w->objectName().isEmpty() ? w->metaObject()->className()
                                               : qPrintable(w->objectName()));
        // A widget without its own cursor reports its parent's, so the shape alone can't show
        // where a cursor was set. The attribute tells whether this widget set one itself.
        EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor));
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    }
}

TEST_F(Form1WindowTest, OutlineHiddenAtStartAndModeOff)
{
    EXPECT_FALSE(m_form->shCircle.isVisible());
    EXPECT_FALSE(m_form->Picture1->AutoRedraw());
    EXPECT_TRUE(sameImage(m_form->Picture1->image(), shownCanvas(*m_form->Picture1)));
}

TEST_F(Form1WindowTest, ShownOutlineInvertsExactlyItsCircleAndStaysOffTheImage)
{
    platform::PictureBox& canvas = *m_form->Picture1;
    // A deep copy, so later drawing on the canvas can't alter the reference.
    const QImage before = canvas.image().copy();
    // The circle spans 183.5 to 204.5 across and 39.5 to 60.5 down, centred on (194, 50). Halves
    // are exact in float, so the values given to shCircle match these bounds without rounding.
    const QRectF bounds(183.5, 39.5, 21, 21);
    m_form->shCircle.setVisible(true);
    m_form->shCircle.setWidth(21);
    m_form->shCircle.setHeight(21);
    m_form->shCircle.setLeft(183.5f);
    m_form->shCircle.setTop(39.5f);
    QCoreApplication::processEvents();

    EXPECT_TRUE(test_support::showsOutline(shownCanvas(canvas), before, bounds));
    // A second capture through QWidget::grab, which renders the widget itself; the conversion
    // gives it a known pixel format for the comparison.
    const QImage grabbed =
        canvas.grab(canvas.canvasArea()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(test_support::showsOutline(grabbed, before, bounds));
    EXPECT_TRUE(sameImage(before, canvas.image())) << "the outline reached the canvas image";
}

// A picture smaller than the drawing area in one or both directions: the rest is background.
struct PictureCase {
    const char* name;
    QSize size;
    QImage::Format format;
};

// "wide and short" is clipped at 453 columns yet leaves rows 20 to 314 as background; "narrow and
// tall" is clipped at 315 rows and leaves columns 20 to 452.
const PictureCase PictureCases[] = {
    {"small", {40, 30}, QImage::Format_RGB32},
    {"wide and short", {600, 20}, QImage::Format_RGB32},
    {"narrow and tall", {20, 400}, QImage::Format_RGB32},
    {"palette image", {64, 48}, QImage::Format_Indexed8},
    {"one pixel", {1, 1}, QImage::Format_ARGB32},
};

TEST(Form1Picture, SmallerPictureLeavesTheBackgroundAroundIt)
{
    const QColor back = QApplication::palette().color(QPalette::Window);
    for (const PictureCase& c : PictureCases) {
        SCOPED_TRACE(c.name);
        // The conversion to an indexed format can change colours, so the expected pixels are taken
        // from this converted picture and not from the original noise.
        const QImage picture =
            test_support::noisePicture(c.size, 11).convertToFormat(c.format);
        editor::Form1 form(picture);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();

        const QSize area = form.Picture1->canvasArea().size();
        QImage expected(area, QImage::Format_RGB32);
        expected.fill(back);
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        // The bounds take the smaller size in each direction, so neither image is accessed outside
        // its edges: for 600 x 20 the loops cover 453 x 20 pixels.
        for (int y = 0; y < std::min(area.height(), rgb.height()); ++y)
            for (int x = 0; x < std::min(area.width(), rgb.width()); ++x)
                expected.setPixel(x, y, rgb.pixel(x, y));
        EXPECT_TRUE(sameImage(expected, form.Picture1->image()));
        EXPECT_TRUE(sameImage(expected, shownCanvas(*form.Picture1)));
    }
}

}  // namespace
