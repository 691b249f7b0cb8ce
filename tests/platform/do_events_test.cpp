// DoEvents runs what is pending, and the choice to deliver every mouse motion.

#include "platform/canvas_capture.h"
#include "platform/do_events.h"
#include "platform/mouse_delivery.h"
#include "platform/picture_box.h"
#include "tests/platform/picture_box_window.h"
#include "tests/support/widget_test_support.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++received;
        return true;
    }
    int received = 0;
};

TEST(DoEvents, RunsPostedEventsAndDueTimers)
{
    Receiver receiver;
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    bool timerRan = false;
    QTimer::singleShot(0, &receiver, [&] { timerRan = true; });
    platform::DoEvents();
    EXPECT_EQ(receiver.received, 1);
    EXPECT_TRUE(timerRan);
}

class DoEventsCanvasTest : public platform_test::PictureBoxWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PictureBoxWindowTest::SetUp());
        QCoreApplication::processEvents();
    }

    void prepare(platform::PictureBox& box) override
    {
        box.setPicture(test_support::noisePicture(QSize(150, 110), 5));
    }
};

// The outline's changes are only scheduled; a stroke step relies on DoEvents (or Refresh) to
// bring them onto the screen.
TEST_F(DoEventsCanvasTest, PaintsScheduledRepaints)
{
    const QRectF bounds(20.5, 30.5, 21, 21);
    platform::Shape& shape = m_box->shape();
    shape.setWidth(21);
    shape.setHeight(21);
    shape.setLeft(20.5f);
    shape.setTop(30.5f);
    shape.setVisible(true);
    platform::DoEvents();
    EXPECT_TRUE(test_support::showsOutline(platform::shownCanvas(*m_box), m_box->image(),
                                           bounds));
}

// Input DoEvents held back may already sit in the platform's own queue, where nothing but a
// wake-up makes the event loop look again. Without one, the wait below would last until the
// guard timer fired.
TEST(DoEvents, LeavesTheNextWaitWoken)
{
    platform::DoEvents();
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
    guard.start(60000);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(guardFired);
}

TEST(MouseMoveDelivery, DeliverEveryMouseMoveTurnsMergingOff)
{
    const bool before = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
    // Set it as the xcb platform does at start-up.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    platform::deliverEveryMouseMove();
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, before);
}

TEST_F(DoEventsCanvasTest, EveryQueuedMoveReachesTheHandlerInOrder)
{
    platform::deliverEveryMouseMove();
    std::vector<QPointF> seen;
    QObject::connect(m_box, &platform::PictureBox::MouseMove, m_box,
                     [&](std::int16_t, std::int16_t, float x, float y) { seen.emplace_back(x, y); });
    constexpr int Moves = 500;
    const QPointF origin = canvasOrigin();
    std::vector<QPointF> sent;
    for (int i = 0; i < Moves; ++i) {
        sent.emplace_back(10 + (i % 100) * 1.25, 20 + (i / 100) * 0.5);
        platform::postMouse(m_box, QEvent::MouseMove, sent.back() + origin, Qt::NoButton,
                                Qt::NoButton);
    }
    for (int round = 0; round < 100 && seen.size() < sent.size(); ++round)
        QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), sent.size());
    for (int i = 0; i < Moves; ++i)
        ASSERT_EQ(seen[i], sent[i]) << "move " << i;
}

// Guards against DoEvents waking the event loop from inside a nested call, which let each
// handler of a posted backlog run inside the previous one's DoEvents (one level per move).
TEST_F(DoEventsCanvasTest, PostedBacklogNestsHandlersOneLevelAtMost)
{
    int depth = 0, maxDepth = 0, handled = 0;
    QObject::connect(m_box, &platform::PictureBox::MouseMove, m_box,
                     [&](std::int16_t, std::int16_t, float x, float y) {
                         ++handled;
                         maxDepth = std::max(maxDepth, ++depth);
                         // What a stroke step does around its pixel work: a scheduled outline
                         // repaint, event processing, an immediate repaint, event processing.
                         m_box->shape().setVisible(true);
                         m_box->shape().setLeft(x);
                         m_box->shape().setTop(y);
                         platform::DoEvents();
                         m_box->Refresh();
                         platform::DoEvents();
                         --depth;
                     });
    constexpr int Moves = 500;
    const QPointF origin = canvasOrigin();
    for (int i = 0; i < Moves; ++i)
        platform::postMouse(m_box, QEvent::MouseMove, QPointF(10 + i % 100, 20) + origin,
                                Qt::NoButton, Qt::LeftButton);
    for (int round = 0; round < 100 && handled < Moves; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(handled, Moves);
    EXPECT_LE(maxDepth, 2);
}

// Guards against the box using itself after a move handler's DoEvents closed and deleted its
// window (Qt::WA_DeleteOnClose): the close is queued before the move and runs in the pass.
TEST(DoEventsWindowGone, WindowDeletedOnCloseDuringAMoveHandlersPass)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(200, 160);
    auto* box = new platform::PictureBox(window);
    box->setGeometry(5, 7, 150, 110);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPointer<QWidget> alive(window);
    int handled = 0;
    QObject::connect(box, &platform::PictureBox::MouseMove, box,
                     [&, box](std::int16_t, std::int16_t, float x, float y) {
                         ++handled;
                         box->shape().setWidth(21);
                         box->shape().setHeight(21);
                         box->shape().setLeft(x);
                         box->shape().setTop(y);
                         box->shape().setVisible(true);
                         // The close, then the deletion it asks for, each come in a pass.
                         for (int pass = 0; pass < 10 && alive; ++pass)
                             platform::DoEvents();
                     });
    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    platform::sendMouse(box, QEvent::MouseMove, QPointF(40, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(alive.isNull()) << "the window outlived its close";
    delete alive.data();
}

}  // namespace
