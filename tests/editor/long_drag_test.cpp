// A long left drag: 10,000 movement events with a right click in the middle. The nesting of
// handlers must stay bounded, every step must land (including those after the right click
// switched the persistent-image mode off) and each must be on the screen when its handler
// returns.

#include "brush/soften_stroke.h"
#include "editor/form1.h"
#include "platform/image_context.h"
#include "platform/mouse_delivery.h"
#include "platform/mouse_event_args.h"
#include "tests/editor/handler_probe.h"
#include "tests/support/widget_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int Moves = 10000;
constexpr int RightClickAt = 5000;

// Canvas positions along a zigzag over the whole canvas, in quarter pixels (exact as floats),
// now and then a little past the left edge.
QPointF pathPoint(int i)
{
    if (i % 1000 == 999)
        return {-6.75, 10 + (i / 1000) * 25.5};
    return {10 + (i * 3 % 1700) * 0.25, 10 + (i * 7 % 1160) * 0.25};
}

// How the movement events reach the window.
struct Delivery {
    const char* name;
    bool queued;       // all posted ahead of the handlers, or each sent when the last is done
    int depthBound;    // deepest nesting of handlers allowed
    bool checkOnEntry;  // each step must still be on the screen when the next handler begins
};

const Delivery Deliveries[] = {
    // As the replayer delivers them, and as the window system's input reaches handlers that
    // leave input queued while they process events: one handler at a time.
    {"one at a time", false, 1, true},
    // A backlog of posted events. Qt goes on delivering posted events from inside a handler's
    // event processing once something new has been posted (here the outline's repaint
    // request), so the backlog runs one level down, inside the first move's step, with each
    // step's own repaint still showing it before its handler returns. What matters is that
    // the depth stays there however long the drag.
    {"queued all at once", true, 2, false},
};

TEST(Form1LongDrag, TenThousandMovesNestBoundedAndEveryStepLands)
{
    for (const Delivery& d : Deliveries) {
        SCOPED_TRACE(d.name);
        editor::Form1 form(test_support::noisePicture(QSize(480, 340), 33));
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();

        editor_test::HandlerProbe probe(form, /*wholeCanvas=*/false, d.checkOnEntry);
        ASSERT_TRUE(probe.wired);
        bool rightReleased = false;
        long movesWithModeOnAfterRightRelease = 0;
        QObject::connect(form.Picture1, &platform::PictureBox::MouseUp, &form,
                         [&](std::int16_t Button, std::int16_t, float, float) {
                             rightReleased = rightReleased || Button == platform::RightButton;
                         });
        QObject::connect(form.Picture1, &platform::PictureBox::MouseMove, &form,
                         [&](std::int16_t, std::int16_t, float, float) {
                             movesWithModeOnAfterRightRelease +=
                                 rightReleased && form.Picture1->AutoRedraw();
                         });

        platform::PictureBox* box = form.Picture1;
        const QPointF origin = box->canvasArea().topLeft();
        const auto deliver = [&](QEvent::Type type, QPointF p, Qt::MouseButton button,
                                 Qt::MouseButtons held) {
            if (d.queued) {
                platform::postMouse(box, type, p + origin, button, held);
            } else {
                platform::sendMouse(box, type, p + origin, button, held);
                QCoreApplication::processEvents();
            }
        };
        QImage expected = box->image().copy();
        const auto step = [&](QPointF p) {
            Module1::SoftenStroke(platform::hdcOf(expected), static_cast<float>(p.x()),
                                  static_cast<float>(p.y()), 10, 3, 127);
        };

        const QPointF start(200.5, 150.25);
        platform::sendMouse(box, QEvent::MouseButtonPress, start + origin, Qt::LeftButton,
                                Qt::LeftButton);
        step(start);
        for (int i = 0; i < Moves; ++i) {
            const QPointF p = pathPoint(i);
            deliver(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
            step(p);
            if (i == RightClickAt) {
                deliver(QEvent::MouseButtonPress, p, Qt::RightButton,
                        Qt::LeftButton | Qt::RightButton);
                step(p);
                deliver(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::LeftButton);
            }
        }
        const long handlerCalls = 1 + Moves + 2;
        for (int round = 0; round < 1000 && probe.calls < handlerCalls; ++round)
            QCoreApplication::processEvents();

        EXPECT_EQ(probe.calls, handlerCalls);
        EXPECT_GE(probe.maxDepth, 1);
        EXPECT_LE(probe.maxDepth, d.depthBound);
        EXPECT_EQ(probe.steps, 1 + Moves + 1);
        EXPECT_EQ(probe.stepsNotShown, 0) << probe.firstNotShown;
        EXPECT_EQ(probe.enteredBeforeShown, 0) << probe.firstEnteredBeforeShown;
        EXPECT_TRUE(rightReleased);
        EXPECT_FALSE(box->AutoRedraw());
        EXPECT_EQ(movesWithModeOnAfterRightRelease, 0);
        EXPECT_TRUE(test_support::sameImage(expected, box->image()));

        platform::sendMouse(box, QEvent::MouseButtonRelease, pathPoint(Moves - 1) + origin,
                                Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(box->AutoRedraw());
        EXPECT_TRUE(test_support::sameImage(expected, box->image()));
    }
}

}  // namespace
