#include "history/stroke_history.h"

#include "brush/soften_stroke.h"
#include "tests/brush/test_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using brush_test::sameImage;
using brush_test::TestCanvas;
using history::StrokeHistory;

constexpr std::int32_t Passes = 3;
constexpr std::int16_t Weight = 2;

struct Point {
    float x;
    float y;
};

// A canvas of noise, so that every step changes what it reaches; 150 x 110 is not a whole
// number of tiles either way, so the edge tiles are partial.
TestCanvas noiseCanvas(int width = 150, int height = 110)
{
    TestCanvas canvas(width, height);
    std::mt19937 rng(16);
    canvas.fillRandom(rng);
    return canvas;
}

// One stroke as the window runs it: begin, save before each step, end.
void runStroke(StrokeHistory& h, TestCanvas& canvas, const std::vector<Point>& path,
               std::int32_t radius)
{
    h.beginStroke(canvas.hdc());
    for (const Point& p : path) {
        h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), p.x, p.y, radius));
        Module1::SoftenStroke(canvas.hdc(), p.x, p.y, radius, Passes, Weight);
    }
    h.endStroke(canvas.hdc());
    h.refillReserve();
}

std::vector<Point> line(Point from, Point to, int steps)
{
    std::vector<Point> path;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        path.push_back({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    return path;
}

std::vector<Point> concat(std::vector<Point> a, const std::vector<Point>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct StrokeCase {
    const char* name;
    std::int32_t radius;
    std::vector<std::vector<Point>> strokes;
};

void PrintTo(const StrokeCase& c, std::ostream* os) { *os << c.name; }

std::vector<StrokeCase> strokeCases()
{
    return {
        {"SinglePress", 10, {{{40, 30}}}},
        {"SinglePressOnHalves", 7, {{{40.5f, 30.5f}}}},
        {"PressAtTheCorner", 12, {{{0, 0}}}},
        {"LongDrag", 6, {line({5, 5}, {145, 100}, 400)}},
        {"DragOffTheCanvasAndBack", 9,
         {concat(concat(line({70, 50}, {-40, 50}, 60), line({-40, 50}, {-40, 180}, 30)),
                 line({-40, 180}, {100, 60}, 60))}},
        {"FastDragWithGaps", 4, {line({0, 109}, {149, 0}, 12)}},
        {"StrokesOverEachOther", 11,
         {line({20, 20}, {130, 90}, 50), line({130, 20}, {20, 90}, 50), {{75, 55}},
          line({75, 0}, {75, 110}, 40)}},
        {"StrokesOnEveryEdge", 15,
         {line({-5, -5}, {155, -5}, 30), line({155, -5}, {155, 115}, 30),
          line({155, 115}, {-5, 115}, 30), line({-5, 115}, {-5, -5}, 30)}},
    };
}

class StrokeKinds : public testing::TestWithParam<StrokeCase> {};

void undoAndRedoRestoreEveryByte(const StrokeCase& c, std::size_t reserveBytes)
{
    TestCanvas canvas = noiseCanvas();
    StrokeHistory h(StrokeHistory::DefaultBound, reserveBytes);
    std::vector<TestCanvas> states{canvas};
    for (const auto& path : c.strokes) {
        runStroke(h, canvas, path, c.radius);
        states.push_back(canvas);
        ASSERT_FALSE(sameImage(states[states.size() - 2], canvas)) << "the stroke changed nothing";
    }
    ASSERT_EQ(h.undoCount(), c.strokes.size());

    for (std::size_t n = c.strokes.size(); n > 0; --n) {
        const brush::PixelRect changed = h.undo(canvas.hdc());
        EXPECT_FALSE(changed.isEmpty());
        ASSERT_TRUE(sameImage(states[n - 1], canvas)) << "after undoing stroke " << n;
        // Every pixel the undo changed lies in the rectangle it returned.
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (canvas.pixel(x, y) != states[n].pixel(x, y)) {
                    ASSERT_TRUE(changed.contains(x, y)) << "(" << x << ", " << y << ")";
                }
    }
    EXPECT_TRUE(h.undo(canvas.hdc()).isEmpty()) << "nothing is left to undo";
    EXPECT_TRUE(sameImage(states[0], canvas));

    for (std::size_t n = 1; n <= c.strokes.size(); ++n) {
        EXPECT_FALSE(h.redo(canvas.hdc()).isEmpty());
        ASSERT_TRUE(sameImage(states[n], canvas)) << "after redoing stroke " << n;
    }
    EXPECT_TRUE(h.redo(canvas.hdc()).isEmpty()) << "nothing is left to redo";

    // And back and forth once more: the entries survive a round trip.
    h.undo(canvas.hdc());
    h.redo(canvas.hdc());
    EXPECT_TRUE(sameImage(states.back(), canvas));
}

// With the default reserve the tiles come from it; with none, or a reserve that runs out in
// the stroke, they are new buffers.
TEST_P(StrokeKinds, UndoAndRedoRestoreEveryByte)
{
    for (const std::size_t tiles : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(testing::Message() << "a reserve of " << tiles << " tiles");
        undoAndRedoRestoreEveryByte(GetParam(), tiles * StrokeHistory::TileBytes);
    }
    SCOPED_TRACE("the default reserve");
    undoAndRedoRestoreEveryByte(GetParam(), StrokeHistory::DefaultReserve);
}

INSTANTIATE_TEST_SUITE_P(, StrokeKinds, testing::ValuesIn(strokeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the rectangle saved before a step: a pixel the step writes outside it could not be
// taken back.
TEST(StepReach, HoldsEveryPixelTheStepWrites)
{
    const float offsets[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.5f, 2.5f, -0.5f};
    for (std::int32_t radius : {0, 1, 2, 5, 25}) {
        for (float dx : offsets) {
            for (float dy : offsets) {
                for (Point at : {Point{30, 30}, Point{0, 0}, Point{59, 59}, Point{-3, 62}}) {
                    TestCanvas canvas = noiseCanvas(60, 60);
                    const TestCanvas before = canvas;
                    const float x = at.x + dx, y = at.y + dy;
                    const brush::PixelRect reach = history::stepReach(canvas.hdc(), x, y, radius);
                    Module1::SoftenStroke(canvas.hdc(), x, y, radius, Passes, Weight);
                    for (int py = 0; py < canvas.height(); ++py)
                        for (int px = 0; px < canvas.width(); ++px)
                            if (canvas.pixel(px, py) != before.pixel(px, py)) {
                                ASSERT_TRUE(reach.contains(px, py))
                                    << "R " << radius << " at (" << x << ", " << y
                                    << ") wrote (" << px << ", " << py << ")";
                            }
                }
            }
        }
    }
}

TEST(StepReach, IsClippedToThePicture)
{
    TestCanvas canvas(50, 40);
    EXPECT_EQ(history::stepReach(canvas.hdc(), 10, 10, 5), (brush::PixelRect{4, 4, 12, 12}));
    EXPECT_EQ(history::stepReach(canvas.hdc(), 0, 39, 5), (brush::PixelRect{0, 33, 6, 7}));
    EXPECT_TRUE(history::stepReach(canvas.hdc(), -6, 10, 5).isEmpty());
    EXPECT_EQ(history::stepReach(canvas.hdc(), -5, 10, 5), (brush::PixelRect{0, 4, 1, 12}));
    EXPECT_TRUE(history::stepReach(canvas.hdc(), 10, 46, 5).isEmpty());
    EXPECT_EQ(history::stepReach(canvas.hdc(), 10, 45, 5), (brush::PixelRect{4, 39, 12, 1}));
    EXPECT_TRUE(history::stepReach(canvas.hdc(), 3e9f, 10, 5).isEmpty());
    EXPECT_TRUE(history::stepReach(canvas.hdc(), std::nanf(""), 10, 5).isEmpty());
    EXPECT_TRUE(history::stepReach(canvas.hdc(), 10, -INFINITY, 5).isEmpty());
}

TEST(StrokeHistory, ANewStrokeAfterAnUndoDropsTheRedoHistory)
{
    TestCanvas canvas = noiseCanvas();
    StrokeHistory h;
    runStroke(h, canvas, {{30, 30}}, 8);
    const TestCanvas afterFirst = canvas;
    runStroke(h, canvas, {{90, 60}}, 8);
    h.undo(canvas.hdc());
    ASSERT_EQ(h.redoCount(), 1u);

    runStroke(h, canvas, line({100, 20}, {120, 40}, 10), 8);
    const TestCanvas afterNew = canvas;
    EXPECT_EQ(h.redoCount(), 0u);
    EXPECT_TRUE(h.redo(canvas.hdc()).isEmpty());
    EXPECT_TRUE(sameImage(afterNew, canvas));
    h.undo(canvas.hdc());
    EXPECT_TRUE(sameImage(afterFirst, canvas));
    EXPECT_EQ(h.undoCount(), 1u);
}

TEST(StrokeHistory, AStrokeThatChangedNothingLeavesNoEntry)
{
    TestCanvas canvas = noiseCanvas();
    StrokeHistory h;
    runStroke(h, canvas, {{30, 30}}, 8);
    h.undo(canvas.hdc());
    runStroke(h, canvas, line({-60, -60}, {-20, 300}, 20), 8);  // wholly off the picture
    EXPECT_EQ(h.undoCount(), 0u);
    EXPECT_EQ(h.redoCount(), 1u) << "a stroke that did nothing keeps what can be redone";

    TestCanvas even(150, 110, brush_test::argb(90, 120, 150));
    StrokeHistory onEven;
    runStroke(onEven, even, line({20, 20}, {130, 90}, 30), 12);  // away from the black edge
    EXPECT_EQ(onEven.undoCount(), 0u);
    EXPECT_EQ(onEven.savedBytes(), 0u);
}

TEST(StrokeHistory, KeepsOnlyTheTilesAStrokeTouched)
{
    TestCanvas canvas = noiseCanvas(1000, 1000);
    StrokeHistory h;
    runStroke(h, canvas, line({100, 100}, {900, 100}, 200), 25);
    // A band 53 pixels high across one or two tile rows, 800 + 53 pixels long.
    const std::size_t tiles = h.savedBytes() / StrokeHistory::TileBytes;
    EXPECT_GE(tiles, 14u);
    EXPECT_LE(tiles, 2u * 15u);
}

TEST(StrokeHistory, TheBoundDropsTheOldestStrokesFirst)
{
    TestCanvas canvas = noiseCanvas(640, 64);
    // Room for three strokes of one tile each.
    StrokeHistory h(3 * StrokeHistory::TileBytes);
    std::vector<TestCanvas> states{canvas};
    for (int n = 0; n < 5; ++n) {
        runStroke(h, canvas, {{static_cast<float>(32 + 128 * n), 32}}, 10);
        states.push_back(canvas);
        EXPECT_LE(h.savedBytes(), h.boundBytes());
    }
    EXPECT_EQ(h.undoCount(), 3u);
    for (int n = 5; n > 2; --n) {
        EXPECT_FALSE(h.undo(canvas.hdc()).isEmpty());
        ASSERT_TRUE(sameImage(states[static_cast<std::size_t>(n - 1)], canvas));
    }
    EXPECT_TRUE(h.undo(canvas.hdc()).isEmpty()) << "the two oldest strokes were dropped";
    EXPECT_TRUE(sameImage(states[2], canvas));
    for (int n = 3; n <= 5; ++n)
        h.redo(canvas.hdc());
    EXPECT_TRUE(sameImage(states[5], canvas));
}

// The reserve's buffers count against the bound with the saved pixels, at every step; it is
// never larger than the bound, and what entries let go refills it as far as it takes them.
TEST(StrokeHistory, TheReserveCountsInTheBound)
{
    constexpr std::size_t Tile = StrokeHistory::TileBytes;
    EXPECT_EQ(StrokeHistory(2 * Tile, 8 * Tile).reserveBytes(), 2 * Tile);
    EXPECT_EQ(StrokeHistory(2 * Tile, 0).reserveBytes(), 0u);

    TestCanvas canvas = noiseCanvas(640, 256);
    StrokeHistory h(10 * Tile, 4 * Tile);
    EXPECT_EQ(h.reserveBytes(), 4 * Tile);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(testing::Message() << "stroke " << n);
        const float y = static_cast<float>(32 + 64 * (n % 4));
        h.beginStroke(canvas.hdc());
        for (const Point& p : line({10, y}, {static_cast<float>(100 + 70 * n), y}, 40)) {
            h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), p.x, p.y, 10));
            Module1::SoftenStroke(canvas.hdc(), p.x, p.y, 10, Passes, Weight);
            ASSERT_LE(h.heldBytes(), h.boundBytes());
        }
        h.endStroke(canvas.hdc());
        h.refillReserve();
        ASSERT_LE(h.heldBytes(), h.boundBytes());
        EXPECT_EQ(h.reserveBytes(), std::min(4 * Tile, h.boundBytes() - h.savedBytes()));
        ASSERT_GE(h.undoCount(), 1u);
    }
    h.clear();
    EXPECT_EQ(h.savedBytes(), 0u);
    EXPECT_EQ(h.reserveBytes(), 4 * Tile) << "kept ready, the rest given back";
}

TEST(StrokeHistory, AStrokeBeyondTheBoundCannotBeUndoneNorAnyBeforeIt)
{
    TestCanvas canvas = noiseCanvas(640, 64);
    StrokeHistory h(3 * StrokeHistory::TileBytes);
    runStroke(h, canvas, {{32, 32}}, 10);
    runStroke(h, canvas, line({10, 32}, {630, 32}, 60), 10);  // ten tiles
    const TestCanvas after = canvas;
    EXPECT_EQ(h.undoCount(), 0u);
    EXPECT_EQ(h.savedBytes(), 0u);
    EXPECT_TRUE(h.undo(canvas.hdc()).isEmpty());
    EXPECT_TRUE(sameImage(after, canvas));

    // The history works again from the next stroke on.
    runStroke(h, canvas, {{300, 32}}, 10);
    h.undo(canvas.hdc());
    EXPECT_TRUE(sameImage(after, canvas));
}

TEST(StrokeHistory, DoesNothingWhileAStrokeIsOpen)
{
    TestCanvas canvas = noiseCanvas();
    StrokeHistory h;
    runStroke(h, canvas, {{30, 30}}, 8);
    runStroke(h, canvas, {{60, 30}}, 8);
    h.undo(canvas.hdc());
    h.beginStroke(canvas.hdc());
    h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), 100, 80, 8));
    Module1::SoftenStroke(canvas.hdc(), 100, 80, 8, Passes, Weight);
    const TestCanvas during = canvas;
    EXPECT_TRUE(h.undo(canvas.hdc()).isEmpty());
    EXPECT_TRUE(h.redo(canvas.hdc()).isEmpty());
    EXPECT_TRUE(sameImage(during, canvas));
    EXPECT_TRUE(h.inStroke());
    h.endStroke(canvas.hdc());
    EXPECT_FALSE(h.inStroke());
    EXPECT_EQ(h.undoCount(), 2u);
}

