// The canvas's brush cursor at the screen's scale: the 32 x 32 picture itself at scale 1, and
// enlarged with its hot spot at scale 1.5 and 2, so that it has the same size on the screen
// as at scale 1 with the hot spot still on the bristles' tip.

#include "assets/assets.h"
#include "editor/brush_cursor.h"
#include "editor/form1.h"
#include "tests/support/widget_test_support.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::sameImage;

struct CursorCase {
    const char* name;
    qreal ratio;
    int side;  // screen pixels
    QPoint hotSpot;
};

class BrushCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(BrushCursor, HasTheScreenSizeAndTheTipAsHotSpot)
{
    const CursorCase& c = GetParam();
    const QCursor cursor = editor::brushCursor(c.ratio);
    const QPixmap pixmap = cursor.pixmap();
    EXPECT_EQ(pixmap.size(), QSize(c.side, c.side));
    EXPECT_EQ(cursor.hotSpot(), c.hotSpot);
    // The hot spot's pixel is the brush's tip colour, as in the picture at scale 1; at a
    // ratio that is not whole the enlargement is smoothed, so it is only part of the brush.
    const QImage picture = QPixmap(assets::BrushCursorPath).toImage();
    const QRgb tip = picture.pixel(assets::BrushCursorHotX, assets::BrushCursorHotY);
    const QRgb atHotSpot = pixmap.toImage().pixel(c.hotSpot);
    if (c.ratio == std::floor(c.ratio)) {
        EXPECT_EQ(atHotSpot, tip);
    } else {
        EXPECT_GT(qAlpha(atHotSpot), 0) << "the hot spot is off the brush";
    }
    if (c.ratio == 1.0) {
        EXPECT_TRUE(sameImage(picture.convertToFormat(QImage::Format_ARGB32),
                              pixmap.toImage().convertToFormat(QImage::Format_ARGB32)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, BrushCursor,
    testing::Values(CursorCase{"One", 1.0, 32, {2, 29}},
                    CursorCase{"OneAndAHalf", 1.5, 48, {3, 43}},
                    CursorCase{"Two", 2.0, 64, {4, 58}}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

// Also run by ctest with QT_SCALE_FACTOR at 1.5 and 2: the window picks the cursor for the
// screen it opens on.
TEST(BrushCursorOnScreen, FollowsTheScreenScale)
{
    editor::Form1 form;
    const qreal ratio = form.devicePixelRatioF();
    const QPixmap pixmap = form.Picture1->cursor().pixmap();
    EXPECT_EQ(pixmap.width(), static_cast<int>(std::lround(32 * ratio))) << "scale " << ratio;
}

// Also run by ctest on two screens, of scale 1 and 2 (two_screens.json); skipped on one. The
// cursor must follow the window from the screen it opened on to one of another scale and back.
TEST(BrushCursorTwoScreens, FollowsTheWindowToAScreenOfAnotherScale)
{
    QScreen* one = nullptr;
    QScreen* two = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() == 1.0)
            one = screen;
        else if (screen->devicePixelRatio() == 2.0)
            two = screen;
    }
    if (one == nullptr || two == nullptr)
        GTEST_SKIP() << "needs a screen of scale 1 and one of scale 2";
    editor::Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (QScreen* screen : {one, two, one, two}) {
        SCOPED_TRACE(testing::Message() << "on the screen of scale " << screen->devicePixelRatio());
        form.windowHandle()->setScreen(screen);
        ASSERT_EQ(form.devicePixelRatioF(), screen->devicePixelRatio());
        const QCursor cursor = form.Picture1->cursor();
        EXPECT_EQ(cursor.pixmap().width(), static_cast<int>(32 * screen->devicePixelRatio()));
        const QPoint hotSpot = editor::brushCursor(screen->devicePixelRatio()).hotSpot();
        EXPECT_EQ(cursor.hotSpot(), hotSpot) << "hot spot at (" << cursor.hotSpot().x() << ", "
                                             << cursor.hotSpot().y() << "), not ("
                                             << hotSpot.x() << ", " << hotSpot.y() << ")";
    }
}

}  // namespace
