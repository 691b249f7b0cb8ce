// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in the window: every stroke made through the mouse handlers
// is taken back and put back byte for byte, on the canvas and on the screen; the keys do
// nothing while a button is held.

#include "editor/form1.h"
#include "platform/canvas_capture.h"
#include "platform/mouse_delivery.h"
#include "tests/support/widget_test_support.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::sameImage;

struct Stroke {
    Qt::MouseButton button;
    std::vector<QPointF> path;  // the press, then the moves; released at the last point
};

std::vector<QPointF> line(QPointF from, QPointF to, int steps)
{
    std::vector<QPointF> points;
    for (int i = 0; i <= steps; ++i)
        points.push_back(from + (to - from) * (static_cast<double>(i) / steps));
    return points;
}

std::vector<QPointF> concat(std::vector<QPointF> a, const std::vector<QPointF>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class UndoRedoTest : public ::testing::Test {
protected:
    void open(const QImage& picture)
    {
        m_form = std::make_unique<editor::Form1>(picture);
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        QCoreApplication::processEvents();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(test_support::noisePicture({480, 340}, 16))); }

    QImage canvas() const { return m_form->Picture1->image().copy(); }

    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held)
    {
        platform::sendMouse(m_form->Picture1, type, p + m_form->Picture1->canvasArea().topLeft(),
                            button, held);
        QCoreApplication::processEvents();
    }
    void press(QPointF p, Qt::MouseButton b) { mouse(QEvent::MouseButtonPress, p, b, b); }
    void drag(QPointF p, Qt::MouseButton b) { mouse(QEvent::MouseMove, p, Qt::NoButton, b); }
    void release(QPointF p, Qt::MouseButton b) { mouse(QEvent::MouseButtonRelease, p, b, {}); }

    void run(const Stroke& s)
    {
        press(s.path.front(), s.button);
        for (std::size_t i = 1; i < s.path.size(); ++i)
            drag(s.path[i], s.button);
        release(s.path.back(), s.button);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(m_form.get(), k, modifiers);
        QCoreApplication::processEvents();
    }
    void undo() { key(Qt::Key_Z); }
    void redo() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    void redoY() { key(Qt::Key_Y); }

    // The canvas holds `expected` and the screen shows it. The outline is hidden first (a
    // move over the window's own surface), so that the screen is the image alone.
    ::testing::AssertionResult shows(const QImage& expected)
    {
        platform::sendMouse(m_form.get(), QEvent::MouseMove, {3, 28}, Qt::NoButton,
                            Qt::NoButton);
        m_form->Picture1->Refresh();
        if (auto r = sameImage(expected, m_form->Picture1->image()); !r)
            return r << " (the canvas)";
        if (auto r = sameImage(expected, platform::shownCanvas(*m_form->Picture1)); !r)
            return r << " (the screen)";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<editor::Form1> m_form;
};

struct StrokesCase {
    const char* name;
    int size;
    std::vector<Stroke> strokes;
};

void PrintTo(const StrokesCase& c, std::ostream* os) { *os << c.name; }

std::vector<StrokesCase> strokesCases()
{
    return {
        {"SinglePress", 20, {{Qt::LeftButton, {{120.5, 80.25}}}}},
        {"RightPressSoftensOnce", 30, {{Qt::RightButton, concat({{200, 100}}, line({200, 100}, {300, 100}, 10))}}},
        {"LongDrag", 12, {{Qt::LeftButton, line({10, 10}, {440, 300}, 600)}}},
        {"DragOffTheCanvasAndBack", 40,
         {{Qt::LeftButton, concat(concat(line({100, 150}, {-60, 150}, 40),
                                         line({-60, 150}, {-60, 400}, 20)),
                                  line({-60, 400}, {200, 200}, 40))}}},
        {"StrokesOverEachOther", 50,
         {{Qt::LeftButton, line({50, 50}, {400, 250}, 80)},
          {Qt::LeftButton, line({400, 50}, {50, 250}, 80)},
          {Qt::LeftButton, {{225, 150}}},
          {Qt::LeftButton, line({225, 0}, {225, 315}, 60)}}},
    };
}

class UndoRedoStrokes : public UndoRedoTest, public ::testing::WithParamInterface<StrokesCase> {};

