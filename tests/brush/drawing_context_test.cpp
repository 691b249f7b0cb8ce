// The pixel operations the brush reads and writes through: Colour values 0x00BBGGRR at the
// interface, 0xAARRGGBB words in the image, -1 outside.

#include "platform/drawing_context.h"
#include "test_canvas.h"

#include <gtest/gtest.h>

#include <limits>

namespace brush_test {
namespace {

TEST(DrawingContext, GetPixelSwapsRedAndBlueAndIgnoresAlpha)
{
    TestCanvas canvas(3, 2);
    canvas.setPixel(2, 1, 0xFF112233u);  // red 0x11, green 0x22, blue 0x33
    canvas.setPixel(0, 1, 0x00FFFFFFu);  // white with a zero alpha byte
    canvas.setPixel(1, 0, 0x7F0000FFu);
    const platform::HDC hdc = canvas.hdc();
    EXPECT_EQ(platform::GetPixel(hdc, 2, 1), 0x332211);
    EXPECT_EQ(platform::GetPixel(hdc, 0, 1), 0xFFFFFF);
    EXPECT_EQ(platform::GetPixel(hdc, 1, 0), 0xFF0000);
    EXPECT_EQ(platform::GetPixel(hdc, 0, 0), 0);
}

TEST(DrawingContext, SetPixelVStoresOpaqueAndIgnoresTheTopByte)
{
    TestCanvas canvas(3, 2);
    const platform::HDC hdc = canvas.hdc();
    platform::SetPixelV(hdc, 2, 1, 0x332211);
    platform::SetPixelV(hdc, 1, 0, static_cast<std::int32_t>(0xAB0000FFu));
    EXPECT_EQ(canvas.pixel(2, 1), 0xFF112233u);
    EXPECT_EQ(canvas.pixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(platform::GetPixel(hdc, 1, 0), 0x0000FF);  // a read sees the write
    EXPECT_TRUE(canvas.guardIntact());
}

// Guards against addressing rows by width instead of stride.
TEST(DrawingContext, RowsAreStrideApart)
{
    TestCanvas canvas(4, 3);
    const platform::HDC hdc = canvas.hdc();
    ASSERT_GT(hdc.stride, hdc.width);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            platform::SetPixelV(hdc, x, y, 16 * y + x);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(canvas.pixel(x, y), 0xFF000000u | static_cast<std::uint32_t>(16 * y + x) << 16);
            EXPECT_EQ(platform::GetPixel(hdc, x, y), 16 * y + x);
        }
    EXPECT_TRUE(canvas.guardIntact());
}

TEST(DrawingContext, OutsideTheImageReadsMinusOneAndWritesNothing)
{
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    TestCanvas canvas(4, 3, argb(1, 2, 3));
    const TestCanvas before = canvas;
    const platform::HDC hdc = canvas.hdc();
    const int outside[][2] = {{-1, 0}, {0, -1}, {4, 0},  {0, 3},  {4, 3},    {-1, -1},
                              {Min, 0}, {0, Min}, {Max, 0}, {0, Max}, {Min, Max}, {-1, 2}};
    for (const auto& p : outside) {
        EXPECT_EQ(platform::GetPixel(hdc, p[0], p[1]), -1) << p[0] << ", " << p[1];
        platform::SetPixelV(hdc, p[0], p[1], 0xFFFFFF);
    }
    EXPECT_TRUE(sameImage(before, canvas));
}

}  // namespace
}  // namespace brush_test
