// Form1's mouse handlers driven by mouse events: where stroke steps run and with what, where
// the outline goes, and the persistent-image mode. Each expected canvas is the stroke step of
// the brush core applied directly to a copy of the starting image.

#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1.h"
#include "platform/canvas_capture.h"
#include "platform/image_context.h"
#include "platform/mouse_delivery.h"
#include "tests/editor/core_step.h"
#include "tests/editor/handler_probe.h"
#include "tests/support/widget_test_support.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using editor_test::coreStep;
using test_support::sameImage;
using platform::shownCanvas;

constexpr Qt::MouseButton L = Qt::LeftButton;
constexpr Qt::MouseButton R = Qt::RightButton;
constexpr Qt::MouseButton M = Qt::MiddleButton;
constexpr Qt::MouseButtons None = Qt::NoButton;

class BrushInteractionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openForm()); }

    // A fresh window on a fresh picture.
    void openForm()
    {
        // Larger than the drawing area and different in every pixel.
        m_form = std::make_unique<editor::Form1>(test_support::noisePicture(QSize(480, 340), 21));
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        QCoreApplication::processEvents();
        m_start = m_form->Picture1->image().copy();
    }

    QSize canvasSize() const { return m_form->Picture1->canvasArea().size(); }

    // Widget position of canvas position `p`.
    QPointF at(QPointF p) const { return p + QPointF(m_form->Picture1->canvasArea().topLeft()); }

    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF canvas,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        platform::sendMouse(m_form->Picture1, type, at(canvas), button, held, modifiers);
        QCoreApplication::processEvents();
    }

    void expectOutlineCentredOn(QPointF p, int size)
    {
        const platform::Shape& s = m_form->shCircle;
        EXPECT_TRUE(s.isVisible());
        EXPECT_EQ(s.width(), static_cast<float>(size));
        EXPECT_EQ(s.height(), static_cast<float>(size));
        EXPECT_EQ(s.left(), static_cast<float>(static_cast<float>(p.x()) - size / 2.0));
        EXPECT_EQ(s.top(), static_cast<float>(static_cast<float>(p.y()) - size / 2.0));
    }

    // The canvas as the screen must show it: the image, with the outline over it if shown.
    void expectShownAsImage()
    {
        const platform::PictureBox& box = *m_form->Picture1;
        const QImage expected = m_form->shCircle.isVisible()
                                    ? test_support::withOutline(box.image(), m_form->shCircle.bounds())
                                    : box.image();
        EXPECT_TRUE(sameImage(expected, shownCanvas(box)));
    }

    std::unique_ptr<editor::Form1> m_form;
    QImage m_start;
};

// One line of a script of user actions, with what it must do.
struct Action {
    enum Kind { Down, Move, Up, Size, Strength } kind;
    Qt::MouseButton button = Qt::NoButton;  // pressed or released
    Qt::MouseButtons held = Qt::NoButton;   // held after the event
    QPointF canvas;                         // canvas pixels
    bool fromFarCorner = false;             // canvas is relative to the bottom-right pixel
    int value = 0;                          // for Size and Strength
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Expected:
    bool step = false;
    bool modeAfter = false;
};

Action down(Qt::MouseButton b, Qt::MouseButtons held, QPointF p, bool step, bool mode)
{
    return {Action::Down, b, held, p, false, 0, Qt::NoModifier, step, mode};
}
Action move(Qt::MouseButtons held, QPointF p, bool step, bool mode)
{
    return {Action::Move, Qt::NoButton, held, p, false, 0, Qt::NoModifier, step, mode};
}
Action up(Qt::MouseButton b, Qt::MouseButtons held, QPointF p, bool mode)
{
    return {Action::Up, b, held, p, false, 0, Qt::NoModifier, false, mode};
}
Action farMove(Qt::MouseButtons held, QPointF p, bool step, bool mode)
{
    Action a = move(held, p, step, mode);
    a.fromFarCorner = true;
    return a;
}
Action withModifiers(Action a, Qt::KeyboardModifiers m)
{
    a.modifiers = m;
    return a;
}
Action setSize(int v, bool mode) { return {Action::Size, {}, {}, {}, false, v, {}, false, mode}; }
Action setStrength(int v, bool mode)
{
    return {Action::Strength, {}, {}, {}, false, v, {}, false, mode};
}

