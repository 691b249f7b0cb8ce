// The canvas's brush cursor at the screen's scale: the 32 x 32 picture itself at scale 1, and
// enlarged with its hot spot at scale 1.5 and 2, so that it has the same size on the screen
// as at scale 1 with the hot spot still on the bristles' tip.

#include "assets/assets.h"
#include "editor/brush_cursor.h"
#include "editor/form1.h"
#include "tests/support/widget_test_support.h"

#include <QPixmap>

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

}  // namespace