TEST(StrokeHistory, AStepWithoutAPressIsTakenBackToo)
{
    TestCanvas canvas = noiseCanvas();
    const TestCanvas before = canvas;
    StrokeHistory h;
    h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), 40, 40, 6));
    Module1::SoftenStroke(canvas.hdc(), 40, 40, 6, Passes, Weight);
    EXPECT_TRUE(h.inStroke());
    h.endStroke(canvas.hdc());
    h.undo(canvas.hdc());
    EXPECT_TRUE(sameImage(before, canvas));
}

TEST(StrokeHistory, APressDuringAStrokeEndsItAndStartsAnother)
{
    TestCanvas canvas = noiseCanvas();
    const TestCanvas before = canvas;
    StrokeHistory h;
    runStroke(h, canvas, {{40, 40}}, 6);
    const TestCanvas afterFirst = canvas;
    h.beginStroke(canvas.hdc());
    h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), 80, 40, 6));
    Module1::SoftenStroke(canvas.hdc(), 80, 40, 6, Passes, Weight);
    runStroke(h, canvas, {{120, 40}}, 6);  // its begin ends the open one
    EXPECT_EQ(h.undoCount(), 3u);
    h.undo(canvas.hdc());
    h.undo(canvas.hdc());
    EXPECT_TRUE(sameImage(afterFirst, canvas));
    h.undo(canvas.hdc());
    EXPECT_TRUE(sameImage(before, canvas));
}

