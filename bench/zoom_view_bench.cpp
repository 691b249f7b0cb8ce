// The view at a zoom on a 24-megapixel photo (6000 x 4000), in one run, on Qt's offscreen
// platform (unless QT_QPA_PLATFORM says otherwise):
//  - a whole stroke step at fit zoom (the soften step, the pyramid brought up to date for the
//    changed rectangle, the repaint of its place in the view) against the same step at 100 %,
//    two windows of the same size taking the motions of one drag in turn, motion by motion
//    (target: fit / 100 % at most 1.15);
//  - a zoom change (the view worked out afresh and the whole canvas repainted, with whatever
//    else the change makes the window repaint, such as the scroll bars) to each level below
//    100 % that fills the canvas, against a repaint of the same canvas at 100 %, the two
//    alternated (target: at most 1.5); beside it a repaint at that zoom without a change, and
//    the change itself before any paint. The first change to each level is printed apart: the
//    window then draws afresh what it keeps of a level it has shown (the look of its scroll
//    bars, the averaged view), which the later rounds, going back and forth as Ctrl+0 and
//    Ctrl+1 do, show again;
//  - the average alone over the canvas at 1/3 by each kernel the machine has, against the plain.
// The building of the pyramid, done when the view first goes below 100 % (a picture larger
// than the window, which opens at fit, has it built as it opens), is timed apart, against the
// same on one thread and with the scalar kernel.
//
// Usage: bench_zoom_view [MOTIONS]   (default 2000 per window)

#include "bench/drag_path.h"
#include "bench/window_drag.h"
#include "document/zoom.h"
#include "editor/form1.h"
#include "picture/picture_file.h"
#include "platform/do_events.h"
#include "platform/mouse_event_args.h"
#include "platform/quad_means.h"
#include "platform/row_bands.h"
#include "platform/view_average_kernels.h"
#include "platform/view_pyramid.h"
#include "platform/view_renderer.h"
#include "script/session_script.h"
#include "tools/event_player.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;
constexpr QSize WindowSize(1280, 860);

// Smooth gradients with noise on top, as a camera's photo has.
picture::OpenedPicture photo()
{
    picture::OpenedPicture opened;
    opened.rgb = QImage(PhotoWidth, PhotoHeight, QImage::Format_RGB32);
    std::uint32_t seed = 2027;
    for (int y = 0; y < PhotoHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(opened.rgb.scanLine(y));
        for (int x = 0; x < PhotoWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            row[x] = qRgb(std::clamp(x * 200 / PhotoWidth + 30 + noise, 0, 255),
                          std::clamp(y * 180 / PhotoHeight + 40 + noise, 0, 255),
                          std::clamp((x + y) * 120 / (PhotoWidth + PhotoHeight) + 60 - noise, 0, 255));
        }
    }
    opened.format = "jpeg";
    return opened;
}

template <typename F> double nanoseconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}


}  // namespace

