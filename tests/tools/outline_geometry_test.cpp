// The outline's painted rectangle for positions a script can give: any finite float. Far-off
// positions used to overflow an int while the rectangle was widened (undefined behaviour).

#include "platform/picture_box.h"
#include "platform/shape.h"

#include <QRect>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

struct OutlineCase {
    const char* name;
    float left;
    float top;
    float size;
};

std::ostream& operator<<(std::ostream& out, const OutlineCase& c) { return out << c.name; }

constexpr float Max = std::numeric_limits<float>::max();

const OutlineCase OutlineCases[] = {
    {"OnTheCanvas", 40.5f, 30.25f, 25},
    {"TopFarBelow", 100, 3e9f, 25},
    {"TopAtIntMin", 100, -2147483648.0f, 25},
    {"LeftFarLeft", -3e9f, 10, 25},
    {"LeftAtTheLargestFloat", Max, 10, 25},
    {"BothAtTheSmallestFloat", -Max, -Max, 25},
    {"HugeCircle", -1e30f, -1e30f, 2e30f},
};

class OutlineGeometry : public ::testing::TestWithParam<OutlineCase> {};

// The rectangle holds the whole outline where it can be painted, and is a well-formed rect
// (no wrapped-around edges) wherever the outline is.
TEST_P(OutlineGeometry, PaintedRectIsWellFormedAndHoldsTheOutline)
{
    const OutlineCase& c = GetParam();
    platform::PictureBox box;
    platform::Shape& shape = box.shape();
    shape.setVisible(true);
    shape.setWidth(c.size);
    shape.setHeight(c.size);
    shape.setLeft(c.left);
    shape.setTop(c.top);

    const QRect painted = shape.paintedRect();
    EXPECT_GE(painted.width(), 0) << "edges wrapped around";
    EXPECT_GE(painted.height(), 0) << "edges wrapped around";
    const QRect reachable(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21);
    const QRectF outline = shape.bounds() & QRectF(reachable);
    if (!outline.isEmpty()) {
        EXPECT_TRUE(painted.contains(outline.toAlignedRect())) << c.name;
    }
    const QRect canvas(QPoint(0, 0), box.image().size());
    const QRectF nearCanvas = QRectF(canvas).adjusted(-2, -2, 2, 2);
    EXPECT_EQ(painted.intersects(canvas), shape.bounds().intersects(nearCanvas))
        << "painted " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
        << painted.height();
}

INSTANTIATE_TEST_SUITE_P(Outline, OutlineGeometry, ::testing::ValuesIn(OutlineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
