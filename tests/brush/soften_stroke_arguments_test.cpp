// Arguments outside what the step can compute: each is refused with std::invalid_argument
// naming the argument and its value, before a single pixel is read or written. The values
// just inside the limits are accepted, on both paths, with the same result.

#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"
#include "recording_drawing_context.h"
#include "test_canvas.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

namespace brush_test {
namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

struct Arguments {
    float x = 10;
    float y = 8;
    std::int32_t radius = 3;
    std::int32_t passes = 3;
    std::int16_t weight = 127;
};

struct BadCase {
    const char* name;
    Arguments args;
    const char* argument;  // must be named in the message
    double value;          // and so must its value
};

const BadCase BadCases[] = {
    {"radius_minus_1", {.radius = -1}, "radius", -1},
    {"radius_int32_min", {.radius = Int32Min}, "radius", -2147483648},
    {"radius_251", {.radius = 251}, "radius", 251},
    {"radius_int32_max", {.radius = Int32Max}, "radius", 2147483647},
    {"weight_minus_1", {.weight = -1}, "weight", -1},
    {"weight_int16_min", {.weight = -32768}, "weight", -32768},
    {"passes_32768", {.passes = 32768}, "passes", 32768},
    {"passes_minus_32769", {.passes = -32769}, "passes", -32769},
    {"passes_int32_max", {.passes = Int32Max}, "passes", 2147483647},
    {"passes_int32_min", {.passes = Int32Min}, "passes", -2147483648},
    {"x_nan", {.x = Nan}, "x", Nan},
    {"y_nan", {.y = Nan}, "y", Nan},
    {"x_inf", {.x = Inf}, "x", Inf},
    {"x_minus_inf", {.x = -Inf}, "x", -Inf},
    {"y_inf", {.y = Inf}, "y", Inf},
    {"y_minus_inf", {.y = -Inf}, "y", -Inf},
    {"x_3e9", {.x = 3e9f}, "x", 3e+09},
    {"x_minus_3e9", {.x = -3e9f}, "x", -3e+09},
    {"y_3e9", {.y = 3e9f}, "y", 3e+09},
    {"y_minus_3e9", {.y = -3e9f}, "y", -3e+09},
    // The largest float below 2^31 is 2147483520: with radius 128, x + radius leaves int32.
    {"x_plus_radius_past_int32_max", {.x = 2147483520.0f, .radius = 128}, "x", 2147483520},
    // x - radius - 1 must stay at or above -2^31.
    {"x_minus_radius_past_int32_min", {.x = -2147483520.0f, .radius = 128}, "x", -2147483520},
    {"y_minus_1_past_int32_min", {.y = -2147483648.0f, .radius = 0}, "y", -2147483648},
};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// `word` occurs in the message as a word of its own, not inside a longer one.
bool namesWord(const std::string& message, const std::string& word)
{
    for (auto p = message.find(word); p != std::string::npos; p = message.find(word, p + 1)) {
        const auto end = p + word.size();
        if ((p == 0 || !isWordChar(message[p - 1])) &&
            (end == message.size() || !isWordChar(message[end])))
            return true;
    }
    return false;
}

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Some number in the message reads back as `value`, whatever notation it is written in; for
// a float argument, as the same float (nine digits are enough to tell floats apart).
bool givesValue(const std::string& message, double value, bool isFloat)
{
    for (std::size_t p = 0; p < message.size(); ++p) {
        if (p > 0 && isWordChar(message[p - 1]))
            continue;
        const char* start = message.c_str() + p;
        char* end = nullptr;
        const double read = std::strtod(start, &end);
        if (end == start || isWordChar(*end))
            continue;
        if (read == value || (std::isnan(read) && std::isnan(value)) ||
            (isFloat && static_cast<float>(read) == static_cast<float>(value)))
            return true;
    }
    return false;
}

class RefusedArguments : public testing::TestWithParam<std::tuple<BadCase, Path>> {};

TEST_P(RefusedArguments, ThrowNamingTheArgumentAndTouchNothing)
{
    const auto& [c, path] = GetParam();
    const Arguments& a = c.args;
    std::mt19937 rng(1);
    TestCanvas canvas(20, 16);
    canvas.fillRandom(rng);
    const TestCanvas before = canvas;
    RecordingDrawingContext dc{canvas.hdc(), {}};
    try {
        if (path == Path::PerPixel)
            brush::softenStrokePerPixel(dc, a.x, a.y, a.radius, a.passes, a.weight);
        else
            Module1::SoftenStroke(canvas.hdc(), a.x, a.y, a.radius, a.passes, a.weight);
        ADD_FAILURE() << "no std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        EXPECT_TRUE(namesWord(message, c.argument))
            << "message does not name " << c.argument << ": " << message;
        EXPECT_TRUE(givesValue(message, c.value, c.argument[0] == 'x' || c.argument[0] == 'y'))
            << "message does not give the value " << c.value << ": " << message;
    }
    EXPECT_TRUE(dc.calls.empty()) << dc.calls.size() << " pixel calls before refusing";
    EXPECT_TRUE(sameImage(before, canvas));
}

// checkStrokeArguments is what both paths rely on; it must refuse the same cases itself.
TEST_P(RefusedArguments, CheckStrokeArgumentsRefusesThem)
{
    const Arguments& a = std::get<0>(GetParam()).args;
    EXPECT_THROW(brush::checkStrokeArguments(a.x, a.y, a.radius, a.passes, a.weight),
                 std::invalid_argument);
}

std::string badCaseName(const testing::TestParamInfo<std::tuple<BadCase, Path>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + pathName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(SoftenStroke, RefusedArguments,
                         testing::Combine(testing::ValuesIn(BadCases),
                                          testing::Values(Path::PerPixel, Path::Batched)),
                         badCaseName);

struct GoodCase {
    const char* name;
    Arguments args;
    bool changes;  // whether the canvas must change (else it must stay as it is)
};

const GoodCase LimitCases[] = {
    {"radius_181", {.radius = 181}, true},
    {"radius_182", {.radius = 182}, true},
    {"radius_250", {.radius = 250}, true},
    {"radius_0", {.radius = 0}, true},
    {"passes_32767", {.radius = 1, .passes = 32767}, true},
    {"passes_0_does_nothing", {.passes = 0}, false},
    {"passes_minus_1_does_nothing", {.passes = -1}, false},
    {"passes_minus_32768_does_nothing", {.passes = -32768}, false},
    {"weight_0", {.weight = 0}, true},
    // W + 3 = 32770 outweighs any neighbour difference: the quotient always rounds back.
    {"weight_32767_changes_nothing", {.weight = 32767}, false},
    {"x_2e9_far_off", {.x = 2.0e9f}, false},
    {"y_minus_2e9_far_off", {.y = -2.0e9f}, false},
    {"x_plus_radius_at_int32_max", {.x = 2147483520.0f, .radius = 127}, false},
    {"x_minus_radius_at_int32_min", {.x = -2147483520.0f, .radius = 127}, false},
    {"y_minus_radius_at_int32_min", {.y = -2147483520.0f, .radius = 127}, false},
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class AcceptedLimits : public testing::TestWithParam<GoodCase> {};

TEST_P(AcceptedLimits, BothPathsRunAndAgree)
{
    const Arguments& a = GetParam().args;
    std::mt19937 rng(2);
    TestCanvas perPixel(20, 16);
    perPixel.fillRandom(rng);
    const TestCanvas before = perPixel;
    TestCanvas batched = perPixel;
    EXPECT_NO_THROW(brush::checkStrokeArguments(a.x, a.y, a.radius, a.passes, a.weight));
    EXPECT_NO_THROW(stroke(Path::PerPixel, perPixel, a.x, a.y, a.radius, a.passes, a.weight));
    EXPECT_NO_THROW(stroke(Path::Batched, batched, a.x, a.y, a.radius, a.passes, a.weight));
    EXPECT_TRUE(sameImage(perPixel, batched)) << "expected = per-pixel path";
    if (GetParam().changes)
        EXPECT_FALSE(sameImage(before, perPixel)) << "the step changed nothing";
    else
        EXPECT_TRUE(sameImage(before, perPixel));
}

INSTANTIATE_TEST_SUITE_P(SoftenStroke, AcceptedLimits, testing::ValuesIn(LimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brush_test
