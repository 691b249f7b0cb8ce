// Cost of a whole stroke step on a picture of the largest size a window opens, 16384 x 16384,
// against the same step on the sample's canvas, measured in one run. Two windows of the
// default size run on Qt's offscreen platform (unless QT_QPA_PLATFORM says otherwise), one on
// the sample, one on the large picture viewed from its middle; the motions of one drag go to
// them in turn, each delivered as a QMouseEvent and followed by event processing until idle,
// so that a change in the machine's load falls on both alike. Prints the median per step of
// each, per brush size, and their ratio (large / sample).
//
// Usage: bench_large_picture_step [MOTIONS]   (default 4000 per window and size)

#include "bench/drag_path.h"
#include "editor/form1.h"
#include "picture/picture_file.h"
#include "platform/do_events.h"
#include "platform/mouse_event_args.h"
#include "tools/event_player.h"
#include "script/session_script.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int Side = picture::MaxPictureSide;
constexpr int Sizes[] = {20, 50};

// A picture with detail everywhere, made quickly (a gigabyte of pixels).
QImage largePicture()
{
    QImage image(Side, Side, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < Side; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::uint32_t v = 0x9E3779B9u * static_cast<std::uint32_t>(y + 1);
        for (int x = 0; x < Side; ++x) {
            v ^= v << 13;
            v ^= v >> 17;
            v ^= v << 5;
            row[x] = 0xFF000000u | (v & 0x00FFFFFFu);
        }
    }
    return image;
}

script::ScriptEvent motion(script::EventKind kind, int n, QSize canvas)
{
    const QPoint at = bench::dragPoint(n, canvas);
    script::ScriptEvent e;
    e.kind = kind;
    e.value = platform::LeftButton;
    e.x = static_cast<float>(at.x());
    e.y = static_cast<float>(at.y());
    return e;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::deliverEveryMouseMove();
    const int motions = argc > 1 ? std::max(10, std::atoi(argv[1])) : 4000;

    picture::OpenedPicture opened;
    opened.rgb = largePicture();
    if (opened.rgb.isNull()) {
        std::fprintf(stderr, "bench_large_picture_step: no memory for a %d x %d picture\n",
                     Side, Side);
        return 1;
    }
    opened.format = "png";
    editor::Form1 sample;
    editor::Form1 large(std::move(opened), QStringLiteral("large.png"));
    for (editor::Form1* form : {&sample, &large})
        form->resize(sample.size());
    large.setViewOffset(QPoint(Side / 2, Side / 2));
    replay::EventPlayer samplePlayer(sample), largePlayer(large);
    replay::showAndSettle(sample);
    replay::showAndSettle(large);
    const QSize canvas = sample.Picture1->canvasArea().size();
    if (large.Picture1->canvasArea().size() != canvas) {
        std::fprintf(stderr, "bench_large_picture_step: the canvases differ in size\n");
        return 1;
    }

    std::printf("Median whole stroke step over a drag of %d motions per window "
                "(QT_QPA_PLATFORM=%s, canvas %d x %d):\n",
                motions, qgetenv("QT_QPA_PLATFORM").constData(), canvas.width(),
                canvas.height());
    std::printf("%4s %14s %14s %14s\n", "size", "sample us", "16384^2 us", "large/sample");
    for (const int size : Sizes) {
        replay::EventPlayer* players[] = {&samplePlayer, &largePlayer};
        std::vector<double> times[2];
        for (replay::EventPlayer* p : players) {
            p->play({script::EventKind::Size, 0, size});
            p->play(motion(script::EventKind::Down, 0, canvas));
        }
        for (int n = 1; n <= motions; ++n)
            for (int w = 0; w < 2; ++w) {
                const script::ScriptEvent m = motion(script::EventKind::Move, n, canvas);
                const auto start = std::chrono::steady_clock::now();
                players[w]->play(m);
                const std::chrono::duration<double, std::micro> took =
                    std::chrono::steady_clock::now() - start;
                times[w].push_back(took.count());
            }
        for (replay::EventPlayer* p : players)
            p->play(motion(script::EventKind::Up, motions, canvas));
        const double small = median(times[0]), big = median(times[1]);
        std::printf("%4d %14.1f %14.1f %13.3fx\n", size, small, big, big / small);
    }
    return 0;
}
