// Opening a 24-megapixel JPEG with its metadata against QImageReader decoding the same file
// alone, in one run: picture::readPicture (checks, the header's size, decoding, RGB32,
// EXIF/XMP/IPTC/ICC through libexiv2), and the window's open until its canvas has painted the
// picture (reading, the new document and history, the layout, the paint). Prints the medians
// and their ratios; the aim is at most 1.3 for the window.
// Usage: bench_picture_open [RUNS]   (the photo goes to a temporary folder under TMPDIR)

#include "bench/big_photo.h"
#include "editor/form1.h"
#include "picture/picture_file.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = bench::runsArgument(argc, argv);
    const bench::PhotoFolder dir;
    const QString& path = dir.photo;

    // Qt's default allocation limit (128 MB) is too small for 6000 × 4000 in 32 bits.
    QImageReader::setAllocationLimit(256);
    const auto qtAlone = [&] {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            std::exit(1);
    };
    const auto [alone, whole] = bench::alternateMedians(
        runs, qtAlone,
        [&] {
            picture::OpenedPicture read;
            if (const auto error = picture::readPicture(path, read)) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                std::exit(1);
            }
        });

    // The window as a user has it, on the sample; each run opens the photo in place of what
    // it shows and paints the canvas before the clock stops.
    editor::Form1 form;
    form.show();
    QCoreApplication::processEvents();
    const auto [aloneAgain, shown] = bench::alternateMedians(
        runs, qtAlone,
        [&] {
            if (const auto error = form.openPicture(path)) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                std::exit(1);
            }
            form.Picture1->repaint();
        });

    std::printf("open %d x %d JPEG (%lld bytes), median of %d:\n", bench::PhotoWidth,
                bench::PhotoHeight, static_cast<long long>(QFileInfo(path).size()), runs);
    std::printf("  QImageReader alone          %8.1f ms\n", alone);
    std::printf("  readPicture                 %8.1f ms   ratio %.3f\n", whole, whole / alone);
    std::printf("  QImageReader alone          %8.1f ms\n", aloneAgain);
    std::printf("  the window, until painted   %8.1f ms   ratio %.3f  (aim: at most 1.3)\n",
                shown, shown / aloneAgain);
    return 0;
}
