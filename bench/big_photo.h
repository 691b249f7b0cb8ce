#pragma once
// The photo the picture file benchmarks open and save: 6000 × 4000 pixels (24 megapixels),
// smooth gradients with noise on top, as a camera's JPEG at quality 95 with EXIF (an artist,
// a comment, the orientation), XMP, IPTC and an ICC profile. Written once into a temporary
// folder (PhotoFolder) and opened as the program opens it (openedPhoto), with the command
// line's number of runs (runsArgument).

#include "picture/picture_file.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace bench {

constexpr int PhotoWidth = 6000;
constexpr int PhotoHeight = 4000;

inline QImage photoPixels()
{
    QImage image(PhotoWidth, PhotoHeight, QImage::Format_RGB32);
    std::uint32_t seed = 2026;
    for (int y = 0; y < PhotoHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < PhotoWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27) - 16;
            line[x] = qRgb(std::clamp(x * 200 / PhotoWidth + 30 + noise, 0, 255),
                           std::clamp(y * 180 / PhotoHeight + 40 + noise, 0, 255),
                           std::clamp((x + y) * 120 / (PhotoWidth + PhotoHeight) + 60 - noise, 0,
                                      255));
        }
    }
    return image;
}

// Writes the photo as `path`; exits with a line on failure.
inline void writePhoto(const QString& path)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(95);
        if (!writer.write(photoPixels())) {
            std::fprintf(stderr, "cannot make the photo: %s\n", qPrintable(writer.errorString()));
            std::exit(1);
        }
    }
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                           long(jpeg.size()));
    image->readMetadata();
    image->exifData()["Exif.Image.Artist"] = "Ada Halvoreng";
    image->exifData()["Exif.Image.Orientation"] = uint16_t(1);
    image->exifData()["Exif.Photo.UserComment"] = "charset=Ascii a fjord at dawn";
    image->xmpData()["Xmp.dc.title"] = "lang=x-default Fjord";
    image->iptcData()["Iptc.Application2.Caption"] = "Fjord, early";
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
    image->setIccProfile(profile);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    QByteArray tagged(int(io.size()), '\0');
    io.read(reinterpret_cast<Exiv2::byte*>(tagged.data()), long(tagged.size()));
    io.close();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tagged) != tagged.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The photo written as photo.jpg into a new temporary folder under TMPDIR, which is removed
// with it, for the benchmark's other files as well.
struct PhotoFolder {
    PhotoFolder() : photo(dir.filePath(QStringLiteral("photo.jpg"))) { writePhoto(photo); }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    const QString photo;
};

// The photo at `path` as the program opens it; exits with the reader's line on failure.
inline picture::OpenedPicture openedPhoto(const QString& path)
{
    picture::OpenedPicture read;
    if (const auto error = picture::readPicture(path, read)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        std::exit(1);
    }
    return read;
}

// The number of runs the command line asks for (its first argument, at least 1), or 7.
inline int runsArgument(int argc, char** argv)
{
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
}

// Median of `runs` timings in milliseconds, measured alternately with `other` so that a
// change in the machine's load falls on both.
template <typename A, typename B>
std::pair<double, double> alternateMedians(int runs, A&& first, B&& second)
{
    std::vector<double> a, b;
    auto time = [](auto&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (int i = 0; i < runs; ++i) {
        a.push_back(time(first));
        b.push_back(time(second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace bench
