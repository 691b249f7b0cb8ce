// Slider values to stroke parameters.

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BrushSettings, SizeGivesRadiusHalfToEven)
{
    struct Case {
        std::int16_t size;
        std::int32_t radius;
    };
    // Odd sizes take the even neighbour of their half: 21 -> 10, 23 -> 12.
    const Case cases[] = {{10, 5},  {11, 6},  {12, 6},  {13, 6},  {14, 7},  {15, 8},
                          {16, 8},  {17, 8},  {18, 9},  {19, 10}, {20, 10}, {21, 10},
                          {23, 12}, {25, 12}, {49, 24}, {50, 25},
                          // the sizes only a picture of the user's own reaches
                          {51, 26}, {251, 126}, {253, 126}, {497, 248}, {499, 250},
                          {500, 250}};
    for (const Case& c : cases)
        EXPECT_EQ(brush::strokeParameters(c.size, brush::DefaultStrength).radius, c.radius)
            << "size " << c.size;
}

TEST(BrushSettings, StrengthGivesWeight)
{
    struct Case {
        std::int16_t strength;
        std::int16_t weight;
    };
    const Case cases[] = {{1, 254}, {2, 253}, {127, 128}, {128, 127}, {254, 1}, {255, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(brush::strokeParameters(brush::DefaultSize, c.strength).weight, c.weight)
            << "strength " << c.strength;
}

TEST(BrushSettings, DefaultsGiveRadius10ThreePassesWeight127)
{
    const brush::StrokeParameters p =
        brush::strokeParameters(brush::DefaultSize, brush::DefaultStrength);
    EXPECT_EQ(p.radius, 10);
    EXPECT_EQ(p.passes, 3);
    EXPECT_EQ(p.weight, 127);
}

// Over the whole slider ranges, a picture's size slider included: the size only moves the
// radius, the strength only the weight, the passes stay 3, and the step accepts every result.
TEST(BrushSettings, EverySliderPositionGivesArgumentsTheStepAccepts)
{
    for (int v = brush::MinSize; v <= brush::MaxPictureSize; ++v)
        for (int s = brush::MinStrength; s <= brush::MaxStrength; ++s) {
            const auto p = brush::strokeParameters(static_cast<std::int16_t>(v),
                                                   static_cast<std::int16_t>(s));
            ASSERT_EQ(p.passes, 3);
            ASSERT_EQ(p.weight, 255 - s) << "strength " << s;
            ASSERT_LE(std::abs(2 * p.radius - v), 1) << "size " << v;
            ASSERT_EQ(p.radius % 2 == 0 || v % 2 == 0, true) << "size " << v << " odd, radius odd";
            ASSERT_NO_THROW(brush::checkStrokeArguments(0, 0, p.radius, p.passes, p.weight))
                << "size " << v << ", strength " << s;
        }
    EXPECT_EQ(brush::strokeParameters(brush::MinSize, brush::MaxStrength).radius, 5);
    EXPECT_EQ(brush::strokeParameters(brush::MaxSize, brush::MinStrength).radius, 25);
    EXPECT_EQ(brush::strokeParameters(brush::MaxPictureSize, brush::MinStrength).radius, 250);
    EXPECT_EQ(brush::strokeParameters(brush::MaxSize, brush::MinStrength).weight, 254);
    EXPECT_EQ(brush::strokeParameters(brush::MinSize, brush::MaxStrength).weight, 0);
}

}  // namespace
