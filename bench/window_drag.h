#pragma once
// A window with its replayer, and one drag played on several such windows motion by motion in
// turn, for the window benchmarks that compare two windows in one run: taking the motions in
// turn along the same path makes a change in the machine's load fall on all of them alike.

#include "bench/drag_motion.h"
#include "bench/drag_path.h"
#include "editor/form1.h"
#include "script/session_script.h"
#include "tools/event_player.h"

#include <QSize>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace bench {

// The motions per drag the command line asks for (its one argument, a whole number of at least
// 1), or `fallback` without one; on anything else prints the usage and exits with 2. Puts the
// benchmark on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise: call it before
// the QApplication is made.
inline int motionsArgument(int argc, char** argv, int fallback)
{
    int motions = fallback;
    if (argc > 2 || (argc == 2 && (motions = std::atoi(argv[1])) < 1)) {
        std::fprintf(stderr, "usage: %s [MOTIONS]  (a whole number, at least 1)\n", argv[0]);
        std::exit(2);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return motions;
}

struct DragWindow {
    explicit DragWindow(std::unique_ptr<editor::Form1> f) : form(std::move(f)), player(*form) {}
    std::unique_ptr<editor::Form1> form;
    replay::EventPlayer player;
};

// Sets the brush size to `size` on each window, then plays one left-button drag of `motions`
// along the benchmarks' path over a canvas of `canvas` pixels (bench/drag_path.h), each motion
// on every window in turn, each followed by event processing until idle. Returns the median
// nanoseconds per motion of each window, in the order given.
inline std::vector<double> dragInTurn(std::initializer_list<DragWindow*> windows, int size,
                                      int motions, QSize canvas)
{
    for (DragWindow* w : windows) {
        w->player.play({script::EventKind::Size, 0, size});
        w->player.play(dragMotion(script::EventKind::Down, 0, canvas));
    }
    std::vector<std::vector<double>> times(windows.size());
    for (std::vector<double>& t : times)
        t.reserve(static_cast<std::size_t>(motions));
    for (int n = 1; n <= motions; ++n) {
        const script::ScriptEvent e = dragMotion(script::EventKind::Move, n, canvas);
        std::size_t i = 0;
        for (DragWindow* w : windows) {
            const auto start = std::chrono::steady_clock::now();
            w->player.play(e);
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            times[i++].push_back(took.count());
        }
    }
    for (DragWindow* w : windows)
        w->player.play(dragMotion(script::EventKind::Up, motions, canvas));
    std::vector<double> medians;
    for (const std::vector<double>& t : times)
        medians.push_back(median(t));
    return medians;
}

}  // namespace bench
