// Mouse events on the picture box become MouseDown, MouseMove and MouseUp with the handler
// arguments: button bits, shift bits, and the position in canvas pixels, unrounded; moves over
// a form's own surface become its MouseMove, in the form's pixels; and button bits turn back
// into the Qt buttons they came from.

#include "platform/form.h"
#include "platform/mouse_delivery.h"
#include "platform/mouse_event_args.h"
#include "platform/picture_box.h"
#include "tests/platform/picture_box_window.h"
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

using PictureBoxMouseTest = platform_test::PictureBoxWindowTest;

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
    const QPointF origin = canvasOrigin();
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
    EXPECT_EQ(press.Button, platform::LeftButton);
    EXPECT_EQ(press.X, 40.0f);
    EXPECT_EQ(press.Y, 30.0f);
    EXPECT_EQ(log.raised.back().which, Raised::Up);
    EXPECT_EQ(log.raised.front().which, Raised::Move);
    EXPECT_EQ(log.raised.front().X, 40.0f);
}

// A dialog that blocks the window while a button is held on the canvas (a shortcut's question
// in the middle of a drag) takes the release: the window system gives it to the dialog, and Qt
// drops it for the blocked window. The press is ended when the window is blocked, at the last
// position the box saw, so that no stroke is left open behind the dialog.
TEST_F(PictureBoxMouseTest, ADialogThatBlocksTheWindowMidPressEndsThePress)
{
    SignalLog log(*m_box);
    const QPoint canvasPoint(40, 30);
    const QPoint inWindow = m_box->mapTo(&m_window, m_box->canvasArea().topLeft() + canvasPoint);
    QTest::mouseMove(m_window.windowHandle(), inWindow);
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, inWindow);
    QTest::mouseMove(m_window.windowHandle(), inWindow + QPoint(5, 2));
    log.raised.clear();

    QWidget dialog(&m_window, Qt::Dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, inWindow + QPoint(9, 9));
    dialog.hide();
    QCoreApplication::processEvents();

    ASSERT_EQ(log.raised.size(), 1u);
    const Raise& up = log.raised.front();
    EXPECT_EQ(up.which, Raised::Up);
    EXPECT_EQ(up.Button, platform::LeftButton);
    EXPECT_EQ(up.X, 45.0f);
    EXPECT_EQ(up.Y, 32.0f);

    // Blocked again with nothing held: nothing is raised.
    log.raised.clear();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.raised.empty());
}

// A pan drag begun while another button holds a stroke open (the right button down, then Space
// and the left): the right button's release still ends that stroke; a button pressed during
// the pan raised no MouseDown, and its release raises nothing either.
TEST_F(PictureBoxMouseTest, AReleaseDuringAPanDragStillEndsTheStrokeBegunBeforeIt)
{
    m_box->setPanEnabled(true);
    const QPointF at = canvasOrigin() + QPointF(20, 30);
    SignalLog log(*m_box);
    platform::sendMouse(m_box, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    m_box->setPanKeyHeld(true);
    platform::sendMouse(m_box, QEvent::MouseButtonPress, at, Qt::LeftButton,
                        Qt::LeftButton | Qt::RightButton);
    platform::sendMouse(m_box, QEvent::MouseButtonPress, at, Qt::MiddleButton,
                        Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    platform::sendMouse(m_box, QEvent::MouseButtonRelease, at, Qt::MiddleButton,
                        Qt::LeftButton | Qt::RightButton);
    platform::sendMouse(m_box, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::LeftButton);
    platform::sendMouse(m_box, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    m_box->setPanKeyHeld(false);

    ASSERT_EQ(log.raised.size(), 2u);
    EXPECT_EQ(log.raised[0].which, Raised::Down);
    EXPECT_EQ(log.raised[0].Button, platform::RightButton);
    EXPECT_EQ(log.raised[1].which, Raised::Up);
    EXPECT_EQ(log.raised[1].Button, platform::RightButton);
}

// Every combination of the three buttons survives the way to Qt and back, and only a single
// bit names a single button.
TEST(ButtonBits, QtButtonsAndBackAreTheSameBits)
{
    for (std::int16_t bits = 0; bits <= 7; ++bits) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(platform::buttonBits(platform::qtButtons(bits)), bits);
        const bool single = bits == platform::LeftButton || bits == platform::RightButton ||
                            bits == platform::MiddleButton;
        EXPECT_EQ(platform::qtButton(bits) != Qt::NoButton, single);
        if (single) {
            EXPECT_EQ(Qt::MouseButtons(platform::qtButton(bits)), platform::qtButtons(bits));
        }
    }
    EXPECT_EQ(platform::qtButtons(8), Qt::NoButton) << "a bit without a button";
}

TEST(FormMouse, MovesOverTheSurfaceRaiseMouseMoveInFormPixels)
{
    platform::Form form;
    form.resize(120, 80);
    std::vector<Raise> raised;
    QObject::connect(&form, &platform::Form::MouseMove, &form,
                     [&](std::int16_t b, std::int16_t s, float x, float y) {
                         raised.push_back({Raised::Move, b, s, x, y});
                     });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.hasMouseTracking()) << "moves with no button held would not arrive";

    platform::sendMouse(&form, QEvent::MouseMove, {10.25, 70.5}, Qt::NoButton,
                        Qt::LeftButton | Qt::MiddleButton, Qt::ControlModifier);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Button, platform::LeftButton | platform::MiddleButton);
    EXPECT_EQ(raised[0].Shift, platform::CtrlMask);
    EXPECT_EQ(raised[0].X, 10.25f);
    EXPECT_EQ(raised[0].Y, 70.5f);
}

}  // namespace
