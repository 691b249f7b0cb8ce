// The stroke step on hand-made canvases: what it must leave alone, the blend figures, the
// order in which it visits the disk, and how it meets the edges of the image. Every case that
// does not need a recording drawing context runs on both the per-pixel and the batched path.

#include "brush/rounding.h"
#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"
#include "recording_drawing_context.h"
#include "test_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace brush_test {
namespace {

// Pixels that some block of the disk of radius r around whole pixel (x, y) covers: for every
// offset with i*i + j*j <= r*r, (x+i, y+j) and its neighbours above, above-left and left.
std::vector<bool> reachedByBlocks(const TestCanvas& canvas, int x, int y, int r)
{
    std::vector<bool> reached(static_cast<std::size_t>(canvas.width()) * canvas.height(), false);
    for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j) {
            if (i * i + j * j > r * r)
                continue;
            for (int dx = -1; dx <= 0; ++dx)
                for (int dy = -1; dy <= 0; ++dy)
                    if (canvas.contains(x + i + dx, y + j + dy))
                        reached[static_cast<std::size_t>(y + j + dy) * canvas.width() + x + i +
                                dx] = true;
        }
    return reached;
}

testing::AssertionResult onlyReachedPixelsChanged(const TestCanvas& before, const TestCanvas& after,
                                                  int x, int y, int r)
{
    const std::vector<bool> reached = reachedByBlocks(before, x, y, r);
    for (int py = 0; py < before.height(); ++py)
        for (int px = 0; px < before.width(); ++px)
            if (!reached[static_cast<std::size_t>(py) * before.width() + px] &&
                before.pixel(px, py) != after.pixel(px, py))
                return testing::AssertionFailure()
                       << "pixel (" << px << ", " << py << ") lies outside every block of the disk"
                       << " but changed from " << describePixel(before.pixel(px, py)) << " to "
                       << describePixel(after.pixel(px, py));
    return after.guardIntact();
}

class BothPaths : public testing::TestWithParam<Path> {};

std::string pathParamName(const testing::TestParamInfo<Path>& info)
{
    return pathName(info.param);
}

// ---------------------------------------------------------------------------------------
// Invariants

TEST_P(BothPaths, BlockOfEqualColoursStaysForAnyWeight)
{
    const std::array<std::uint32_t, 5> colours{argb(0, 0, 0), argb(255, 255, 255),
                                               argb(200, 100, 50), argb(1, 254, 3),
                                               argb(128, 127, 129)};
    const std::array<std::int16_t, 9> weights{0, 1, 2, 127, 253, 254, 255, 1000, 32767};
    for (std::uint32_t colour : colours)
        for (std::int16_t w : weights)
            for (int passes : {1, 3}) {
                SCOPED_TRACE(describePixel(colour) + " W=" + std::to_string(w) +
                             " N=" + std::to_string(passes));
                TestCanvas block(2, 2, colour);
                const TestCanvas before = block;
                stroke(GetParam(), block, 1, 1, 0, passes, w);
                EXPECT_TRUE(sameImage(before, block));

                // A whole disk whose blocks all lie inside a uniform image: every block is
                // equal, before and after each of its neighbours.
                TestCanvas uniform(40, 40, colour);
                const TestCanvas uniformBefore = uniform;
                stroke(GetParam(), uniform, 20, 20, 10, passes, w);
                EXPECT_TRUE(sameImage(uniformBefore, uniform));
            }
}

TEST_P(BothPaths, PixelsOutsideTheDiskAndItsBlocksAreUntouched)
{
    struct Case {
        int x, y, radius, passes;
    };
    const Case cases[] = {{25, 20, 10, 3}, {25, 20, 0, 3}, {3, 4, 7, 1},  {49, 39, 5, 2},
                          {25, 20, 25, 3}, {0, 0, 10, 3},  {30, 5, 13, 7}, {-3, 20, 6, 3}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE("x=" + std::to_string(c.x) + " y=" + std::to_string(c.y) +
                     " R=" + std::to_string(c.radius) + " N=" + std::to_string(c.passes));
        TestCanvas canvas(50, 40);
        canvas.fillRandom(rng);
        const TestCanvas before = canvas;
        stroke(GetParam(), canvas, c.x, c.y, c.radius, c.passes, 127);
        EXPECT_TRUE(onlyReachedPixelsChanged(before, canvas, c.x, c.y, c.radius));
    }
}

