// Cost of a whole stroke step in the editor window, against the soften step alone on the same
// canvas, measured in the same run. The window runs on Qt's offscreen platform (unless
// QT_QPA_PLATFORM says otherwise) and is driven through the replayer's machinery: each
// iteration is one left-button motion of one long drag, delivered as a QMouseEvent and
// followed by event processing until idle, so it holds the handler, the soften step, the
// repaint and the event processing a real motion costs.
//
// Besides the whole step and the core, two parts in between show where the time goes:
// the handler called directly (no event delivery, no processing afterwards) and the core
// followed by the canvas's repaint of what it changed. In the whole-step drag every other motion
// runs with the session recorder attached, writing its line to a file under TMPDIR as
// lumbrisca --record does; taking both from one drag, motion by motion, keeps a
// change in the machine's load from showing up as a cost of recording. After the table the
// program prints the median of each per step, the ratio whole step / core and the ratio
// recorded / unrecorded whole step, and the file system the recording went to (TMPDIR=/dev/shm
// against a disk's folder tells whether the file system matters).

#include "bench/drag_motion.h"
#include "bench/drag_path.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "editor/form1.h"
#include "platform/do_events.h"
#include "platform/mouse_event_args.h"
#include "record/session_recorder.h"
#include "tools/event_player.h"
#include "script/session_script.h"

#include <QApplication>
#include <QRect>
#include <QScrollBar>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// One drag of this many motions per measurement: long enough that the median is steady and
// that the drag sweeps most of the canvas.
constexpr int DragMotions = 5000;
constexpr int Sizes[] = {20, 50};  // R = 10 and R = 25

enum Part { WholeStep = 0, Handler = 1, CoreAndRepaint = 2, Core = 3 };
constexpr const char* PartNames[] = {"whole step", "handler", "core+repaint", "core"};
// Not a benchmark of its own: the recorded half of WholeStep's motions.
constexpr int RecordedStep = 4;

struct Window {
    editor::Form1 form;
    replay::EventPlayer player{form};
};
Window* g_window = nullptr;

// Where the recorded motions' lines went: the folder and its file system.
std::string g_recordedTo;

// Median nanoseconds per step, by part and size, from this run.
std::map<int, std::map<int, double>> g_medians;

void strokeStep(benchmark::State& state)
{
    const auto part = static_cast<Part>(state.range(0));
    const auto size = static_cast<std::int16_t>(state.range(1));
    editor::Form1& form = g_window->form;
    replay::EventPlayer& player = g_window->player;
    platform::PictureBox& canvas = *form.Picture1;
    const QSize canvasSize = canvas.image().size();

    // A real file on the scratch disk, opened as a user's recording is.
    QTemporaryDir scratch;
    std::unique_ptr<record::SessionRecorder> recorder;
    if (part == WholeStep) {
        std::string error;
        recorder = record::SessionRecorder::open(
            QFile::encodeName(scratch.filePath("bench-recording.txt")).toStdString(), error);
        if (recorder)
            error = recorder->start(form, {"bench_stroke_step", ""});
        g_recordedTo = QStringLiteral("%1 (%2)")
                           .arg(scratch.path(),
                                QString::fromUtf8(QStorageInfo(scratch.path()).fileSystemType()))
                           .toStdString() +
                       (recorder && recorder->mapped() ? ", through a mapping"
                                                       : ", one write(2) a line");
        if (!error.empty()) {
            state.SkipWithError(("cannot record: " + error).c_str());
            return;
        }
    }

    player.play({script::EventKind::Size, 0, size});
    const brush::StrokeParameters p = brush::strokeParameters(
        size, static_cast<std::int16_t>(form.HScroll2->value()));
    script::ScriptEvent press = bench::dragMotion(script::EventKind::Move, 0, canvasSize);
    press.kind = script::EventKind::Down;
    if (part == WholeStep)
        player.play(press);

    std::vector<double> times;
    std::vector<double> recordedTimes;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    int n = 0;
    for (auto _ : state) {
        const script::ScriptEvent motion =
            bench::dragMotion(script::EventKind::Move, ++n, canvasSize);
        const platform::HDC hdc = canvas.hDC();
        const bool recorded = recorder && n % 2 == 0;
        if (recorder)
            form.setObserver(recorded ? recorder.get() : nullptr);
        const auto start = std::chrono::steady_clock::now();
        switch (part) {
        case WholeStep:
            player.play(motion);
            break;
        case Handler:
            form.Picture1_MouseMove(platform::LeftButton, 0, motion.x, motion.y);
            break;
        case CoreAndRepaint: {
            const brush::PixelRect r =
                Module1::SoftenStroke(hdc, motion.x, motion.y, p.radius, p.passes, p.weight);
            canvas.invalidateCanvas(QRect(r.left, r.top, r.width, r.height));
            canvas.Refresh();
            break;
        }
        case Core:
            benchmark::DoNotOptimize(
                Module1::SoftenStroke(hdc, motion.x, motion.y, p.radius, p.passes, p.weight));
            benchmark::ClobberMemory();
            break;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        (recorded ? recordedTimes : times).push_back(took.count() * 1e9);
    }

    if (part == WholeStep) {
        script::ScriptEvent release = bench::dragMotion(script::EventKind::Move, n, canvasSize);
        release.kind = script::EventKind::Up;
        player.play(release);
    }
    player.processUntilIdle();

    const double m = bench::median(times);
    g_medians[part][size] = m;
    if (!recordedTimes.empty()) {
        g_medians[RecordedStep][size] = bench::median(recordedTimes);
        state.counters["recorded_median_us"] = g_medians[RecordedStep][size] / 1000.0;
    }
    state.counters["median_us"] = m / 1000.0;
    state.SetLabel(std::string(PartNames[part]) + ", R = " + std::to_string(p.radius));
}

void registerAll()
{
    for (int part : {WholeStep, Handler, CoreAndRepaint, Core})
        for (int size : Sizes)
            benchmark::RegisterBenchmark("StrokeStep", strokeStep)
                ->Args({part, size})
                ->Iterations(DragMotions)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
}

void printSummary()
{
    std::printf("\nMedian cost of one stroke step over a drag of %d motions (same run, "
                "QT_QPA_PLATFORM=%s):\n",
                DragMotions, qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%4s %4s %12s %12s %12s %14s %10s %12s %16s\n", "size", "R", "whole us",
                "recorded us", "handler us", "core+repaint us", "core us", "whole/core",
                "recorded/whole");
    for (int size : Sizes) {
        const auto value = [size](int part) {
            const auto p = g_medians.find(part);
            if (p == g_medians.end() || p->second.count(size) == 0)
                return -1.0;
            return p->second.at(size) / 1000.0;
        };
        const double whole = value(WholeStep);
        const double core = value(Core);
        const double recorded = value(RecordedStep);
        std::printf("%4d %4d %12.1f %12.1f %12.1f %14.1f %10.1f", size,
                    brush::strokeParameters(static_cast<std::int16_t>(size), 0).radius, whole,
                    recorded, value(Handler), value(CoreAndRepaint), core);
        if (whole > 0 && core > 0)
            std::printf(" %11.2fx", whole / core);
        if (whole > 0 && recorded > 0)
            std::printf(" %15.3fx", recorded / whole);
        std::printf("\n");
    }
    if (!g_recordedTo.empty())
        std::printf("Recorded to %s\n", g_recordedTo.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::deliverEveryMouseMove();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    auto window = std::make_unique<Window>();
    g_window = window.get();
    replay::showAndSettle(window->form);

    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    g_window = nullptr;
    return 0;
}
