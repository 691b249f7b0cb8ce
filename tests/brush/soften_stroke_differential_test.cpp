// The batched step against the per-pixel definition, with each blend kernel this machine runs:
// random canvases of several shapes,
// pointer positions inside, on every edge and corner, at the limit of the brush's reach,
// far outside and on exact halves, every radius 0..25 and larger ones up to the largest brush,
// every self weight 0..254 and some beyond, one to three passes and some outside that. Each case runs on two copies of the
// same canvas; they must agree in every pixel, and the rectangle the batched path reports
// must hold every pixel it changed.

#include "brush/rounding.h"
#include "brush/soften_kernel.h"
#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"
#include "test_canvas.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace brush::detail {
// Names the kernel in the test's parameters.
void PrintTo(Kernel k, std::ostream* os)
{
    *os << (k == Kernel::Scalar ? "Scalar" : k == Kernel::Sse2 ? "Sse2" : "Avx2");
}
}  // namespace brush::detail

namespace brush_test {
namespace {

struct Shape {
    const char* name;
    int width, height;
};

using brush::detail::Kernel;
using brush::detail::availableKernels;

std::string kernelName(Kernel k)
{
    std::ostringstream name;
    PrintTo(k, &name);
    return name.str();
}

using Case = std::tuple<Kernel, Shape>;
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return kernelName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// Positions worth trying on a width x height canvas for a brush of radius r.
std::vector<std::pair<float, float>> positionsFor(int width, int height, int r, std::mt19937& rng)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float rf = static_cast<float>(r);
    const float mx = static_cast<float>(width / 2), my = static_cast<float>(height / 2);
    std::vector<std::pair<float, float>> p = {
        // corners and edges
        {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1},
        {mx, 0}, {0, my}, {w - 1, my}, {mx, h - 1},
        // one pixel outside each edge
        {-1, my}, {w, my}, {mx, -1}, {mx, h},
        // the last positions from which the brush still reaches the image, and the first from
        // which it does not
        {-rf, my}, {-rf - 1, my}, {w + rf, my}, {w + rf + 1, my},
        {mx, -rf}, {mx, -rf - 1}, {mx, h + rf}, {mx, h + rf + 1},
        // exact halves and other fractions
        {3.5f, 2.5f}, {-0.5f, -0.5f}, {w - 0.5f, h - 0.5f}, {mx + 0.5f, my - 0.5f},
        {-1.5f, 0.5f}, {w + 0.5f, my + 1.5f}, {mx + 0.25f, my + 0.75f}, {-0.0f, -0.0f},
        {3.5f, my}, {mx, -0.5f}, {w - 1.5f, 0.25f}, {-0.25f, h - 0.5f},  // one half, one not
        // far outside
        {-1000, my}, {w + 1000, -1000}, {1e6f, 1e6f}, {-2.0e9f, 5}, {5, 2.0e9f},
    };
    std::uniform_int_distribution<int> ix(-r - 2, width + r + 1), iy(-r - 2, height + r + 1);
    std::uniform_int_distribution<int> quarter(0, 3);
    for (int n = 0; n < 6; ++n)
        p.emplace_back(static_cast<float>(ix(rng)) + 0.25f * static_cast<float>(quarter(rng)),
                       static_cast<float>(iy(rng)) + 0.25f * static_cast<float>(quarter(rng)));
    return p;
}

std::int16_t sampleWeight(std::mt19937& rng)
{
    // Beyond 1527 (divisor 1530) no neighbour difference can move a quotient by a half.
    static const std::int16_t special[] = {0,    1,    2,    127,  128,  253,   254,  255,
                                           1000, 1525, 1526, 1527, 1528, 32766, 32767};
    if (rng() % 4 == 0)
        return special[rng() % std::size(special)];
    return static_cast<std::int16_t>(rng() % 255);
}

std::int32_t samplePasses(std::mt19937& rng)
{
    static const std::int32_t unusual[] = {0, -1, -3, -32768, 4, 5, 7, 10, 13, 26, 100};
    if (rng() % 5 == 0)
        return unusual[rng() % std::size(unusual)];
    return 1 + static_cast<std::int32_t>(rng() % 3);
}

// Runs one case on both copies, which hold the same image on entry, and checks the results.
testing::AssertionResult agree(TestCanvas& perPixel, TestCanvas& batched, float x, float y,
                               std::int32_t radius, std::int32_t passes, std::int16_t weight)
{
    const TestCanvas before = batched;
    stroke(Path::PerPixel, perPixel, x, y, radius, passes, weight);
    platform::HDC hdc = batched.hdc();
    const brush::PixelRect rect = Module1::SoftenStroke(hdc, x, y, radius, passes, weight);

    std::ostringstream what;
    what.precision(9);
    what << "SoftenStroke(x=" << x << ", y=" << y << ", radius=" << radius << ", passes=" << passes
         << ", weight=" << weight << ") on " << perPixel.width() << "x" << perPixel.height()
         << ": ";
    if (auto same = sameImage(perPixel, batched); !same)
        return testing::AssertionFailure() << what.str() << "batched path differs from the "
                                           << "per-pixel path (expected = per-pixel): "
                                           << same.message();
    const bool inside = rect.isEmpty() ||
                        (rect.left >= 0 && rect.top >= 0 && rect.left + rect.width <= batched.width() &&
                         rect.top + rect.height <= batched.height());
    if (!inside)
        return testing::AssertionFailure() << what.str() << "changed rect " << rect.left << ","
                                           << rect.top << " " << rect.width << "x" << rect.height
                                           << " leaves the image";
    for (int py = 0; py < batched.height(); ++py)
        for (int px = 0; px < batched.width(); ++px)
            if (before.pixel(px, py) != batched.pixel(px, py) && !rect.contains(px, py))
                return testing::AssertionFailure()
                       << what.str() << "pixel (" << px << ", " << py
                       << ") changed outside the reported rect " << rect.left << "," << rect.top
                       << " " << rect.width << "x" << rect.height;
    if (passes < 1 && !rect.isEmpty())
        return testing::AssertionFailure() << what.str() << "no passes, yet a non-empty rect";
    return testing::AssertionSuccess();
}

// Runs each case with its kernel and leaves the widest one chosen again.
class BatchedMatchesPerPixel : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { brush::detail::useKernel(std::get<0>(GetParam())); }
    void TearDown() override { brush::detail::useKernel(m_widest); }

