// The replayer's picture reading: a PNG read part by part with libpng must put on the canvas
// exactly what QImageReader's whole picture puts there, for every colour type, bit depth and
// interlacing; and the replayer reading a 16384 × 16384 PNG stays within modest memory.

#include "platform/picture_box.h"
#include "tests/support/widget_test_support.h"
#include "tools/picture_reader.h"

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using test_support::sameImage;

// What a PNG file holds beyond its samples.
struct PngKind {
    const char* name;
    int colourType;  // PNG_COLOR_TYPE_...
    int depth;       // bits a sample
    bool interlaced = false;
    bool transparentColour = false;  // a tRNS chunk (a colour, or alpha for palette entries)
    int paletteSize = 0;             // 0: 2^depth entries (palette pictures only)
    bool gamma = false;              // a gAMA chunk of 1/1.8
};

int channels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Writes a PNG of `kind` whose row y (in the file's own sample layout) is row(y). A
// transparent colour is the first pixel's, so that it occurs. Returns false if libpng fails.
bool writePng(const QString& path, int width, int height, const PngKind& kind,
              const std::function<const std::uint8_t*(int)>& row, int compression = 6)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, compression);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_check_for_invalid_index(png, 0);  // short palettes are written on purpose
    png_set_IHDR(png, info, width, height, kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::mt19937 rng(kind.depth * 7 + kind.colourType);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        palette.resize(kind.paletteSize ? kind.paletteSize : 1 << kind.depth);
        for (png_color& c : palette)
            c = {png_byte(rng()), png_byte(rng()), png_byte(rng())};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (kind.transparentColour) {
            alphas.resize((palette.size() + 1) / 2);
            for (png_byte& a : alphas)
                a = png_byte(rng());
            alphas.front() = 0;
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        }
    } else if (kind.transparentColour) {
        const std::uint8_t* first = row(0);
        const auto sample = [&](int i) {
            if (kind.depth == 16)
                return png_uint_16(first[2 * i] << 8 | first[2 * i + 1]);
            if (kind.depth == 8)
                return png_uint_16(first[i]);
            return png_uint_16(first[0] >> (8 - kind.depth));  // grey only
        };
        png_color_16 colour{};
        if (kind.colourType == PNG_COLOR_TYPE_GRAY)
            colour.gray = sample(0);
        else
            colour = {0, sample(0), sample(1), sample(2), 0};
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (kind.gamma)
        png_set_gAMA(png, info, 1 / 1.8);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// What the canvas shows of `picture`: the box's own drawing of it over its background.
QImage onCanvas(const QImage& picture, QSize canvas, QColor background)
{
    platform::PictureBox box;
    box.resize(canvas);
    box.setBackColor(background);
    box.setPicture(picture);
    return box.image();
}

// Every colour type at every bit depth it allows, with and without a transparent colour,
// plain and interlaced; palettes shorter than their indices reach; a gamma the readers must
// both leave alone.
std::vector<PngKind> pngKinds()
{
    std::vector<PngKind> kinds;
    const struct {
        const char* name;
        int colourType;
        std::vector<int> depths;
        bool canBeTransparent;
    } types[] = {
        {"Grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
        {"Palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
        {"Rgb", PNG_COLOR_TYPE_RGB, {8, 16}, true},
        {"GreyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {"Rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
    };
    static std::vector<std::string> names;  // PngKind holds the pointers
    names.reserve(200);
    for (const auto& t : types)
        for (const int depth : t.depths)
            for (const bool transparent : {false, true})
                for (const bool interlaced : {false, true}) {
                    if (transparent && !t.canBeTransparent)
                        continue;
                    names.push_back(std::string(t.name) + std::to_string(depth) +
                                    (transparent ? "Transparent" : "") +
                                    (interlaced ? "Interlaced" : ""));
                    kinds.push_back({names.back().c_str(), t.colourType, depth, interlaced,
                                     transparent});
                }
    kinds.push_back({"Palette8ShortPalette", PNG_COLOR_TYPE_PALETTE, 8, false, true, 10});
    kinds.push_back({"Palette4ShortPalette", PNG_COLOR_TYPE_PALETTE, 4, true, false, 3});
    kinds.push_back({"Rgb8Gamma", PNG_COLOR_TYPE_RGB, 8, false, false, 0, true});
    kinds.push_back({"Rgba16Gamma", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, 0, true});
    return kinds;
}

class PngPart : public ::testing::TestWithParam<PngKind> {};

TEST_P(PngPart, ShowsOnTheCanvasAsQtsWholePictureDoes)
{
    const PngKind& kind = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    constexpr int Width = 37;
    constexpr int Height = 23;
    const int rowBytes = (Width * channels(kind.colourType) * kind.depth + 7) / 8;
    std::vector<std::uint8_t> samples(std::size_t(rowBytes) * Height);
    std::mt19937 rng(11);
    for (std::uint8_t& s : samples)
        s = std::uint8_t(rng());
    ASSERT_TRUE(writePng(path, Width, Height, kind,
                         [&](int y) { return samples.data() + std::size_t(y) * rowBytes; }));

    QString reference = path;
    if (kind.colourType == PNG_COLOR_TYPE_RGB && kind.depth == 16 && kind.transparentColour) {
        // Qt 6.4 reads this kind as if it had four samples a pixel, leaving the rows' ends
        // unset; the same pixels written with an alpha channel are what it should show.
        reference = dir.filePath(QStringLiteral("reference.png"));
        std::vector<std::uint8_t> withAlpha;
        for (std::size_t at = 0; at < samples.size(); at += 6) {
            const bool clear = std::equal(samples.begin() + at, samples.begin() + at + 6,
                                          samples.begin());
            withAlpha.insert(withAlpha.end(), samples.begin() + at, samples.begin() + at + 6);
            withAlpha.insert(withAlpha.end(), 2, clear ? 0 : 0xFF);
        }
        ASSERT_TRUE(writePng(reference, Width, Height, {"", PNG_COLOR_TYPE_RGB_ALPHA, 16},
                             [&](int y) { return withAlpha.data() + std::size_t(y) * Width * 8; }));
    }
    const QImage whole = QImageReader(reference).read();
    ASSERT_FALSE(whole.isNull());
    // Narrower than the picture and taller, so that the part is cut in one direction only.
    for (const QSize needed : {QSize(20, 40), QSize(Width, 9), QSize(60, 60)}) {
        SCOPED_TRACE("part " + std::to_string(needed.width()) + " x " +
                     std::to_string(needed.height()));
        QImage part;
        const std::optional<QString> error = replay::readPicture(path, needed, part);
        ASSERT_FALSE(error) << error->toStdString();
        EXPECT_EQ(part.size(), needed.boundedTo(whole.size()));
        for (const QColor background : {QColor(200, 120, 40), QColor(Qt::white)})
            EXPECT_TRUE(sameImage(onCanvas(whole, needed, background),
                                  onCanvas(part, needed, background)))
                << "over " << test_support::colourName(background.rgb());
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, PngPart, ::testing::ValuesIn(pngKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// Peak resident memory of the replayer showing `picture`, in bytes; -1 if it did not exit 0.
long replayPeakBytes(const QString& picture, const QString& canvas)
{
    const QByteArray program = QByteArrayLiteral(LUMBRISCA_REPLAY_EXECUTABLE);
    const QByteArray picturePath = QFile::encodeName(picture);
    const QByteArray canvasPath = QFile::encodeName(canvas);
    const char* argv[] = {program.constData(), "--picture", picturePath.constData(),
                          "--canvas", canvasPath.constData(), "/dev/null", nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss * 1024L;
}

// Decoding a 16384 × 16384 PNG whole took 1 GiB (4 bytes a pixel); only the rows the canvas
// shows are to be kept, interlaced or not.
TEST(PictureMemory, LargePngStaysModest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int Side = 16384;
    constexpr long Modest = 300L << 20;
    const std::vector<std::uint8_t> row(std::size_t(Side) * 3, 0x5A);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const QString path = dir.filePath(QStringLiteral("large.png"));
        const PngKind kind{"Large", PNG_COLOR_TYPE_RGB, 8, interlaced};
        ASSERT_TRUE(writePng(path, Side, Side, kind, [&](int) { return row.data(); }, 1));
        const long peak = replayPeakBytes(path, dir.filePath(QStringLiteral("canvas.png")));
        ASSERT_GT(peak, 0) << "the replayer failed";
        EXPECT_LT(peak, Modest) << "peak " << (peak >> 20) << " MiB";
        const QImage canvas(dir.filePath(QStringLiteral("canvas.png")));
        ASSERT_FALSE(canvas.isNull());
        EXPECT_EQ(canvas.pixel(canvas.width() - 1, canvas.height() - 1), qRgb(0x5A, 0x5A, 0x5A))
            << "the canvas does not show the picture";
    }
}

}  // namespace