// Guards against old tiles written into another picture, past its edge.
TEST(StrokeHistory, APictureOfAnotherSizeStartsAfresh)
{
    TestCanvas canvas = noiseCanvas(200, 200);
    StrokeHistory h;
    runStroke(h, canvas, {{190, 190}}, 10);
    TestCanvas smaller = noiseCanvas(100, 100);
    const TestCanvas before = smaller;
    EXPECT_TRUE(h.undo(smaller.hdc()).isEmpty());
    EXPECT_TRUE(sameImage(before, smaller));
    EXPECT_EQ(h.undoCount(), 0u);
    EXPECT_EQ(h.savedBytes(), 0u);
}

TEST(StrokeHistory, ClearForgetsEverything)
{
    TestCanvas canvas = noiseCanvas();
    StrokeHistory h;
    runStroke(h, canvas, {{30, 30}}, 8);
    runStroke(h, canvas, {{60, 30}}, 8);
    h.undo(canvas.hdc());
    h.clear();
    EXPECT_EQ(h.undoCount(), 0u);
    EXPECT_EQ(h.redoCount(), 0u);
    EXPECT_EQ(h.savedBytes(), 0u);
}


// Whether the history says the picture is at the state of its file, after each of a sequence
// of steps: S a stroke that changes pixels (each in a tile of its own), N one that changes
// none, B one larger than the bound, U undo, R redo, C the picture saved, X clear.
struct CleanCase {
    const char* name;
    const char* steps;
    const char* clean;  // after each step: 'y' clean, 'n' not
};

