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
// Then, to show where the difference goes, the cost a pixel of converting the photo: by lcms2's
// own transform, by the tables the view takes from it, and of a pixel the view only compares
// because it did not change; beside the plain step's cost a pixel of the rectangle it repaints,
// a tenth of which is all the conversion may add.

#include "bench/drag_path.h"
#include "bench/window_drag.h"
#include "document/zoom.h"
#include "editor/form1.h"
#include "picture/picture_file.h"
#include "platform/colour_transform.h"
#include "platform/do_events.h"
#include "script/session_script.h"
#include "tools/event_player.h"

#include <QApplication>
#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>

#include <lcms2.h>

#include <algorithm>
#include <chrono>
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

// The median over `rounds` runs of `work`, in nanoseconds a pixel of `pixels`.
template <typename Work>
double nanosecondsAPixel(int rounds, std::size_t pixels, Work work)
{
    std::vector<double> times;
    for (int n = 0; n < rounds; ++n) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        times.push_back(took.count() / double(pixels));
    }
    return bench::median(times);
}

// The photo's conversion from Adobe RGB to sRGB (the offscreen screen's) a pixel, each way.
void printConversionCosts(const QImage& pixels, const QByteArray& adobe)
{
    const std::size_t count = std::size_t(pixels.width()) * std::size_t(pixels.height());
    const auto* in = reinterpret_cast<const std::uint32_t*>(pixels.constBits());
    const auto stride = static_cast<std::size_t>(pixels.bytesPerLine());
    std::vector<std::uint32_t> out(count);
    std::vector<std::uint32_t> kept(in, in + count);

    const cmsHPROFILE from =
        cmsOpenProfileFromMem(adobe.constData(), static_cast<cmsUInt32Number>(adobe.size()));
    const cmsHPROFILE to = cmsCreate_sRGBProfile();
    const cmsHTRANSFORM lcms = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8,
                                                  INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    const double byLcms = nanosecondsAPixel(15, count, [&] {
        cmsDoTransformLineStride(lcms, in, out.data(), static_cast<cmsUInt32Number>(pixels.width()),
                                 static_cast<cmsUInt32Number>(pixels.height()),
                                 static_cast<cmsUInt32Number>(stride),
                                 static_cast<cmsUInt32Number>(stride), 0, 0);
    });
    cmsDeleteTransform(lcms);
    cmsCloseProfile(from);
    cmsCloseProfile(to);

    const platform::ColourTransform transform(adobe, {});
    const double byTables = nanosecondsAPixel(15, count, [&] {
        transform.convert(in, stride, out.data(), stride, pixels.width(), pixels.height());
    });
    const double comparedOnly = nanosecondsAPixel(
        15, count, [&] {
            transform.convertChanged(in, stride, kept.data(), stride, out.data(), stride,
                                     pixels.width(), pixels.height());
        });
    std::printf("Conversion a pixel of the photo (Adobe RGB to sRGB): lcms2's transform %.2f ns, "
                "the view's tables %.2f ns (%s), an unchanged pixel compared only %.2f ns.\n",
                byLcms, byTables, transform.usesTables() ? "in use" : "NOT in use: lcms2",
                comparedOnly);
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
        // The step's rectangle: the disk's bounding square and the blocks at its edge.
        const double rectangle = double(size + 2) * double(size + 2);
        std::printf("%4d %12.1f %14.1f %15.3fx   plain step %.2f ns a pixel of its %.0f, so "
                    "%.2f ns a pixel for the conversion at 1.10x\n",
                    size, plainStep / 1000.0, profiledStep / 1000.0, profiledStep / plainStep,
                    plainStep / rectangle, rectangle, 0.1 * plainStep / rectangle);
        std::fflush(stdout);
    }
    std::printf("Target: converted/plain at most 1.10x.\n");
    printConversionCosts(pixels, picture::colourProfile(profiled.form->document().metadata()));
    return 0;
}