struct ScriptCase {
    const char* name;
    std::vector<Action> actions;
    bool changesCanvas;
};

const ScriptCase ScriptCases[] = {
    {"left press and drag soften at the press point and at each move",
     {down(L, L, {100.25, 80.5}, true, true), move(L, {104.75, 83.5}, true, true),
      move(L, {120.5, 90.125}, true, true), move(L, {121, 90}, true, true),
      up(L, None, {121, 90}, false)},
     true},
    {"right press softens once, a right drag only moves the outline",
     {down(R, R, {200.5, 150.5}, true, true), move(R, {210, 150.5}, false, true),
      move(R, {230.25, 160}, false, true), up(R, None, {230.25, 160}, false)},
     true},
    {"middle press softens once, a middle drag only moves the outline",
     {down(M, M, {50, 60}, true, true), move(M, {55.5, 60}, false, true),
      up(M, None, {55.5, 60}, false)},
     true},
    {"left and right held (Button = 3) only move the outline",
     {move(L | R, {150, 100}, false, false), move(L | R, {160.5, 110.25}, false, false)},
     false},
    {"hovering only moves the outline",
     {move(None, {10, 10}, false, false), move(None, {400.5, 300.5}, false, false)},
     false},
    {"another button during a left drag switches the mode off and later steps still land",
     {down(L, L, {300, 200}, true, true), move(L, {305, 202}, true, true),
      down(R, L | R, {308, 204}, true, true), move(L | R, {310, 206}, false, true),
      up(R, L, {312, 208}, false), move(L, {315, 210}, true, false),
      move(L, {320.5, 212.5}, true, false), up(L, None, {320.5, 212.5}, false)},
     true},
    {"a slider change between two moves changes the next step",
     {down(L, L, {150, 150}, true, true), move(L, {160, 150}, true, true),
      setSize(35, true), move(L, {170, 150}, true, true), setStrength(250, true),
      move(L, {180, 150}, true, true), setSize(10, true), setStrength(1, true),
      move(L, {190.5, 150}, true, true), up(L, None, {190.5, 150}, false)},
     true},
    {"a pointer outside the canvas softens the part of the disk on it",
     {down(L, L, {-5.5, 100.25}, true, true), move(L, {-6, -4}, true, true),
      farMove(L, {3.5, 2}, true, true), farMove(L, {-200, 6.75}, true, true),
      farMove(L, {1000, 1000}, true, true), move(L, {-1000.5, -3}, true, true),
      up(L, None, {-1000.5, -3}, false)},
     true},
    {"modifier keys change nothing",
     {withModifiers(down(L, L, {60, 70}, true, true), Qt::ShiftModifier),
      withModifiers(move(L, {64, 72}, true, true), Qt::ControlModifier | Qt::AltModifier),
      withModifiers(up(L, None, {64, 72}, false), Qt::ShiftModifier)},
     true},
};

