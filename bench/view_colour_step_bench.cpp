// Cost of a whole stroke step at 100 % on a photo whose file carries a colour profile (Adobe
// RGB), shown converted to the screen's, against the same step on the same photo without a
// profile, shown as it is, measured in the same run. Both windows run on Qt's offscreen
// platform (unless QT_QPA_PLATFORM says otherwise) with canvases of the same size, and are
// driven through the replayer's machinery: each step is one left-button motion of a long drag,
// followed by event processing until idle (the handler, the soften step, the repaint of the
// changed rectangle with its conversion). The two windows take their motions in turn, along the
// same path, so that a change in the machine's load falls on both alike.
//
// Usage: bench_view_colour_step [MOTIONS]   (default 4000 per window and size)
// Prints the median per step of each and the ratio profiled / plain; the target is 1.10 or less.

#include "bench/drag_path.h"
#include "bench/window_drag.h"
#include "document/zoom.h"
#include "editor/form1.h"
#include "picture/picture_file.h"
#include "platform/do_events.h"
#include "script/session_script.h"
#include "tools/event_player.h"

#include <QApplication>
#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int Sizes[] = {20, 50};  // R = 10 and R = 25
constexpr QSize PhotoSize{1200, 900};

// A photo with detail in every pixel, so that every step changes pixels wherever it lands.
QImage photo()
{
    QImage image(PhotoSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto h = static_cast<std::uint32_t>(x) * 2654435761u ^
                           static_cast<std::uint32_t>(y) * 40503u;
            row[x] = 0xFF000000u | (h & 0x00FFFFFFu);
        }
    }
    return image;
}

std::unique_ptr<editor::Form1> opened(const QString& path)
{
    picture::OpenedPicture picture;
    if (const std::optional<QString> error = picture::readPicture(path, picture)) {
        std::fprintf(stderr, "bench_view_colour_step: %s\n", qUtf8Printable(*error));
        std::exit(1);
    }
    return std::make_unique<editor::Form1>(std::move(picture), path);
}

}  // namespace

int main(int argc, char** argv)
{
    const int motions = bench::motionsArgument(argc, argv, 4000);
    QApplication app(argc, argv);
    platform::deliverEveryMouseMove();

    QTemporaryDir dir;
    const QImage pixels = photo();
    QImage tagged = pixels;
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString plainPath = QDir(dir.path()).filePath("plain.png");
    const QString profiledPath = QDir(dir.path()).filePath("adobe-rgb.png");
    if (!dir.isValid() || !pixels.save(plainPath) || !tagged.save(profiledPath)) {
        std::fprintf(stderr, "bench_view_colour_step: cannot write the photos\n");
        return 1;
    }
    bench::DragWindow plain(opened(plainPath));
    bench::DragWindow profiled(opened(profiledPath));
    if (picture::colourProfile(profiled.form->document().metadata()).isEmpty()) {
        std::fprintf(stderr, "bench_view_colour_step: the photo's profile was not read\n");
        return 1;
    }
    for (bench::DragWindow* w : {&plain, &profiled}) {
        replay::showAndSettle(*w->form);
        w->form->resize(800, 600);
        replay::showAndSettle(*w->form);
        // The photo is larger than the canvas, so it opened at fit.
        w->form->setZoom(document::Zoom{});
        w->player.processUntilIdle();
        if (!w->form->document().zoom().isOne()) {
            std::fprintf(stderr, "bench_view_colour_step: the view is not at 100 %%\n");
            return 1;
        }
    }
    const QSize canvas = plain.form->Picture1->canvasArea().size();
    if (profiled.form->Picture1->canvasArea().size() != canvas) {
        std::fprintf(stderr, "bench_view_colour_step: the canvases differ in size\n");
        return 1;
    }

    std::printf("Median cost of one whole stroke step at 100 %% over a drag of %d motions on "
                "each (same run, QT_QPA_PLATFORM=%s, canvas %d x %d):\n",
                motions, qgetenv("QT_QPA_PLATFORM").constData(), canvas.width(),
                canvas.height());
    std::printf("%4s %12s %14s %16s\n", "size", "plain us", "converted us", "converted/plain");
    for (int size : Sizes) {
        const std::vector<double> steps =
            bench::dragInTurn({&plain, &profiled}, size, motions, canvas);
        const double plainStep = steps[0], profiledStep = steps[1];
        std::printf("%4d %12.1f %14.1f %15.3fx\n", size, plainStep / 1000.0,
                    profiledStep / 1000.0, profiledStep / plainStep);
        std::fflush(stdout);
    }
    std::printf("Target: converted/plain at most 1.10x.\n");
    return 0;
}
