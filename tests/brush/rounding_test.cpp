// Float-to-integer conversion: nearest, exact halves to the even neighbour, and the same
// answers whatever floating-point rounding mode the process is in, both for the helper and
// for whole stroke steps.

#include "brush/rounding.h"
#include "brush/soften_stroke.h"
#include "test_canvas.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brush_test {
namespace {

// Sets the floating-point rounding mode for its scope and restores the previous one.
class ScopedRoundingMode {
public:
    explicit ScopedRoundingMode(int mode) { EXPECT_EQ(std::fesetround(mode), 0); }
    ~ScopedRoundingMode() { std::fesetround(m_saved); }
    ScopedRoundingMode(const ScopedRoundingMode&) = delete;
    ScopedRoundingMode& operator=(const ScopedRoundingMode&) = delete;

private:
    int m_saved = std::fegetround();
};

struct Mode {
    int mode;
    const char* name;
};
const Mode OtherModes[] = {{FE_UPWARD, "FE_UPWARD"},
                           {FE_DOWNWARD, "FE_DOWNWARD"},
                           {FE_TOWARDZERO, "FE_TOWARDZERO"}};

// Read through a volatile so that the compiler cannot fold the conversion at build time, in
// the default mode, instead of running it under the mode a test has set.
double roundAtRunTime(double v)
{
    volatile double in = v;
    return brush::roundHalfEven(in);
}

struct RoundCase {
    double in;
    double out;
};

const RoundCase RoundCases[] = {
    {0.5, 0},
    {1.5, 2},
    {2.5, 2},
    {3.5, 4},
    {12.5, 12},
    {-0.5, 0},
    {-1.5, -2},
    {-2.5, -2},
    {-12.5, -12},
    {0.0, 0},
    {-0.0, 0},
    {7.0, 7},
    {-7.0, -7},
    {0.49999999999999994, 0},  // the largest double below 0.5
    {0.50000000000000011, 1},  // the smallest double above 0.5
    {-0.49999999999999994, 0},
    {2.4999999999999996, 2},
    {2.5000000000000004, 3},
    {1e-300, 0},
    {-1e-300, 0},
    {32767.5, 32768},
    {-32768.5, -32768},
    {2147483646.5, 2147483646},
    {-2147483647.5, -2147483648.0},
    {4503599627370495.5, 4503599627370496.0},  // the last half a double can hold: 2^52 - 0.5
    {4503599627370497.0, 4503599627370497.0},
    {9007199254740993.0, 9007199254740992.0},  // not a double; reads as 2^53
    {1e300, 1e300},
};

TEST(RoundHalfEven, NearestWithHalvesToEven)
{
    for (const RoundCase& c : RoundCases)
        EXPECT_EQ(roundAtRunTime(c.in), c.out) << "roundHalfEven(" << c.in << ")";
}

TEST(RoundHalfEven, SameInEveryRoundingMode)
{
    for (const Mode& m : OtherModes) {
        SCOPED_TRACE(m.name);
        ScopedRoundingMode mode(m.mode);
        for (const RoundCase& c : RoundCases)
            EXPECT_EQ(roundAtRunTime(c.in), c.out) << "roundHalfEven(" << c.in << ")";
    }
}

// Against the library's own nearest-even conversion in the default mode, on many values:
// uniform ones, exact halves and quarters, and values a few units in the last place from a half.
TEST(RoundHalfEven, AgreesWithNearbyintInDefaultModeForManyValues)
{
    std::mt19937_64 rng(42);
    std::vector<double> values;
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    std::uniform_int_distribution<int> whole(-70000, 70000);
    for (int n = 0; n < 20000; ++n) {
        values.push_back(uniform(rng));
        const double half = whole(rng) + 0.5;
        values.push_back(half);
        values.push_back(std::nextafter(half, 1e9));
        values.push_back(std::nextafter(half, -1e9));
        values.push_back(whole(rng) + 0.25 * (n % 4));
    }
    std::vector<double> expected;
    {
        ScopedRoundingMode nearest(FE_TONEAREST);
        for (double v : values) {
            volatile double in = v;
            expected.push_back(std::nearbyint(in));
        }
        for (std::size_t n = 0; n < values.size(); ++n)
            ASSERT_EQ(roundAtRunTime(values[n]), expected[n]) << "roundHalfEven(" << values[n] << ")";
    }
    for (const Mode& m : OtherModes) {
        ScopedRoundingMode mode(m.mode);
        for (std::size_t n = 0; n < values.size(); ++n)
            ASSERT_EQ(roundAtRunTime(values[n]), expected[n])
                << m.name << ": roundHalfEven(" << values[n] << ")";
    }
}

TEST(RoundHalfEven, IntegerConversions)
{
    volatile double a = 2.5, b = -2.5, c = 32766.5, d = -2147483647.5;
    EXPECT_EQ(brush::roundToInt16(a), 2);
    EXPECT_EQ(brush::roundToInt16(b), -2);
    EXPECT_EQ(brush::roundToInt16(c), 32766);
    EXPECT_EQ(brush::roundToInt32(d), std::numeric_limits<std::int32_t>::min());
}

struct ModeCase {
    float x, y;
    int radius, passes;
    std::int16_t weight;
};

// Runs each case on both paths in the default mode and in every other mode, on the same
// random canvas, and expects the same pixels.
void expectSamePixelsInEveryMode(const std::vector<ModeCase>& cases)
{
    for (const Path path : {Path::PerPixel, Path::Batched})
        for (const ModeCase& c : cases) {
            SCOPED_TRACE(std::string(pathName(path)) + " x=" + std::to_string(c.x) +
                         " y=" + std::to_string(c.y) + " R=" + std::to_string(c.radius) +
                         " N=" + std::to_string(c.passes) + " W=" + std::to_string(c.weight));
            std::mt19937 rng(static_cast<unsigned>(c.radius * 100 + c.passes));
            TestCanvas reference(40, 30);
            reference.fillRandom(rng);
            const TestCanvas start = reference;
            {
                ScopedRoundingMode nearest(FE_TONEAREST);
                stroke(path, reference, c.x, c.y, c.radius, c.passes, c.weight);
            }
            for (const Mode& m : OtherModes) {
                SCOPED_TRACE(m.name);
                TestCanvas canvas = start;
                {
                    ScopedRoundingMode mode(m.mode);
                    stroke(path, canvas, c.x, c.y, c.radius, c.passes, c.weight);
                }
                EXPECT_TRUE(sameImage(reference, canvas)) << "expected = FE_TONEAREST result";
            }
        }
}

// Whole steps with the parameters the sliders produce, at whole and half positions.
TEST(SoftenStrokeRoundingMode, BothPathsGiveTheDefaultModesPixels)
{
    expectSamePixelsInEveryMode({
        {20, 15, 10, 3, 127},
        {0, 0, 25, 3, 0},
        {3.5f, 2.5f, 7, 3, 1},
        {-0.5f, 30.5f, 5, 3, 254},
        {39.5f, -0.5f, 12, 3, 3},
        {20, 15, 25, 1, 2},
        {20, 15, 9, 2, 127},
    });
}

// Guards against ring radii that follow the process's rounding mode. With these passes the
// ring radius (R / N) * c is an exact half in exact arithmetic, and the double product lands
// a unit in the last place above or below it depending on the mode (R = 13, N = 6, c = 3:
// 6.5; R = 7, N = 6, c = 3: 3.5), so the rings, and the order of the offsets, change.
TEST(SoftenStrokeRoundingMode, RingRadiiOnExactHalvesIgnoreTheMode)
{
    expectSamePixelsInEveryMode({
        {20, 15, 7, 6, 127},
        {20, 15, 13, 6, 127},
        {20, 15, 14, 12, 0},
        {20, 15, 22, 20, 1},
        {20, 15, 11, 10, 3},
        {20, 15, 13, 10, 127},
    });
}

}  // namespace
}  // namespace brush_test