TEST_F(BrushInteractionTest, ScriptsGiveTheCoreStepsModeAndOutline)
{
    for (const ScriptCase& c : ScriptCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openForm());
        editor_test::HandlerProbe probe(*m_form);
        ASSERT_TRUE(probe.wired);
        QImage expected = m_start.copy();
        long steps = 0;
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            const Action& a = c.actions[i];
            SCOPED_TRACE("action " + std::to_string(i));
            QPointF p = a.canvas;
            if (a.fromFarCorner)
                p += QPointF(canvasSize().width() - 1, canvasSize().height() - 1);
            switch (a.kind) {
            case Action::Down:
                send(QEvent::MouseButtonPress, a.button, a.held, p, a.modifiers);
                break;
            case Action::Move:
                send(QEvent::MouseMove, Qt::NoButton, a.held, p, a.modifiers);
                expectOutlineCentredOn(p, m_form->HScroll1->value());
                break;
            case Action::Up:
                send(QEvent::MouseButtonRelease, a.button, a.held, p, a.modifiers);
                break;
            case Action::Size:
                m_form->HScroll1->setValue(a.value);
                break;
            case Action::Strength:
                m_form->HScroll2->setValue(a.value);
                break;
            }
            if (a.step) {
                ++steps;
                coreStep(expected, static_cast<float>(p.x()), static_cast<float>(p.y()),
                         m_form->HScroll1->value(), m_form->HScroll2->value());
            }
            ASSERT_TRUE(sameImage(expected, m_form->Picture1->image()));
            EXPECT_EQ(m_form->Picture1->AutoRedraw(), a.modeAfter);
            expectShownAsImage();
        }
        EXPECT_EQ(probe.steps, steps);
        EXPECT_EQ(probe.stepsNotShown, 0) << probe.firstNotShown;
        EXPECT_EQ(probe.maxDepth, 1);
        EXPECT_EQ(!sameImage(m_start, expected), c.changesCanvas) << "the case does not test much";
    }
}

TEST_F(BrushInteractionTest, Size21GivesAnOutlineOfDiameter21AndAStrokeOfRadius10)
{
    m_form->HScroll1->setValue(21);
    const QPointF p(100.25, 50.5);
    send(QEvent::MouseMove, Qt::NoButton, None, p);
    const platform::Shape& s = m_form->shCircle;
    EXPECT_EQ(s.width(), 21.0f);
    EXPECT_EQ(s.height(), 21.0f);
    EXPECT_EQ(s.left(), 89.75f);
    EXPECT_EQ(s.top(), 40.0f);

    send(QEvent::MouseButtonPress, L, L, p);
    QImage radius10 = m_start.copy(), radius11 = m_start.copy();
    Module1::SoftenStroke(platform::hdcOf(radius10), 100.25f, 50.5f, 10, 3, 127);
    Module1::SoftenStroke(platform::hdcOf(radius11), 100.25f, 50.5f, 11, 3, 127);
    ASSERT_FALSE(sameImage(radius10, radius11));
    EXPECT_TRUE(sameImage(radius10, m_form->Picture1->image()));
    send(QEvent::MouseButtonRelease, L, None, p);
}

