// Cost of a whole stroke step on a picture of the largest size a window opens (16384 x 16384
// pixels) against the same step on the sample's canvas, measured in the same run. Both windows
// run on Qt's offscreen platform (unless QT_QPA_PLATFORM says otherwise) with canvases of the
// same size and are driven through the replayer's machinery: each step is one left-button
// motion of a long drag, delivered as a QMouseEvent and followed by event processing until
// idle (the handler, the soften step, the repaint, the event processing). The two windows take
// their motions in turn, motion by motion along the same path, so that a change in the
// machine's load falls on both alike. The large picture is dragged on twice: with the view at
// its top-left and panned to its middle, where every row of the brush lies megabytes from the
// next.
//
// Usage: bench_large_picture_step [MOTIONS]   (default 4000 per window and case)
// Prints the median per step of each and the ratio large / sample; the target is 1.05 or less.

#include "bench/drag_path.h"
#include "bench/window_drag.h"
#include "editor/form1.h"
#include "editor/form1_layout.h"
#include "picture/picture_file.h"
#include "platform/do_events.h"
#include "platform/mouse_event_args.h"
#include "script/session_script.h"
#include "tools/event_player.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int Sizes[] = {20, 50};  // R = 10 and R = 25

// A picture at the side limit with detail in every pixel (a cheap hash of the position), so
// that every stroke step changes pixels wherever it lands.
picture::OpenedPicture largePicture()
{
    picture::OpenedPicture opened;
    opened.rgb = QImage(picture::MaxPictureSide, picture::MaxPictureSide, QImage::Format_RGB32);
    if (opened.rgb.isNull()) {
        std::fprintf(stderr, "bench_large_picture_step: not enough memory for a %d x %d "
                             "picture\n",
                     picture::MaxPictureSide, picture::MaxPictureSide);
        std::exit(1);
    }
    for (int y = 0; y < opened.rgb.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opened.rgb.scanLine(y));
        for (int x = 0; x < opened.rgb.width(); ++x) {
            const auto h = static_cast<std::uint32_t>(x) * 2654435761u ^
                           static_cast<std::uint32_t>(y) * 40503u;
            row[x] = 0xFF000000u | (h & 0x00FFFFFFu);
        }
    }
    opened.format = "png";
    return opened;
}

}  // namespace

int main(int argc, char** argv)
{
    const int motions = bench::motionsArgument(argc, argv, 4000);
    QApplication app(argc, argv);
    platform::deliverEveryMouseMove();

    bench::DragWindow sample(std::make_unique<editor::Form1>());
    bench::DragWindow large(std::make_unique<editor::Form1>(largePicture(),
                                                 QStringLiteral("bench-16384.png")));
    replay::showAndSettle(*sample.form);
    replay::showAndSettle(*large.form);
    // The large picture's canvas as large as the sample's, so that the two steps paint alike,
    // and at 100 %, as the sample is (a picture larger than the window opens at fit).
    large.form->setZoom(document::Zoom{}, QPointF(0, 0));
    large.form->resize(sample.form->size());
    replay::showAndSettle(*large.form);
    const QSize canvas = sample.form->Picture1->canvasArea().size();
    // Its scroll bars take room of the canvas: the window is made larger by as much.
    large.form->resize(large.form->size() + canvas - large.form->Picture1->canvasArea().size());
    replay::showAndSettle(*large.form);
    if (large.form->Picture1->canvasArea().size() != canvas) {
        std::fprintf(stderr, "bench_large_picture_step: the large picture's canvas is %d x %d, "
                             "not the sample's %d x %d\n",
                     large.form->Picture1->canvasArea().width(),
                     large.form->Picture1->canvasArea().height(), canvas.width(),
                     canvas.height());
        return 1;
    }

    std::printf("Median cost of one whole stroke step over a drag of %d motions on each "
                "(same run, QT_QPA_PLATFORM=%s, canvas %d x %d):\n",
                motions, qgetenv("QT_QPA_PLATFORM").constData(), canvas.width(),
                canvas.height());
    std::printf("%4s %16s %12s %12s %14s\n", "size", "view on large", "sample us", "large us",
                "large/sample");
    const struct {
        const char* name;
        QPoint offset;
    } views[] = {{"top-left", {0, 0}},
                 {"middle", {picture::MaxPictureSide / 2, picture::MaxPictureSide / 2}}};
    for (const auto& view : views) {
        large.form->setViewOffset(view.offset);
        large.player.processUntilIdle();
        // Where the drag starts, on the picture: it must change, or nothing was measured.
        const QPoint first = large.form->Picture1->viewOffset() + bench::dragPoint(1, canvas);
        const QRgb before = large.form->document().image().pixel(first);
        for (int size : Sizes) {
            const std::vector<double> steps =
                bench::dragInTurn({&sample, &large}, size, motions, canvas);
            const double sampleStep = steps[0], largeStep = steps[1];
            std::printf("%4d %16s %12.1f %12.1f %13.3fx\n", size, view.name, sampleStep / 1000.0,
                        largeStep / 1000.0, largeStep / sampleStep);
            std::fflush(stdout);
        }
        if (large.form->document().image().pixel(first) == before) {
            std::fprintf(stderr, "bench_large_picture_step: the drag did not change the large "
                                 "picture at %d, %d\n",
                         first.x(), first.y());
            return 1;
        }
    }
    std::printf("Target: large/sample at most 1.05x.\n");
    return 0;
}