    static Shape shape() { return std::get<1>(GetParam()); }

private:
    Kernel m_widest = brush::detail::activeKernel();
};

// Every radius at every kind of position, with sampled weights and passes. The canvas is
// refilled for each radius so that earlier strokes do not leave it smooth.
TEST_P(BatchedMatchesPerPixel, EveryRadiusAtEdgesCornersHalvesAndFarOff)
{
    const Shape s = shape();
    std::mt19937 rng(1000u + static_cast<unsigned>(s.width * 31 + s.height));
    TestCanvas perPixel(s.width, s.height);
    for (int r = 0; r <= 25; ++r) {
        perPixel.fillRandom(rng);
        TestCanvas batched = perPixel;
        for (const auto& [x, y] : positionsFor(s.width, s.height, r, rng)) {
            const std::int16_t w = sampleWeight(rng);
            const std::int32_t n = samplePasses(rng);
            ASSERT_TRUE(agree(perPixel, batched, x, y, r, n, w));
        }
    }
}

// Every self weight 0..254, each with a random radius, position and number of passes.
TEST_P(BatchedMatchesPerPixel, EveryWeight)
{
    const Shape s = shape();
    std::mt19937 rng(7u + static_cast<unsigned>(s.width * 131 + s.height));
    TestCanvas perPixel(s.width, s.height);
    perPixel.fillRandom(rng);
    TestCanvas batched = perPixel;
    for (int w = 0; w <= 254; ++w) {
        const int r = static_cast<int>(rng() % 26);
        const auto positions = positionsFor(s.width, s.height, r, rng);
        const auto [x, y] = positions[rng() % positions.size()];
        const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 3);
        ASSERT_TRUE(agree(perPixel, batched, x, y, r, n, static_cast<std::int16_t>(w)));
        if (w % 32 == 31) {
            perPixel.fillRandom(rng);
            batched = perPixel;
        }
    }
}

