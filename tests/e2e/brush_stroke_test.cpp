// The brush on a real X server, driven by real pointer input: what lands on the screen is
// exactly the brush core applied at the positions the user's events had, and the outline
// over a resting pointer inverts the canvas beneath it and nothing else.

#include "tests/e2e/x_session.h"

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "platform/image_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace e2e {
namespace {

struct DragCase {
    const char* name;
    std::chrono::milliseconds pause;  // between two pointer events
};

std::ostream& operator<<(std::ostream& out, const DragCase& c) { return out << c.name; }

class RealDrag : public testing::TestWithParam<DragCase> {};

TEST_P(RealDrag, SoftensAtThePressAndAtEveryMoveInOrder)
{
    Desktop desktop;
    LumbriscaWindow window(desktop);
    const QImage before = window.waitForCanvas(sampleCanvas());
    ASSERT_EQ(describeMismatch(before, sampleCanvas(), "real-drag-before"), "");

    // Steps shorter than the brush radius, so the disks overlap and a lost, repeated or
    // reordered event changes the result; the path turns twice.
    const QPoint press{120, 100};
    std::vector<QPoint> moves;
    QPoint at = press;
    for (int i = 0; i < 12; ++i)
        moves.push_back(at += QPoint(4, 1));
    for (int i = 0; i < 10; ++i)
        moves.push_back(at += QPoint(-2, 4));
    for (int i = 0; i < 6; ++i)
        moves.push_back(at += QPoint(5, -3));

    std::vector<QPoint> screenMoves;
    for (const QPoint& m : moves)
        screenMoves.push_back(window.screenPoint(m));
    // Ending on the window's own surface hides the outline, so the screen shows the canvas
    // image alone.
    desktop.server().xdotool(
        leftDrag(window.screenPoint(press), screenMoves, GetParam().pause) +
        moveTo(window.screenPointOfClient(FormSurfacePoint)));

    std::vector<QPoint> steps{press};
    steps.insert(steps.end(), moves.begin(), moves.end());
    const QImage expected = softened(before, steps);
    // No further input comes: what is still waiting in the program must be shown without it.
    const QImage after = window.waitForCanvas(expected);
    EXPECT_EQ(describeMismatch(after, expected,
                               QString("real-drag-%1").arg(GetParam().name).toLower()),
              "")
        << "expected one stroke step at the press and one at each of the " << moves.size()
        << " moves, in order, at the events' canvas positions, then the outline hidden";
}

// A user's slow drag: each event arrives on its own.
INSTANTIATE_TEST_SUITE_P(Slow, RealDrag, testing::Values(DragCase{"Slow", 30ms}),
                         [](const auto& info) { return info.param.name; });
// Guards against input that arrives during a stroke step's event processing being held back
// until some later event wakes the program: at the end of a fast drag the last steps and the
// outline's hiding would stay off the screen.
INSTANTIATE_TEST_SUITE_P(Fast, RealDrag, testing::Values(DragCase{"Fast", 0ms}),
                         [](const auto& info) { return info.param.name; });

TEST(RealBrush, RestingPointerOutlineInvertsOnlyItsCircle)
{
    Desktop desktop;
    LumbriscaWindow window(desktop);
    const QImage canvas = window.waitForCanvas(sampleCanvas());
    ASSERT_EQ(describeMismatch(canvas, sampleCanvas(), "real-outline-before"), "");

    const int half = brush::DefaultSize / 2;
    // The second position also checks that moving on leaves nothing of the first outline.
    for (const QPoint pointer : {QPoint(200, 150), QPoint(237, 181)}) {
        SCOPED_TRACE(testing::Message() << "pointer at canvas " << pointer.x() << ","
                                        << pointer.y());
        QImage previous = window.canvas();
        desktop.server().xdotool(moveTo(window.screenPoint(pointer)));
        const QImage shown = window.waitForSettledChange(previous);

        int outline = 0;
        QRect box;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb beneath = canvas.pixel(x, y) & 0xFFFFFFu;
                const QRgb seen = shown.pixel(x, y) & 0xFFFFFFu;
                if (seen == beneath)
                    continue;
                ++outline;
                box |= QRect(x, y, 1, 1);
                ASSERT_EQ(seen, beneath ^ 0xFFFFFFu)
                    << "pixel (" << x << ", " << y << ") shows #" << std::hex << seen
                    << " over #" << beneath << ", not its inverse";
            }
        }
        EXPECT_GE(outline, 40);
        EXPECT_LE(outline, 200);
        // The outline is the circle inscribed in the V x V box centred on the pointer: it
        // reaches V / 2 to every side (give or take the pen's pixel), the same on both sides
        // of the pointer, so an outline one pixel off the pointer fails too.
        EXPECT_LE(std::abs(box.left() - (pointer.x() - half)), 1) << "left " << box.left();
        EXPECT_LE(std::abs(box.top() - (pointer.y() - half)), 1) << "top " << box.top();
        EXPECT_EQ(pointer.x() - box.left(), box.right() - pointer.x())
            << "columns " << box.left() << ".." << box.right();
        EXPECT_EQ(pointer.y() - box.top(), box.bottom() - pointer.y())
            << "rows " << box.top() << ".." << box.bottom();
    }
}

}  // namespace
}  // namespace e2e
