// Saving a 24-megapixel JPEG over itself after 20 brush strokes, and with none, from its own
// coefficients (picture::writePicture with the file's bytes, the tiles the strokes changed and
// the index of its scan, made beforehand as the program makes it after opening, so that the
// untouched MCUs' bits are copied), against QImageWriter encoding the whole picture at quality
// 95, in one run. Prints the time the index took, the medians and the ratios; the aims are at
// most 0.5 after the strokes and 0.1 with none.
// Usage: bench_jpeg_patch_save [RUNS]   (files go to a temporary folder under TMPDIR)

#include "bench/big_photo.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "document/changed_tiles.h"
#include "picture/picture_file.h"
#include "platform/image_context.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = bench::runsArgument(argc, argv);
    const bench::PhotoFolder dir;
    const picture::OpenedPicture read = bench::openedPhoto(dir.photo);

    // 20 strokes of the default brush, each a drag of 40 steps across 600 pixels, spread over
    // the photo as a retouch would be.
    QImage edited = read.rgb.copy();
    document::ChangedTiles tiles(edited.size());
    const brush::StrokeParameters p =
        brush::strokeParameters(brush::DefaultSize, brush::DefaultStrength);
    for (int stroke = 0; stroke < 20; ++stroke) {
        const float x0 = 200.0f + static_cast<float>((stroke * 1231) % 5000);
        const float y0 = 200.0f + static_cast<float>((stroke * 677) % 3400);
        for (int step = 0; step <= 40; ++step) {
            const float t = static_cast<float>(step) / 40.0f;
            const brush::PixelRect changed = Module1::SoftenStroke(
                platform::hdcOf(edited), x0 + 600.0f * t, y0 + 200.0f * t, p.radius, p.passes,
                p.weight);
            tiles.add(QRect(changed.left, changed.top, changed.width, changed.height));
        }
    }
    const auto indexStart = std::chrono::steady_clock::now();
    const auto index = std::make_shared<const picture::JpegScanIndexJob>(read.fileBytes);
    if (!index->index()) {
        std::fprintf(stderr, "the photo's scan gets no index: %s\n", qPrintable(index->why()));
        return 1;
    }
    const double indexTime = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - indexStart)
                                 .count();
    const picture::JpegOriginal strokes{read.fileBytes, tiles.rects(), index};
    const picture::JpegOriginal untouched{read.fileBytes, {}, index};

    const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
    const QString saved = dir.filePath(QStringLiteral("saved.jpg"));
    const auto save = [&](const QImage& picture, const picture::JpegOriginal& original) {
        if (const auto error = picture::writePicture(saved, picture, read.alpha, "jpeg",
                                                     read.metadata, &original)) {
            std::fprintf(stderr, "%s\n", qPrintable(*error));
            std::exit(1);
        }
    };
    const auto qtWriter = [&] {
        QImageWriter writer(plain, "jpeg");
        writer.setQuality(95);
        if (!writer.write(edited))
            std::exit(1);
    };
    const auto [alone, afterStrokes] =
        bench::alternateMedians(runs, qtWriter, [&] { save(edited, strokes); });
    const auto [alone2, noStroke] =
        bench::alternateMedians(runs, qtWriter, [&] { save(read.rgb, untouched); });
    const double writer = std::min(alone, alone2);
    std::printf("save a %d x %d JPEG over itself from its coefficients, median of %d:\n",
                bench::PhotoWidth, bench::PhotoHeight, runs);
    std::printf("  index of the scan (once, after opening, on a thread of its own) %8.1f ms\n",
                indexTime);
    std::printf("  QImageWriter, whole picture   %8.1f ms\n", writer);
    std::printf("  after 20 strokes              %8.1f ms  (%zu changed tile runs)\n", afterStrokes,
                strokes.changed.size());
    std::printf("  with no stroke                %8.1f ms\n", noStroke);
    std::printf("  ratio after 20 strokes        %8.3f  (aim: at most 0.5)\n", afterStrokes / writer);
    std::printf("  ratio with no stroke          %8.3f  (aim: at most 0.1)\n", noStroke / writer);
    return 0;
}