// Guards against an off-by-one in the clipping to the image: one step further out writes
// nothing at all, one step nearer changes the edge pixel.
TEST_P(BothPaths, StrokeJustOffTheCanvasWritesNothingAndJustOnItChangesTheEdge)
{
    constexpr int W = 30, H = 20;
    for (int r : {0, 1, 2, 10, 25}) {
        struct Case {
            const char* side;
            float x, y;        // just off: no block reaches the image
            float nearX, nearY;  // one pixel nearer: the block of an outermost offset does
            int edgeX, edgeY;    // the image pixel that block must change
        };
        const float rf = static_cast<float>(r);
        const Case cases[] = {
            {"left", -rf - 1, H / 2, -rf, H / 2, 0, H / 2},
            {"right", W + rf + 1, H / 2, W + rf, H / 2, W - 1, H / 2},
            {"top", W / 2, -rf - 1, W / 2, -rf, W / 2, 0},
            {"bottom", W / 2, H + rf + 1, W / 2, H + rf, W / 2, H - 1},
            {"top left", -rf - 1, -rf - 1, -rf, 0, 0, 0},
            {"bottom right", W + rf + 1, H + rf + 1, W + rf, H - 1, W - 1, H - 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.side) + " R=" + std::to_string(r));
            TestCanvas canvas(W, H, argb(200, 190, 180));
            const TestCanvas before = canvas;
            stroke(GetParam(), canvas, c.x, c.y, r, 3, 127);
            EXPECT_TRUE(sameImage(before, canvas));

            stroke(GetParam(), canvas, c.nearX, c.nearY, r, 3, 127);
            EXPECT_NE(canvas.pixel(c.edgeX, c.edgeY), before.pixel(c.edgeX, c.edgeY))
                << "edge pixel (" << c.edgeX << ", " << c.edgeY << ") not softened";
            EXPECT_TRUE(canvas.guardIntact());
        }
    }
}

TEST_P(BothPaths, StrokeFarOffTheCanvasWritesNothing)
{
    const std::array<std::array<float, 2>, 6> positions{
        {{-1000, 10}, {10, -1000}, {5000, 5000}, {-2.0e9f, -2.0e9f}, {2.0e9f, 3}, {3, 2.0e9f}}};
    std::mt19937 rng(5);
    for (const auto& p : positions)
        for (int r : {0, 10, 25}) {
            SCOPED_TRACE("x=" + std::to_string(p[0]) + " y=" + std::to_string(p[1]) +
                         " R=" + std::to_string(r));
            TestCanvas canvas(20, 15);
            canvas.fillRandom(rng);
            const TestCanvas before = canvas;
            stroke(GetParam(), canvas, p[0], p[1], r, 3, 0);
            EXPECT_TRUE(sameImage(before, canvas));
        }
}

// ---------------------------------------------------------------------------------------
// Blend figures on one 2x2 block: pointer (1, 1), radius 0, so the single offset (0, 0) has
// k = 0 at (1, 1), k = 1 at (1, 0), k = 2 at (0, 0), k = 3 at (0, 1).

constexpr std::array<std::array<int, 2>, 4> BlockPixel{{{1, 1}, {1, 0}, {0, 0}, {0, 1}}};

struct BlendFigure {
    const char* name;
    std::int16_t weight;
    std::array<int, 4> before;  // one channel, positions k = 0..3
    std::array<int, 4> after;
};

const BlendFigure BlendFigures[] = {
    {"default weight 127", 127, {200, 100, 50, 0}, {197, 100, 51, 3}},
    {"weight 0: rounded mean of the other three", 0, {200, 100, 50, 0}, {50, 83, 100, 117}},
    {"weight 1: quotients 0.5 go down to even 0", 1, {2, 0, 0, 0}, {0, 0, 0, 0}},
    {"weight 1: quotients 1.5 go up to even 2", 1, {6, 0, 0, 0}, {2, 2, 2, 2}},
    {"weight 254 keeps 254 of 257 parts", 254, {255, 0, 0, 0}, {252, 1, 1, 1}},
};

TEST_P(BothPaths, BlendFiguresInEachChannel)
{
    constexpr int Other = 77;  // the two other channels, equal over the block, must stay
    for (const BlendFigure& f : BlendFigures)
        for (int channel = 0; channel < 3; ++channel)
            for (int passes : {1, 3}) {  // radius 0 is one offset, once, however many passes
                SCOPED_TRACE(std::string(f.name) + ", channel " + "rgb"[channel] +
                             ", N=" + std::to_string(passes));
                const auto pixelWith = [&](int v) {
                    return argb(channel == 0 ? v : Other, channel == 1 ? v : Other,
                                channel == 2 ? v : Other);
                };
                TestCanvas block(2, 2);
                TestCanvas expected(2, 2);
                for (int k = 0; k < 4; ++k) {
                    block.setPixel(BlockPixel[k][0], BlockPixel[k][1], pixelWith(f.before[k]));
                    expected.setPixel(BlockPixel[k][0], BlockPixel[k][1], pixelWith(f.after[k]));
                }
                stroke(GetParam(), block, 1, 1, 0, passes, f.weight);
                EXPECT_TRUE(sameImage(expected, block));
            }
}

