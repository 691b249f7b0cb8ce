// Opening a 24-megapixel JPEG with its metadata (picture::readPicture: checks, the header's
// size, decoding, RGB32, EXIF/XMP/IPTC/ICC through libexiv2) against QImageReader decoding the
// same file alone, in one run. Prints both medians and their ratio; the aim is at most 1.3.
// Usage: bench_picture_open [RUNS]   (the photo goes to a temporary folder under TMPDIR)

#include "bench/big_photo.h"
#include "picture/picture_file.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    bench::writePhoto(path);

    // Qt's default allocation limit (128 MB) is too small for 6000 × 4000 in 32 bits.
    QImageReader::setAllocationLimit(256);
    const auto [alone, whole] = bench::alternateMedians(
        runs,
        [&] {
            QImageReader reader(path);
            const QImage image = reader.read();
            if (image.isNull())
                std::exit(1);
        },
        [&] {
            picture::OpenedPicture read;
            if (const auto error = picture::readPicture(path, read)) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                std::exit(1);
            }
        });
    std::printf("open %d x %d JPEG (%lld bytes), median of %d:\n", bench::PhotoWidth,
                bench::PhotoHeight, static_cast<long long>(QFileInfo(path).size()), runs);
    std::printf("  QImageReader alone  %8.1f ms\n", alone);
    std::printf("  readPicture         %8.1f ms\n", whole);
    std::printf("  ratio               %8.3f  (aim: at most 1.3)\n", whole / alone);
    return 0;
}
