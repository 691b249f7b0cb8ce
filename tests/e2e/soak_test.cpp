// A soak of the real window: a few hundred random pointer actions (moves, presses and
// releases of each button, drags on and off the canvas, clicks on the sliders' arrows and
// troughs), then the window is closed. The program must stay alive throughout, end with
// status 0 and print no sanitizer report (in the sanitizer build every error aborts it, and
// a leak at exit gives a non-zero status).
//
// The randomness is seeded; the seed is printed. LUMBRISCA_SOAK_SEED=N replays a run,
// LUMBRISCA_SOAK_ACTIONS=N makes it longer (the default is 300; ctest's timeout fits that,
// so run longer soaks directly:
//   LUMBRISCA_SOAK_ACTIONS=5000 build/sanitize/tests/e2e/e2e_tests --gtest_filter='RealSoak.*').

#include "tests/e2e/x_session.h"

#include "editor/form1_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

namespace e2e {
namespace {

unsigned long environmentNumber(const char* name, unsigned long fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0')
        throw std::runtime_error(std::string(name) + " is not a whole number: " + text);
    return v;
}

// Random xdotool commands over the window. Presses land only inside the client area: on the
// bare desktop openbox would open its menus, and on the title bar it would move the window.
// Moves, and so drags with a button held, may also leave the window.
class ActionMaker {
public:
    ActionMaker(const LumbriscaWindow& window, unsigned long seed)
        : m_window(window), m_random(static_cast<std::mt19937::result_type>(seed))
    {
    }

    // One action; a drag counts as one.
    QStringList next()
    {
        switch (pick(10)) {
        case 0:
        case 1:
            return move(anywhere());
        case 2:
            return press(pick(3) + 1);
        case 3:
            return release(pick(3) + 1);
        case 4:
            return move(onClient()) + press(pick(3) + 1);
        case 5:
        case 6:
            return drag();
        case 7:
            return move(onSlider()) + click(pick(3) + 1);
        default:
            return move(onCanvas());
        }
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    QPoint onCanvas()
    {
        return m_window.screenPoint(
            {between(0, CanvasSize.width() - 1), between(0, CanvasSize.height() - 1)});
    }
    QPoint onClient()
    {
        return m_window.screenPointOfClient(
            {between(0, editor::layout::ClientSize.width() - 1),
             between(0, editor::layout::ClientSize.height() - 1)});
    }
    // An arrow of either slider, or a place in its trough.
    QPoint onSlider()
    {
        const QRect bar = SliderRects[pick(2)];
        const int arrow = bar.height();
        const int y = bar.top() + between(0, bar.height() - 1);
        int x = 0;
        switch (pick(3)) {
        case 0:
            x = bar.left() + between(0, arrow - 1);
            break;
        case 1:
            x = bar.right() - between(0, arrow - 1);
            break;
        default:
            x = between(bar.left() + arrow, bar.right() - arrow);
        }
        return m_window.screenPointOfClient({x, y});
    }
    // Anywhere on the screen below the window's title bar.
    QPoint anywhere()
    {
        const int top = m_window.screenPointOfClient({0, 0}).y();
        return {between(0, 1023), between(top, 767)};
    }

    QStringList pause() { return {"sleep", QString::number(between(0, 8) / 1000.0, 'f', 3)}; }
    QStringList move(QPoint to)
    {
        return QStringList{"mousemove", QString::number(to.x()), QString::number(to.y())} +
               pause();
    }
    QStringList press(int button) { return QStringList{"mousedown", QString::number(button)} + pause(); }
    QStringList release(int button) { return QStringList{"mouseup", QString::number(button)} + pause(); }
    QStringList click(int button) { return press(button) + release(button); }

    // A press on the canvas, moves that wander on and off it (and off the window), a release.
    QStringList drag()
    {
        const int button = pick(3) + 1;
        QPoint at = onCanvas();
        QStringList commands = move(at) + press(button);
        for (int n = between(1, 30); n > 0; --n) {
            at += QPoint(between(-40, 40), between(-40, 40));
            at.setX(std::clamp(at.x(), 0, 1023));
            at.setY(std::clamp(at.y(), 0, 767));
            commands += move(at);
        }
        return commands + release(button);
    }

    const LumbriscaWindow& m_window;
    std::mt19937 m_random;
};

TEST(RealSoak, RandomPointerActionsLeaveTheProgramAliveAndItEndsCleanly)
{
    const unsigned long seed = environmentNumber("LUMBRISCA_SOAK_SEED", std::random_device{}());
    const unsigned long actions = environmentNumber("LUMBRISCA_SOAK_ACTIONS", 300);
    std::cout << "soak: seed " << seed << ", " << actions
              << " actions (LUMBRISCA_SOAK_SEED, LUMBRISCA_SOAK_ACTIONS)" << std::endl;
    RecordProperty("seed", std::to_string(seed));

    Desktop desktop;
    LumbriscaWindow window(desktop);
    ActionMaker maker(window, seed);
    // A few actions to an xdotool call, so that a crash is seen soon after the action that
    // caused it.
    constexpr unsigned long Batch = 20;
    for (unsigned long done = 0; done < actions;) {
        QStringList commands;
        for (unsigned long i = 0; i < Batch && done < actions; ++i, ++done)
            commands += maker.next();
        desktop.server().xdotool(commands, 60s);
        ASSERT_TRUE(window.process().running())
            << "lumbrisca ended after action " << done << " (seed " << seed
            << "); its output:\n"
            << window.log().toStdString();
    }
    desktop.server().xdotool({"mouseup", "1", "mouseup", "2", "mouseup", "3"});

    // Under the sanitizers a backlog of stroke steps may still be waiting.
    ASSERT_TRUE(window.closeAndWait(60s))
        << "still running 60 s after the window was asked to close (seed " << seed << ")";
    const std::string log = window.log().toStdString();
    EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit)
        << "killed by a signal (seed " << seed << "); its output:\n" << log;
    EXPECT_EQ(window.process().exitCode(), 0) << "seed " << seed << "; its output:\n" << log;
    for (const char* report : {"Sanitizer", "runtime error"})
        EXPECT_EQ(log.find(report), std::string::npos)
            << "a sanitizer report (seed " << seed << "):\n" << log;
}

}  // namespace
}  // namespace e2e
