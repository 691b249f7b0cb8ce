// Saving a 24-megapixel photo as JPEG at quality 95 with the metadata it was opened with
// (picture::writePicture: encoding, the metadata copy through libexiv2, the atomic write)
// against QImageWriter writing the same pixels to a file alone, in one run. Prints both
// medians and their ratio; the aim is at most 1.3.
// Usage: bench_picture_save [RUNS]   (files go to a temporary folder under TMPDIR)

#include "bench/big_photo.h"
#include "picture/picture_file.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QStorageInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = bench::runsArgument(argc, argv);
    const bench::PhotoFolder dir;
    const picture::OpenedPicture read = bench::openedPhoto(dir.photo);
    const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
    const QString saved = dir.filePath(QStringLiteral("saved.jpg"));

    const auto [alone, whole] = bench::alternateMedians(
        runs,
        [&] {
            QImageWriter writer(plain, "jpeg");
            writer.setQuality(95);
            if (!writer.write(read.rgb))
                std::exit(1);
        },
        [&] {
            if (const auto error = picture::writePicture(saved, read.rgb, read.alpha, "jpeg",
                                                         read.metadata)) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                std::exit(1);
            }
        });
    std::printf("save %d x %d JPEG at quality 95 (%lld bytes) to %s, median of %d:\n",
                bench::PhotoWidth, bench::PhotoHeight,
                static_cast<long long>(QFileInfo(saved).size()),
                QStorageInfo(dir.path()).fileSystemType().constData(), runs);
    std::printf("  QImageWriter alone  %8.1f ms\n", alone);
    std::printf("  writePicture        %8.1f ms\n", whole);
    std::printf("  ratio               %8.3f  (aim: at most 1.3)\n", whole / alone);
    return 0;
}