// Few distinct channel values make exact-half quotients, and so the tie rule, frequent.
TEST_P(BatchedMatchesPerPixel, FewColoursManyTies)
{
    const Shape s = shape();
    std::mt19937 rng(99u + static_cast<unsigned>(s.width * 17 + s.height));
    TestCanvas perPixel(s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            perPixel.setPixel(x, y, argb(2 * (rng() % 4), 6 * (rng() % 2), 255 * (rng() % 2)));
    TestCanvas batched = perPixel;
    for (int n = 0; n < 60; ++n) {
        const int r = static_cast<int>(rng() % 26);
        const auto positions = positionsFor(s.width, s.height, r, rng);
        const auto [x, y] = positions[rng() % positions.size()];
        // Divisors 3..6; and around 1530, where the largest neighbour difference, 765 (a 255
        // among three 0s, or the reverse), is an exact half, and just beyond, where it is not.
        static const std::int16_t large[] = {1527, 1528, 1529, 32767};
        const std::int16_t w = rng() % 4 == 0 ? large[rng() % 4] : static_cast<std::int16_t>(rng() % 4);
        ASSERT_TRUE(agree(perPixel, batched, x, y, r, 1 + static_cast<int>(rng() % 3), w));
    }
}

// Radii beyond the sliders' reach, up to the largest accepted, including those whose working
// window is a power of two wide.
TEST_P(BatchedMatchesPerPixel, LargeRadii)
{
    const Shape s = shape();
    std::mt19937 rng(5u + static_cast<unsigned>(s.width * 7 + s.height));
    TestCanvas perPixel(s.width, s.height);
    perPixel.fillRandom(rng);
    TestCanvas batched = perPixel;
    for (int r : {26, 31, 40, 63, 64, 100, 127, 128, 150, 180, 181, 182, 200, 249, 250}) {
        const float mx = static_cast<float>(s.width / 2), my = static_cast<float>(s.height / 2);
        const float rf = static_cast<float>(r);
        const std::pair<float, float> positions[] = {
            {mx, my}, {0, 0}, {mx + 0.5f, my}, {-rf, my}, {static_cast<float>(s.width) + rf, my}};
        for (const auto& [x, y] : positions)
            ASSERT_TRUE(agree(perPixel, batched, x, y, r, 3, sampleWeight(rng)));
    }
}

// The largest brushes with the whole working window on the canvas, where the batched step
// runs its planned sweep (and the widened AVX2 copy), and with the window just reaching past
// an edge, where it does not: whole and fractional pointers, one and three rings, weights
// whose divisors are odd, even and past the largest one that can move a channel.
class LargeBrushMatchesPerPixel : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override { brush::detail::useKernel(GetParam()); }
    void TearDown() override { brush::detail::useKernel(m_widest); }

private:
    Kernel m_widest = brush::detail::activeKernel();
};

TEST_P(LargeBrushMatchesPerPixel, OnTheCanvasAndJustPastItsEdge)
{
    constexpr int Width = 541, Height = 523;
    std::mt19937 rng(250u);
    TestCanvas perPixel(Width, Height);
    perPixel.fillRandom(rng);
    TestCanvas batched = perPixel;
    static const std::int16_t weights[] = {0, 1, 2, 127, 254, 1527, 32767};
    for (int r : {25, 181, 182, 249, 250}) {
        const float rf = static_cast<float>(r);
        const float mx = static_cast<float>(Width / 2), my = static_cast<float>(Height / 2);
        const std::pair<float, float> positions[] = {
            {mx, my}, {mx + 0.25f, my - 0.75f}, {rf + 1, rf + 1},
            {rf, my}, {mx, static_cast<float>(Height) - rf}, {mx + 0.5f, my}};
        for (const auto& [x, y] : positions)
            for (const std::int32_t passes : {1, 3})
                ASSERT_TRUE(
                    agree(perPixel, batched, x, y, r, passes, weights[rng() % std::size(weights)]));
    }
}

INSTANTIATE_TEST_SUITE_P(SoftenStroke, LargeBrushMatchesPerPixel,
                         testing::ValuesIn(availableKernels()),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return kernelName(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(
    SoftenStroke, BatchedMatchesPerPixel,
    testing::Combine(testing::ValuesIn(availableKernels()),
                     testing::Values(Shape{"1x1", 1, 1}, Shape{"1x37", 1, 37},
                                     Shape{"41x1", 41, 1}, Shape{"2x2", 2, 2},
                                     Shape{"7x5", 7, 5}, Shape{"64x48", 64, 48},
                                     Shape{"453x315", 453, 315})),
    caseName);

// The widest kernel is the default, and asking for one that is not there is refused and
// leaves the choice as it was.
TEST(SoftenKernel, WidestByDefaultAndUnavailableRefused)
{
    const std::vector<Kernel> kernels = availableKernels();
    ASSERT_FALSE(kernels.empty());
    const Kernel widest = brush::detail::activeKernel();
    EXPECT_EQ(widest, kernels.back()) << kernelName(widest);
    for (Kernel k : {Kernel::Scalar, Kernel::Sse2, Kernel::Avx2}) {
        if (brush::detail::kernelAvailable(k))
            continue;
        EXPECT_THROW(brush::detail::useKernel(k), std::invalid_argument) << kernelName(k);
        EXPECT_EQ(brush::detail::activeKernel(), widest);
    }
}

}  // namespace
}  // namespace brush_test