// Guards against a stroke step going on with its window deleted during the step's own event
// processing: closed with Qt::WA_DeleteOnClose set, or deleted outright by a queued call.
TEST(Form1ClosedDuringAStep, StepEndsWithoutTouchingTheDeletedWindow)
{
    const struct {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        bool outright;
    } cases[] = {
        {"closed during a press's step", QEvent::MouseButtonPress, L, false},
        {"closed during a move's step", QEvent::MouseMove, Qt::NoButton, false},
        {"deleted during a press's step", QEvent::MouseButtonPress, L, true},
        {"deleted during a move's step", QEvent::MouseMove, Qt::NoButton, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* form = new editor::Form1(test_support::noisePicture(QSize(480, 340), 4));
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        QCoreApplication::processEvents();
        const QPointer<editor::Form1> alive(form);
        const QPointF at = QPointF(40.5, 30.25) + QPointF(form->Picture1->canvasArea().topLeft());
        if (c.type == QEvent::MouseMove)
            platform::sendMouse(form->Picture1, QEvent::MouseButtonPress, at, L, L);
        if (c.outright)
            QMetaObject::invokeMethod(qApp, [form] { delete form; }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
        platform::sendMouse(form->Picture1, c.type, at + QPointF(3, 2), c.button, L);
        EXPECT_TRUE(alive.isNull()) << "the window is still there";
        delete alive.data();
    }
}

// Real input comes through the window system (whole pixels here); it must reach the same
// handlers at the same canvas positions.
TEST_F(BrushInteractionTest, EventsThroughTheWindowSystemSoftenAtCanvasPositions)
{
    QWindow* window = m_form->windowHandle();
    const QPoint origin = m_form->Picture1->mapTo(m_form.get(), m_form->Picture1->canvasArea().topLeft());
    const QPoint path[] = {{120, 100}, {124, 101}, {131, 105}};
    QImage expected = m_start.copy();
    QTest::mouseMove(window, origin + path[0]);
    QTest::mousePress(window, L, {}, origin + path[0]);
    coreStep(expected, path[0].x(), path[0].y(), 20, 128);
    EXPECT_TRUE(m_form->Picture1->AutoRedraw());
    for (const QPoint p : {path[1], path[2]}) {
        QTest::mouseMove(window, origin + p);
        coreStep(expected, p.x(), p.y(), 20, 128);
    }
    QTest::mouseRelease(window, L, {}, origin + path[2]);
    EXPECT_FALSE(m_form->Picture1->AutoRedraw());
    EXPECT_TRUE(sameImage(expected, m_form->Picture1->image()));
    expectOutlineCentredOn(path[2], 20);
}

// Where a move lands outside the canvas, and whether it hides the outline.
struct SurfaceCase {
    const char* name;
    enum Target { Form, Size, Strength } target;
    QPointF position;  // in the target's coordinates
    Qt::MouseButtons held;
    bool throughWindow;  // through the window system instead of straight to the target
    bool hides;
};

const SurfaceCase SurfaceCases[] = {
    {"window surface below the canvas", SurfaceCase::Form, {200, 352.5}, None, false, true},
    {"window surface right of the sliders", SurfaceCase::Form, {400.25, 15}, None, false, true},
    {"window surface between the sliders", SurfaceCase::Form, {168, 12}, None, false, true},
    {"window surface with the left button", SurfaceCase::Form, {2.5, 2.5}, L, false, true},
    {"window surface through the window system", SurfaceCase::Form, {400, 15}, None, true, true},
    {"size slider", SurfaceCase::Size, {80.5, 9.5}, None, false, false},
    {"strength slider", SurfaceCase::Strength, {3, 3}, None, false, false},
    {"size slider with the left button", SurfaceCase::Size, {80, 9}, L, false, false},
    {"size slider through the window system", SurfaceCase::Size, {80, 9}, None, true, false},
    {"strength slider through the window system", SurfaceCase::Strength, {150, 10}, None, true,
     false},
};

class MoveCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        moves += e->type() == QEvent::MouseMove;
        return false;
    }
    int moves = 0;
};

TEST_F(BrushInteractionTest, OutlineHidesOverTheWindowSurfaceAndStaysOverASlider)
{
    for (const SurfaceCase& c : SurfaceCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openForm());
        const QPointF onCanvas(100.5, 100.5);
        send(QEvent::MouseMove, Qt::NoButton, None, onCanvas);
        const QRectF shown = m_form->shCircle.bounds();
        ASSERT_TRUE(m_form->shCircle.isVisible());

        MoveCounter formMoves;
        m_form->installEventFilter(&formMoves);
        QWidget* target = c.target == SurfaceCase::Form   ? static_cast<QWidget*>(m_form.get())
                          : c.target == SurfaceCase::Size ? m_form->HScroll1
                                                          : m_form->HScroll2;
        if (c.throughWindow) {
            QTest::mouseMove(m_form->windowHandle(),
                             target->mapTo(m_form.get(), c.position.toPoint()));
        } else {
            platform::sendMouse(target, QEvent::MouseMove, c.position, Qt::NoButton, c.held);
        }
        QCoreApplication::processEvents();
        m_form->removeEventFilter(&formMoves);

        EXPECT_EQ(m_form->shCircle.isVisible(), !c.hides);
        if (c.hides) {
            EXPECT_GE(formMoves.moves, 1);
        } else {
            EXPECT_EQ(formMoves.moves, 0) << "the move reached Form1";
            EXPECT_EQ(m_form->shCircle.bounds(), shown);
        }
        EXPECT_TRUE(sameImage(m_start, m_form->Picture1->image()));
        expectShownAsImage();
    }
}

}  // namespace
