// Mouse events on the picture box become MouseDown, MouseMove and MouseUp with the handler
// arguments: button bits, shift bits, and the position in canvas pixels, unrounded.

#include "platform/mouse_delivery.h"
#include "platform/picture_box.h"
#include "tests/support/widget_test_support.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

enum class Raised { Down, Move, Up };

struct Raise {
    Raised which;
    std::int16_t Button, Shift;
    float X, Y;
};

class SignalLog : public QObject {
public:
    explicit SignalLog(platform::PictureBox& box)
    {
        connect(&box, &platform::PictureBox::MouseDown, this,
                [this](std::int16_t b, std::int16_t s, float x, float y) {
                    raised.push_back({Raised::Down, b, s, x, y});
                });
        connect(&box, &platform::PictureBox::MouseMove, this,
                [this](std::int16_t b, std::int16_t s, float x, float y) {
                    raised.push_back({Raised::Move, b, s, x, y});
                });
        connect(&box, &platform::PictureBox::MouseUp, this,
                [this](std::int16_t b, std::int16_t s, float x, float y) {
                    raised.push_back({Raised::Up, b, s, x, y});
                });
    }
    std::vector<Raise> raised;
};

class PictureBoxMouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(200, 160);
        m_box = new platform::PictureBox(&m_window);
        m_box->setGeometry(5, 7, 150, 110);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QWidget m_window;
    platform::PictureBox* m_box = nullptr;
};

struct EventCase {
    const char* name;
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;  // held after the event
    Qt::KeyboardModifiers modifiers;
    QPointF canvas;  // where, in canvas pixels
    Raised which;
    std::int16_t Button;
    std::int16_t Shift;
};

const EventCase EventCases[] = {
    {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {},
     {10.25, 20.75}, Raised::Down, 1, 0},
    {"right press with left held reports the right only", QEvent::MouseButtonPress,
     Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier, {3.5, 4.5},
     Raised::Down, 2, 1},
    {"middle release", QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::LeftButton, {},
     {99.875, 0.125}, Raised::Up, 4, 0},
    {"left release", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
     Qt::ControlModifier, {0, 0}, Raised::Up, 1, 2},
    {"move with nothing held", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {},
     {50.5, 60.5}, Raised::Move, 0, 0},
    {"move with left", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {}, {1.0625, 2.5},
     Raised::Move, 1, 0},
    {"move with left and right", QEvent::MouseMove, Qt::NoButton,
     Qt::LeftButton | Qt::RightButton, Qt::AltModifier, {7, 8}, Raised::Move, 3, 4},
    {"move with all three", QEvent::MouseMove, Qt::NoButton,
     Qt::LeftButton | Qt::RightButton | Qt::MiddleButton,
     Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, {7, 8}, Raised::Move, 7, 7},
    {"a side button has no bit", QEvent::MouseMove, Qt::NoButton,
     Qt::LeftButton | Qt::BackButton, {}, {7, 8}, Raised::Move, 1, 0},
    {"move above and left of the canvas", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {},
     {-3.5, -0.125}, Raised::Move, 1, 0},
    {"move far outside", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {},
     {1000.5, 2000.25}, Raised::Move, 1, 0},
};

TEST_F(PictureBoxMouseTest, EachEventRaisesItsHandlerWithCanvasArguments)
{
    const QPointF origin = m_box->canvasArea().topLeft();
    for (const EventCase& c : EventCases) {
        SCOPED_TRACE(c.name);
        SignalLog log(*m_box);
        platform::sendMouse(m_box, c.type, c.canvas + origin, c.button, c.buttons,
                                c.modifiers);
        ASSERT_EQ(log.raised.size(), 1u);
        const Raise& r = log.raised.front();
        EXPECT_EQ(r.which, c.which);
        EXPECT_EQ(r.Button, c.Button);
        EXPECT_EQ(r.Shift, c.Shift);
        // Exact: the position must reach the handler unrounded.
        EXPECT_EQ(r.X, static_cast<float>(c.canvas.x()));
        EXPECT_EQ(r.Y, static_cast<float>(c.canvas.y()));
    }
}

// Through the window system (whole positions) a move and a press reach the box at canvas
// coordinates too, so the origin is the drawing area's corner and not the widget's.
TEST_F(PictureBoxMouseTest, EventsThroughTheWindowArriveInCanvasCoordinates)
{
    SignalLog log(*m_box);
    const QPoint canvasPoint(40, 30);
    const QPoint inWindow = m_box->mapTo(&m_window, m_box->canvasArea().topLeft() + canvasPoint);
    QTest::mouseMove(m_window.windowHandle(), inWindow);
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, inWindow);
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, inWindow);
    ASSERT_GE(log.raised.size(), 3u);
    const Raise& press = log.raised[log.raised.size() - 2];
    EXPECT_EQ(press.which, Raised::Down);
    EXPECT_EQ(press.Button, 1);
    EXPECT_EQ(press.X, 40.0f);
    EXPECT_EQ(press.Y, 30.0f);
    EXPECT_EQ(log.raised.back().which, Raised::Up);
    EXPECT_EQ(log.raised.front().which, Raised::Move);
    EXPECT_EQ(log.raised.front().X, 40.0f);
}

}  // namespace