std::ostream& operator<<(std::ostream& out, const CleanCase& c) { return out << c.name; }

class CleanState : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanState, FollowsUndoRedoAndSaving)
{
    const CleanCase& c = GetParam();
    ASSERT_EQ(std::string(c.steps).size(), std::string(c.clean).size());
    TestCanvas canvas = noiseCanvas(640, 64);
    // Room for three one-tile strokes: a fourth drops the oldest.
    StrokeHistory h(3 * StrokeHistory::TileBytes);
    EXPECT_TRUE(h.isClean()) << "a new history is at the state it was made for";
    int strokes = 0;
    for (std::size_t i = 0; c.steps[i] != '\0'; ++i) {
        switch (c.steps[i]) {
        case 'S': runStroke(h, canvas, {{static_cast<float>(32 + 128 * (strokes++ % 5)), 32}}, 10); break;
        case 'N': runStroke(h, canvas, line({-60, -60}, {-20, 300}, 20), 8); break;
        case 'B': runStroke(h, canvas, line({10, 32}, {630, 32}, 60), 10); break;
        case 'U': h.undo(canvas.hdc()); break;
        case 'R': h.redo(canvas.hdc()); break;
        case 'C': h.markClean(); break;
        case 'X': h.clear(); break;
        default: FAIL() << "unknown step " << c.steps[i];
        }
        EXPECT_EQ(h.isClean(), c.clean[i] == 'y')
            << "after step " << i + 1 << " (" << c.steps[i] << ") of " << c.steps;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StrokeHistory, CleanState,
    ::testing::Values(
        CleanCase{"UndoBackToTheOpenedState", "SURUR", "nynyn"},
        CleanCase{"UndoAndRedoAroundASave", "SSCUURR", "nnynnny"},
        CleanCase{"ANewStrokeAfterAnUndoLosesTheSavedState", "SSCUSUUR", "nnynnnnn"},
        CleanCase{"TheBoundLosesTheOpenedState", "SSSSUUUU", "nnnnnnnn"},
        CleanCase{"TheBoundKeepsAStateStillHeld", "SCSSSUUUU", "nynnnnnyy"},
        CleanCase{"AStrokeThatChangesNothingKeepsTheState", "SUNRUN", "nyynyy"},
        CleanCase{"ClearLosesItUntilTheNextSave", "SUXSUCSU", "nynnnyny"},
        CleanCase{"AStrokeBeyondTheBoundLosesIt", "SUBUR", "nynnn"}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

TEST(StrokeHistory, SavedWithAStrokeOpenNoUndoOrRedoLandsOnTheSavedState)
{
    TestCanvas canvas = noiseCanvas();
    StrokeHistory h;
    h.beginStroke(canvas.hdc());
    h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), 30, 30, 8));
    Module1::SoftenStroke(canvas.hdc(), 30, 30, 8, Passes, Weight);
    h.markClean();
    h.saveStep(canvas.hdc(), history::stepReach(canvas.hdc(), 60, 30, 8));
    Module1::SoftenStroke(canvas.hdc(), 60, 30, 8, Passes, Weight);
    h.endStroke(canvas.hdc());
    EXPECT_FALSE(h.isClean());
    h.undo(canvas.hdc());
    EXPECT_FALSE(h.isClean());
    h.redo(canvas.hdc());
    EXPECT_FALSE(h.isClean());
}

}  // namespace
