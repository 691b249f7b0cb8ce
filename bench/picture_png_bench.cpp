// PNG at the side limit, in one run:
//  - the peak memory of opening a 16-bit RGBA PNG (picture::readPicture, in a child process,
//    measured by its maximum resident size); the aim is at most 1.6 GB for 16384 x 16384;
//  - saving a picture as PNG (picture::writePicture, deflating on all cores) against
//    QImageWriter writing the same pixels; prints both medians and their ratio, the aim is at
//    most 0.3.
// Usage: bench_picture_png [SIDE [RUNS]]   (SIDE 16384 and RUNS 1 by default; files go to a
// temporary folder under TMPDIR)

#include "bench/big_photo.h"
#include "picture/picture_file.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A 16-bit RGBA PNG of side × side, smooth with a half-transparent band, written row by row.
bool writeDeepPng(const QString& path, int side)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_uint_16> row(std::size_t(side) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 16, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_swap(png);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            png_uint_16* p = &row[std::size_t(x) * 4];
            p[0] = png_uint_16(x * 4);
            p[1] = png_uint_16(y * 4);
            p[2] = 0x8000;
            p[3] = (y / 256) % 2 ? 0x8000 : 0xffff;
        }
        png_write_row(png, reinterpret_cast<png_bytep>(row.data()));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The peak resident size, in MB, of a child process that opens `path`; -1 if it fails.
double peakOfOpening(const QString& path)
{
    const pid_t child = fork();
    if (child == 0) {
        picture::OpenedPicture read;
        _exit(picture::readPicture(path, read) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A photo-like picture: smooth gradients with a little noise.
QImage photoLike(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 29);
            line[x] = qRgb((x / 64 + noise) & 0xff, (y / 64 + noise) & 0xff, ((x + y) / 128) & 0xff);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int side = argc > 1 ? std::clamp(std::atoi(argv[1]), 16, picture::MaxPictureSide)
                              : picture::MaxPictureSide;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    QTemporaryDir dir;

    const QString deep = dir.filePath(QStringLiteral("deep.png"));
    if (!writeDeepPng(deep, side)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(deep));
        return 1;
    }
    const double peak = peakOfOpening(deep);
    if (peak < 0) {
        std::fprintf(stderr, "opening %s failed\n", qPrintable(deep));
        return 1;
    }
    const double pictureMb = double(side) * side * 5 / (1024.0 * 1024.0);
    std::printf("open %d x %d 16-bit RGBA PNG (%lld bytes):\n", side, side,
                static_cast<long long>(QFileInfo(deep).size()));
    std::printf("  peak resident       %8.1f MB  (the picture's planes: %.1f MB; aim: at most "
                "1600 MB at 16384)\n", peak, pictureMb);
    std::printf("  ratio to the planes %8.3f  (aim: at most 1.25)\n", peak / pictureMb);

    const QImage picture = photoLike(side);
    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    const QString saved = dir.filePath(QStringLiteral("saved.png"));
    const auto [qt, ours] = bench::alternateMedians(
        runs,
        [&] {
            if (!QImageWriter(plain, "png").write(picture))
                std::exit(1);
        },
        [&] {
            if (const auto error = picture::writePicture(saved, picture, QImage(), "png", {})) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                std::exit(1);
            }
        });
    std::printf("save %d x %d PNG on %u cores, median of %d:\n", side, side,
                std::thread::hardware_concurrency(), runs);
    std::printf("  QImageWriter        %8.1f ms  (%lld bytes)\n", qt,
                static_cast<long long>(QFileInfo(plain).size()));
    std::printf("  writePicture        %8.1f ms  (%lld bytes)\n", ours,
                static_cast<long long>(QFileInfo(saved).size()));
    std::printf("  ratio               %8.3f  (aim: at most 0.3)\n", ours / qt);
    return 0;
}