int main(int argc, char** argv)
{
    const int motions = bench::motionsArgument(argc, argv, 2000);
    QApplication app(argc, argv);
    platform::deliverEveryMouseMove();

    bench::DragWindow whole(
        std::make_unique<editor::Form1>(photo(), QStringLiteral("photo-24mp.jpg")));
    bench::DragWindow fit(
        std::make_unique<editor::Form1>(photo(), QStringLiteral("photo-24mp.jpg")));
    for (bench::DragWindow* w : {&whole, &fit}) {
        w->form->resize(WindowSize);
        replay::showAndSettle(*w->form);
    }
    whole.form->setZoom(document::Zoom{});
    whole.player.processUntilIdle();
    fit.form->zoomToFit();
    fit.player.processUntilIdle();
    // The pyramid as the window builds it when its view first goes below 100 %.
    platform::ViewPyramid pyramid;
    const double build = nanoseconds(
        [&] { pyramid.rebuild(fit.form->document().image(), fit.form->document().alpha()); });
    // The same on one thread, and on one thread with the plain scalar kernel, for comparison.
    const auto buildOnOneThread = [&] {
        platform::ViewPyramid alone;
        return nanoseconds(
            [&] { alone.rebuild(fit.form->document().image(), fit.form->document().alpha(), 1); });
    };
    const double buildOne = buildOnOneThread();
    const platform::QuadMeanKernel kernel = platform::activeQuadMeanKernel();
    platform::useQuadMeanKernel(platform::QuadMeanKernel::Scalar);
    const double buildScalar = buildOnOneThread();
    platform::useQuadMeanKernel(kernel);
    const document::Zoom fitZoom = fit.form->document().zoom();

    // One drag, the motions in turn; both canvases take the same canvas positions.
    const QSize canvas = fit.form->Picture1->canvasArea().size().boundedTo(
        whole.form->Picture1->canvasArea().size());
    const std::vector<double> steps = bench::dragInTurn({&whole, &fit}, 30, motions, canvas);
    const double stepWhole = steps[0], stepFit = steps[1];

    std::printf("24-megapixel photo, window %d x %d, QT_QPA_PLATFORM=%s\n", WindowSize.width(),
                WindowSize.height(), qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("the pyramid built afresh (as on the first view below 100 %%): %.1f ms (on one "
                "thread %.1f ms, %.2fx; on one thread with the scalar kernel %.1f ms, %.2fx)\n",
                build / 1e6, buildOne / 1e6, build / buildOne, buildScalar / 1e6, build / buildScalar);
    std::printf("stroke step (size 30, median of %d motions): 100 %% %.1f us, fit (%s) %.1f us, "
                "fit / 100 %% %.3fx (target at most 1.15x)\n",
                motions, stepWhole / 1000, document::zoomText(fitZoom).c_str(), stepFit / 1000,
                stepFit / stepWhole);
    // Of the step at fit, the pyramid's upkeep alone: the rectangle a size-30 step changes,
    // along the same drag, in picture pixels, in the levels the fit draws from, its pixels read
    // first as the soften step leaves them, in the cache.
    std::vector<double> upkeep;
    std::uint32_t read = 0;
    const document::PictureDocument& d = fit.form->document();
    for (int n = 1; n <= motions; ++n) {
        const QPoint at = bench::dragPoint(n, canvas);
        const QPoint centre(int(document::pictureCoordinate(at.x(), d.viewOffset().x(), d.zoom())),
                            int(document::pictureCoordinate(at.y(), d.viewOffset().y(), d.zoom())));
        const QRect changed(centre - QPoint(16, 16), QSize(33, 33));
        const QRect inside = changed & d.image().rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                read += reinterpret_cast<const std::uint32_t*>(d.image().constScanLine(y))[x];
        upkeep.push_back(nanoseconds([&] {
            pyramid.update(d.image(), d.alpha(), changed, platform::ViewPyramid::levelDrawnAt(fitZoom));
        }));
    }
    // Kept, so that the reads are made.
    const volatile std::uint32_t readKept = read;
    (void)readKept;
    std::printf("  of which the pyramid kept up to date for the step's 33 x 33 pixels: %.1f us\n",
                bench::median(upkeep) / 1000);

    // Zoom changes against repaints at 100 %, on canvases of the same size: the levels whose
    // picture is larger than the canvas.
    platform::PictureBox* box = whole.form->Picture1;
    const QSize view = box->canvasArea().size();
    std::printf("zoom change with the whole canvas (%d x %d) repainted, against its repaint at "
                "100 %%:\n",
                view.width(), view.height());
    std::printf("%8s %14s %14s %10s\n", "to", "100 % us", "change us", "ratio");
    constexpr int Rounds = 15;
    double worst = 0, firstWorst = 0;
    for (const document::Zoom level : document::ZoomLadder) {
        if (!level.minifies() || document::zoomedLength(PhotoWidth, level) < view.width() ||
            document::zoomedLength(PhotoHeight, level) < view.height())
            continue;
        std::vector<double> repaint, change, render, zoomAlone;
        for (int r = 0; r < Rounds; ++r) {
            whole.form->setZoom(document::Zoom{});
            whole.player.processUntilIdle();
            repaint.push_back(nanoseconds([&] {
                box->update();
                box->repaint();
            }));
            double zoomTook = 0;
            change.push_back(nanoseconds([&] {
                zoomTook = nanoseconds([&] { whole.form->setZoom(level); });
                box->repaint();
            }));
            zoomAlone.push_back(zoomTook);
            render.push_back(nanoseconds([&] {
                box->update();
                box->repaint();
            }));
            whole.player.processUntilIdle();
            if (box->canvasArea().size() != view) {
                std::fprintf(stderr, "bench_zoom_view: the canvas changed size at %s\n",
                             document::zoomText(level).c_str());
                return 1;
            }
        }
        const double ratio = bench::median(change) / bench::median(repaint);
        worst = std::max(worst, ratio);
        firstWorst = std::max(firstWorst, change.front() / bench::median(repaint));
        std::printf("%8s %14.1f %14.1f %9.3fx   (a repaint at that zoom %.1f us, the change "
                    "before the paint %.1f us)\n",
                    document::zoomText(level).c_str(), bench::median(repaint) / 1000,
                    bench::median(change) / 1000, ratio, bench::median(render) / 1000,
                    bench::median(zoomAlone) / 1000);
        std::printf("%8s %14s %14.1f %9.3fx   (the first change to it, nothing of it kept)\n", "",
                    "", change.front() / 1000, change.front() / bench::median(repaint));
    }
    // The average alone over the whole canvas at 1/3, by each kernel the machine has, with the
    // rows split over the cores as a repaint splits them.
    whole.form->setZoom(document::Zoom{1, 3});
    whole.player.processUntilIdle();
    const platform::detail::AverageKernel widest = platform::detail::activeAverageKernel();
    double plain = 0;
    std::printf("the average at 1/3 over the canvas (%d helper threads):", platform::rowBandHelpers());
    for (const platform::detail::AverageKernel k : platform::detail::availableAverageKernels()) {
        platform::detail::useAverageKernel(k);
        std::vector<double> took;
        QImage reuse;
        for (int r = 0; r < Rounds; ++r)
            took.push_back(nanoseconds([&] {
                reuse = platform::renderZoomedView(whole.form->document(), box->pyramid(),
                                                   QRect(QPoint(0, 0), view), 1, Qt::black,
                                                   std::move(reuse));
            }));
        const double t = bench::median(took);
        plain = plain == 0 ? t : plain;
        const char* name = k == platform::detail::AverageKernel::Scalar ? "plain"
                           : k == platform::detail::AverageKernel::Sse2 ? "SSE2"
                                                                        : "AVX2";
        std::printf("  %s %.1f us (%.2fx the plain)", name, t / 1000, plain / t);
    }
    std::printf("\n");
    platform::detail::useAverageKernel(widest);
    std::printf("worst zoom change / repaint at 100 %%: %.3fx (target at most 1.5x); "
                "worst first change: %.3fx\n",
                worst, firstWorst);
    return 0;
}