// Guards against reading the invalid colour -1 as white or as garbage instead of black.
TEST_P(BothPaths, PixelsOutsideTheImageBlendAsBlack)
{
    struct Case {
        std::int16_t weight;
        int after;  // of a white 1x1 image whose three block neighbours lie outside
    };
    const Case cases[] = {{0, 0}, {1, 64}, {127, 249}, {254, 252}};
    for (const Case& c : cases) {
        SCOPED_TRACE("W=" + std::to_string(c.weight));
        TestCanvas one(1, 1, argb(255, 255, 255));
        stroke(GetParam(), one, 0, 0, 0, 1, c.weight);
        EXPECT_TRUE(sameImage(TestCanvas(1, 1, argb(c.after, c.after, c.after)), one));
    }
}

// ---------------------------------------------------------------------------------------
// The edges of the image

TEST_P(BothPaths, CornerStrokeDarkensRowAndColumnZeroAndNothingElseOutsideItsBlocks)
{
    const std::uint32_t grey = argb(200, 180, 160);
    TestCanvas canvas(30, 30, grey);
    const TestCanvas before = canvas;
    stroke(GetParam(), canvas, 0, 0, 10, 3, 127);
    for (int t = 0; t <= 10; ++t)
        for (const auto& [px, py] : {std::array<int, 2>{t, 0}, std::array<int, 2>{0, t}}) {
            const std::uint32_t p = canvas.pixel(px, py);
            EXPECT_TRUE(redOf(p) < 200 && greenOf(p) < 180 && blueOf(p) < 160)
                << "(" << px << ", " << py << ") not darkened: " << describePixel(p);
        }
    EXPECT_TRUE(onlyReachedPixelsChanged(before, canvas, 0, 0, 10));
}

TEST(SoftenStrokePerPixel, WritesPastTheCornerAreIssuedAndDropped)
{
    TestCanvas canvas(30, 30, argb(200, 180, 160));
    RecordingDrawingContext dc{canvas.hdc(), {}};
    brush::softenStrokePerPixel(dc, 0, 0, 10, 3, 127);
    const auto outside = std::count_if(dc.calls.begin(), dc.calls.end(), [&](const PixelCall& c) {
        return c.kind == PixelCall::Set && !canvas.contains(c.x, c.y);
    });
    EXPECT_GT(outside, 0);
    EXPECT_TRUE(canvas.guardIntact());
    // Each outside read answers the invalid colour.
    for (const PixelCall& c : dc.calls)
        if (c.kind == PixelCall::Get && !canvas.contains(c.x, c.y)) {
            ASSERT_EQ(c.colour, -1) << "GetPixel(" << c.x << ", " << c.y << ")";
        }
}

// ---------------------------------------------------------------------------------------
// Repeated calls