TEST_P(UndoRedoStrokes, KeysTakeBackAndPutBackEveryStrokeOnCanvasAndScreen)
{
    const StrokesCase& c = GetParam();
    m_form->HScroll1->setValue(c.size);
    std::vector<QImage> states{canvas()};
    for (const Stroke& s : c.strokes) {
        run(s);
        states.push_back(canvas());
        ASSERT_FALSE(sameImage(states[states.size() - 2], states.back()))
            << "the stroke changed nothing, so its undo would prove nothing";
    }
    for (std::size_t n = c.strokes.size(); n > 0; --n) {
        undo();
        ASSERT_TRUE(shows(states[n - 1])) << "after undoing stroke " << n;
    }
    undo();  // nothing left: nothing changes
    ASSERT_TRUE(shows(states[0]));
    for (std::size_t n = 1; n <= c.strokes.size(); ++n) {
        n % 2 ? redo() : redoY();
        ASSERT_TRUE(shows(states[n])) << "after redoing stroke " << n;
    }
    redo();
    EXPECT_TRUE(shows(states.back()));
}

INSTANTIATE_TEST_SUITE_P(, UndoRedoStrokes, ::testing::ValuesIn(strokesCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoRedoTest, KeysDoNothingWhileAButtonIsHeld)
{
    const QImage before = canvas();
    press({150, 100}, Qt::LeftButton);
    drag({160, 105}, Qt::LeftButton);
    const QImage during = canvas();
    undo();
    redo();
    redoY();
    EXPECT_TRUE(sameImage(during, canvas()));
    EXPECT_FALSE(m_form->undo());
    drag({170, 110}, Qt::LeftButton);
    release({170, 110}, Qt::LeftButton);
    const QImage after = canvas();

    undo();
    EXPECT_TRUE(shows(before)) << "the whole stroke, steps after the refused keys included";
    press({300, 200}, Qt::RightButton);  // a right press softens once, and holds
    const QImage rightHeld = canvas();
    redo();
    EXPECT_TRUE(sameImage(rightHeld, canvas()));
    release({300, 200}, Qt::RightButton);
    EXPECT_FALSE(m_form->redo()) << "the right press was a stroke: nothing is left to redo";
    undo();
    EXPECT_TRUE(shows(before));
    EXPECT_NE(after, before);
}

// Guards against the release of a second button closing the stroke while the first is held.
TEST_F(UndoRedoTest, AnotherButtonClickedInsideADragBelongsToIt)
{
    const QImage before = canvas();
    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(other == Qt::RightButton ? "right" : "middle");
        press({20, 20}, Qt::LeftButton);
        mouse(QEvent::MouseButtonPress, {40, 30}, other, Qt::LeftButton | other);
        mouse(QEvent::MouseButtonRelease, {40, 30}, other, Qt::LeftButton);
        const QImage held = canvas();
        ASSERT_NE(held, before);
        EXPECT_FALSE(m_form->undo()) << "the left button is still held";
        undo();
        EXPECT_TRUE(sameImage(held, canvas()));
        drag({30, 25}, Qt::LeftButton);
        release({30, 25}, Qt::LeftButton);
        ASSERT_TRUE(m_form->undo());
        EXPECT_TRUE(shows(before)) << "one undo takes back the drag and the click inside it";
        EXPECT_FALSE(m_form->undo());
    }
}

TEST_F(UndoRedoTest, ANewStrokeAfterAnUndoDropsTheRedoHistory)
{
    run({Qt::LeftButton, line({50, 50}, {150, 60}, 20)});
    const QImage afterFirst = canvas();
    run({Qt::LeftButton, line({200, 200}, {300, 220}, 20)});
    undo();
    run({Qt::LeftButton, line({300, 50}, {350, 150}, 20)});
    const QImage afterNew = canvas();
    redo();
    EXPECT_TRUE(shows(afterNew));
    undo();
    EXPECT_TRUE(shows(afterFirst));
}

// The built-in sample, as the window opens without a picture: it works on it too.
TEST_F(UndoRedoTest, WorksOnTheSample)
{
    ASSERT_NO_FATAL_FAILURE(open(QImage()));
    const QImage sample = canvas();
    undo();  // nothing to take back yet
    EXPECT_TRUE(shows(sample));
    run({Qt::LeftButton, line({100, 100}, {250, 180}, 30)});
    const QImage stroked = canvas();
    ASSERT_NE(stroked, sample);
    undo();
    EXPECT_TRUE(shows(sample));
    redo();
    EXPECT_TRUE(shows(stroked));
}

}  // namespace