// Guards against working data (the done grid) surviving from one call to the next.
TEST_P(BothPaths, SecondCallAtTheSamePlaceKeepsSoftening)
{
    TestCanvas canvas(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            canvas.setPixel(x, y, (x + y) % 2 ? argb(255, 255, 255) : argb(0, 0, 0));
    // Sum of the channel differences between horizontal and vertical neighbours around the disk.
    const auto contrast = [](const TestCanvas& c) {
        long sum = 0;
        for (int y = 8; y < 32; ++y)
            for (int x = 8; x < 32; ++x)
                for (const std::uint32_t n : {c.pixel(x + 1, y), c.pixel(x, y + 1)})
                    sum += std::abs(redOf(c.pixel(x, y)) - redOf(n)) +
                           std::abs(greenOf(c.pixel(x, y)) - greenOf(n)) +
                           std::abs(blueOf(c.pixel(x, y)) - blueOf(n));
        return sum;
    };
    const long c0 = contrast(canvas);
    stroke(GetParam(), canvas, 20, 20, 10, 3, 127);
    const TestCanvas once = canvas;
    const long c1 = contrast(canvas);
    stroke(GetParam(), canvas, 20, 20, 10, 3, 127);
    const long c2 = contrast(canvas);
    EXPECT_LT(c1, c0);
    EXPECT_LT(c2, c1);

    // The second call is the same step applied afresh to the result of the first.
    TestCanvas fresh = once;
    stroke(GetParam(), fresh, 20, 20, 10, 3, 127);
    EXPECT_TRUE(sameImage(fresh, canvas));
}

INSTANTIATE_TEST_SUITE_P(SoftenStroke, BothPaths, testing::Values(Path::PerPixel, Path::Batched),
                         pathParamName);

// ---------------------------------------------------------------------------------------
// Order and number of the pixel operations (per-pixel path, recorded)

std::vector<Offset> recordOffsets(int radius, int passes)
{
    const int centre = radius + 5;
    TestCanvas canvas(2 * centre + 1, 2 * centre + 1, argb(90, 60, 30));
    RecordingDrawingContext dc{canvas.hdc(), {}};
    brush::softenStrokePerPixel(dc, static_cast<float>(centre), static_cast<float>(centre),
                                  radius, passes, 127);
    std::vector<Offset> offsets;
    EXPECT_TRUE(decodeOffsets(dc.calls, centre, centre, offsets));
    return offsets;
}

struct OrderCase {
    const char* name;
    int radius, passes;
    std::vector<Offset> order;
};

TEST(SoftenStrokeOrder, OffsetsComeRingByRingColumnByColumn)
{
    const OrderCase cases[] = {
        {"R=0, N=3: the centre once", 0, 3, {{0, 0}}},
        {"R=0, N=1", 0, 1, {{0, 0}}},
        {"R=0, N=7", 0, 7, {{0, 0}}},
        {"R=1, N=3: rings 0, 1, 1", 1, 3, {{0, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, 0}}},
        {"R=2, N=3: rings 1, 1, 2",
         2,
         3,
         {{-1, 0}, {0, -1}, {0, 0}, {0, 1}, {1, 0}, {-2, 0}, {-1, -1}, {-1, 1}, {0, -2}, {0, 2},
          {1, -1}, {1, 1}, {2, 0}}},
        {"R=2, N=1: one pass over the whole disk",
         2,
         1,
         {{-2, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}, {1, -1},
          {1, 0}, {1, 1}, {2, 0}}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordOffsets(c.radius, c.passes), c.order);
    }
}

TEST(SoftenStrokeOrder, EachOffsetOfTheDiskOnceInRingOrder)
{
    struct Case {
        int radius, passes;
        std::size_t count;
        std::vector<int> rings;  // the distinct ring radii, in the order the passes reach them
    };
    const Case cases[] = {
        {0, 3, 1, {0}},
        {5, 3, 81, {2, 3, 5}},
        {10, 3, 317, {3, 7, 10}},
        {25, 3, 1961, {8, 17, 25}},
        {10, 1, 317, {10}},
        {25, 1, 1961, {25}},
        {10, 2, 317, {5, 10}},
        // Past 181 the square of the ring radius no longer fits 16 bits.
        {181, 1, 102873, {181}},
        {182, 1, 104017, {182}},
        {182, 3, 104017, {61, 121, 182}},
        {250, 3, 196321, {83, 167, 250}},
        {250, 1, 196321, {250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("R=" + std::to_string(c.radius) + " N=" + std::to_string(c.passes));
        const std::vector<Offset> offsets = recordOffsets(c.radius, c.passes);
        EXPECT_EQ(offsets.size(), c.count);
        EXPECT_EQ(std::set<Offset>(offsets.begin(), offsets.end()).size(), offsets.size())
            << "some offset processed twice";
        const auto ringOf = [&](const Offset& o) {
            const int dist = o.i * o.i + o.j * o.j;
            for (std::size_t t = 0; t < c.rings.size(); ++t)
                if (dist <= c.rings[t] * c.rings[t])
                    return static_cast<int>(t);
            return -1;  // outside the disk
        };
        for (std::size_t n = 0; n < offsets.size(); ++n) {
            ASSERT_GE(ringOf(offsets[n]), 0) << offsets[n] << " lies outside the disk";
            if (n == 0)
                continue;
            const int ring = ringOf(offsets[n]), previous = ringOf(offsets[n - 1]);
            ASSERT_GE(ring, previous) << offsets[n] << " of an inner ring after " << offsets[n - 1];
            if (ring == previous) {
                ASSERT_LT(offsets[n - 1], offsets[n]) << "not column by column, top to bottom";
            }
        }
    }
}

// Exact halves in the pointer position round to even, separately for each block coordinate,
// so a block can collapse onto fewer pixels or skip one.
TEST(SoftenStrokeOrder, FractionalPointerRoundsEachBlockCoordinateHalfToEven)
{
    struct Case {
        float x, y;
        std::array<std::array<int, 2>, 4> pixels;  // k = 0..3
    };
    const Case cases[] = {
        {2.5f, 0.5f, {{{2, 0}, {2, 0}, {2, 0}, {2, 0}}}},
        {3.5f, 1.5f, {{{4, 2}, {4, 0}, {2, 0}, {2, 2}}}},
        {-0.5f, -1.5f, {{{0, -2}, {0, -2}, {-2, -2}, {-2, -2}}}},
        {3.25f, 2.75f, {{{3, 3}, {3, 2}, {2, 2}, {2, 3}}}},
        {1000000.5f, 4.0f, {{{1000000, 4}, {1000000, 3}, {1000000, 3}, {1000000, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("x=" + std::to_string(c.x) + " y=" + std::to_string(c.y));
        TestCanvas canvas(8, 8);
        RecordingDrawingContext dc{canvas.hdc(), {}};
        brush::softenStrokePerPixel(dc, c.x, c.y, 0, 1, 127);
        ASSERT_EQ(dc.calls.size(), 8u);
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(dc.calls[n].kind, n < 4 ? PixelCall::Get : PixelCall::Set);
            EXPECT_EQ(dc.calls[n].x, c.pixels[n % 4][0]) << "call " << n;
            EXPECT_EQ(dc.calls[n].y, c.pixels[n % 4][1]) << "call " << n;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The rectangle the batched path reports as changed

TEST(SoftenStrokeChangedRect, CoversEveryChangedPixelAndStaysInsideImageAndReach)
{
    constexpr int W = 40, H = 30;
    struct Case {
        const char* name;
        float x, y;
        int radius, passes;
        bool empty;
    };
    const Case cases[] = {
        {"inside", 20, 15, 5, 3, false},
        {"top left corner", 0, 0, 10, 3, false},
        {"bottom right corner", W - 1, H - 1, 10, 3, false},
        {"partly off the left", -4, 15, 6, 3, false},
        {"partly off the right", W + 3, 15, 6, 3, false},
        {"partly off the top", 20, -5, 6, 3, false},
        {"partly off the bottom", 20, H + 5, 6, 3, false},
        {"larger than the image", 20, 15, 25, 3, false},
        {"exact halves", 3.5f, -0.5f, 4, 3, false},
        {"radius 0", 7, 9, 0, 3, false},
        {"just off the left", -11, 15, 10, 3, true},
        {"just off the bottom", 20, H + 11, 10, 3, true},
        {"far off", -5000, 8000, 25, 3, true},
        {"no passes", 20, 15, 10, 0, true},
        {"negative passes", 20, 15, 10, -3, true},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestCanvas canvas(W, H);
        canvas.fillRandom(rng);
        const TestCanvas before = canvas;
        const brush::PixelRect rect =
            Module1::SoftenStroke(canvas.hdc(), c.x, c.y, c.radius, c.passes, 127);
        EXPECT_EQ(rect.isEmpty(), c.empty) << "rect " << rect.left << "," << rect.top << " "
                                           << rect.width << "x" << rect.height;
        if (!rect.isEmpty()) {
            EXPECT_GE(rect.left, 0);
            EXPECT_GE(rect.top, 0);
            EXPECT_LE(rect.left + rect.width, W);
            EXPECT_LE(rect.top + rect.height, H);
            // Block pixels lie between x - radius - 1 and x + radius, rounded.
            EXPECT_GE(rect.left, brush::roundToInt32(double(c.x) - c.radius - 1));
            EXPECT_GE(rect.top, brush::roundToInt32(double(c.y) - c.radius - 1));
            EXPECT_LE(rect.left + rect.width - 1, brush::roundToInt32(double(c.x) + c.radius));
            EXPECT_LE(rect.top + rect.height - 1, brush::roundToInt32(double(c.y) + c.radius));
        }
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px)
                if (before.pixel(px, py) != canvas.pixel(px, py)) {
                    ASSERT_TRUE(rect.contains(px, py))
                        << "changed pixel (" << px << ", " << py << ") outside the rect "
                        << rect.left << "," << rect.top << " " << rect.width << "x"
                        << rect.height;
                }
        EXPECT_TRUE(canvas.guardIntact());
    }
}

}  // namespace
}  // namespace brush_test
