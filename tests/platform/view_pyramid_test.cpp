// The view pyramid against its definition worked out plainly here (every level, every kernel
// the machine runs, on one thread and on several), the kernels against the scalar one on
// random rows, the kernels' rounding of halves, levels that keep the picture's mean, the levels
// a zoom draws from, and the levels left owed by an update caught up.

#include "document/picture_document.h"
#include "platform/quad_means.h"
#include "platform/view_pyramid.h"
#include "platform/view_renderer.h"
#include "tests/support/widget_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::QuadMeanKernel;
using platform::ViewPyramid;

const char* kernelName(QuadMeanKernel k)
{
    switch (k) {
    case QuadMeanKernel::Scalar:
        return "scalar";
    case QuadMeanKernel::Sse2:
        return "SSE2";
    case QuadMeanKernel::Avx2:
        return "AVX2";
    }
    return "?";
}

// Puts back the kernel the process chose when a test that switches kernels ends.
class KernelRestorer {
public:
    KernelRestorer() : m_kernel(platform::activeQuadMeanKernel()) {}
    ~KernelRestorer() { platform::useQuadMeanKernel(m_kernel); }
    KernelRestorer(const KernelRestorer&) = delete;
    KernelRestorer& operator=(const KernelRestorer&) = delete;

private:
    QuadMeanKernel m_kernel;
};

// Random colours, with random bytes in the top byte that an RGB32 picture must not show.
QImage randomPicture(QSize size, std::uint32_t seed)
{
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = static_cast<std::uint32_t>(random());
    }
    return image;
}

// Random alphas, with runs of 0 and 255 as a cut-out has.
QImage randomAlpha(QSize size, std::uint32_t seed)
{
    QImage alpha(size, QImage::Format_Alpha8);
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const std::uint32_t r = random();
            alpha.scanLine(y)[x] = static_cast<uchar>((r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : r >> 24);
        }
    return alpha;
}

// Writes `colour` over the part of `rect` inside `image`, its top byte and all.
void fillRect(QImage& image, const QRect& rect, QRgb colour)
{
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + inside.left(), inside.width(), colour);
}

// The pyramid as defined, the slow plain way: a level's pixel is the mean of the pixels below
// it that exist, each weighted by the picture pixels it covers, rounded half to even; the
// picture's colours premultiplied by their alpha, round(c * a / 255), first.
std::vector<std::vector<std::uint32_t>> definedLevels(const QImage& rgb, const QImage& alpha)
{
    const int width = rgb.width(), height = rgb.height();
    std::vector<std::vector<std::uint32_t>> levels;
    std::vector<std::uint32_t> below(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = rgb.pixel(x, y);
            const std::uint32_t a = alpha.isNull() ? 255 : alpha.constScanLine(y)[x];
            std::uint32_t v = a << 24;
            for (int c = 0; c < 24; c += 8)
                v |= ((2 * ((p >> c) & 0xff) * a + 255) / 510) << c;
            below[static_cast<std::size_t>(y) * width + x] = v;
        }
    int belowWidth = width, belowHeight = height;
    for (int k = 1; k <= ViewPyramid::MaxLevels && (belowWidth > 1 || belowHeight > 1); ++k) {
        const int side = 1 << (k - 1);
        const int w = (belowWidth + 1) / 2, h = (belowHeight + 1) / 2;
        std::vector<std::uint32_t> level(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint64_t sum[4] = {}, total = 0;
                for (int by = 2 * y; by < std::min(2 * y + 2, belowHeight); ++by)
                    for (int bx = 2 * x; bx < std::min(2 * x + 2, belowWidth); ++bx) {
                        const std::uint64_t covered =
                            std::uint64_t(std::min(side, width - bx * side)) *
                            std::uint64_t(std::min(side, height - by * side));
                        const std::uint32_t p = below[static_cast<std::size_t>(by) * belowWidth + bx];
                        for (int c = 0; c < 4; ++c)
                            sum[c] += ((p >> (8 * c)) & 0xff) * covered;
                        total += covered;
                    }
                std::uint32_t v = 0;
                for (int c = 0; c < 4; ++c) {
                    const std::uint64_t whole = sum[c] / total, twiceLeft = 2 * (sum[c] % total);
                    const bool up = twiceLeft > total || (twiceLeft == total && whole % 2 == 1);
                    v |= static_cast<std::uint32_t>(whole + (up ? 1 : 0)) << (8 * c);
                }
                level[static_cast<std::size_t>(y) * w + x] = v;
            }
        levels.push_back(level);
        below = std::move(level);
        belowWidth = w;
        belowHeight = h;
    }
    return levels;
}

// Empty when level `k` holds `expected`, else the first differing pixel with both values.
std::string levelMismatch(const ViewPyramid& pyramid, int k, const std::vector<std::uint32_t>& expected)
{
    const QImage& level = pyramid.level(k);
    if (std::size_t(level.width()) * std::size_t(level.height()) != expected.size())
        return "level " + std::to_string(k) + " has the wrong size";
    for (int y = 0; y < level.height(); ++y)
        for (int x = 0; x < level.width(); ++x) {
            const std::uint32_t got = reinterpret_cast<const std::uint32_t*>(level.constScanLine(y))[x];
            const std::uint32_t want = expected[std::size_t(y) * std::size_t(level.width()) + std::size_t(x)];
            if (got != want) {
                std::ostringstream s;
                s << "level " << k << " at " << x << ", " << y << ": 0x" << std::hex << got
                  << " where 0x" << want << " is defined";
                return s.str();
            }
        }
    return {};
}

struct SizeCase {
    const char* name;
    QSize size;
};

// Lines, odd sides that leave a part pixel at every level's far edge, sides just either side
// of the kernels' runs, and one large enough for a rebuild split between threads.
const SizeCase SizeCases[] = {
    {"OnePixel", {1, 1}},        {"OneColumn", {1, 37}},      {"OneRow", {53, 1}},
    {"TwoByTwo", {2, 2}},        {"ThreeByThree", {3, 3}},    {"ThreeWide", {3, 17}},
    {"FiveByNine", {5, 9}},      {"SeventeenByFive", {17, 5}}, {"ThirtyThreeWide", {33, 40}},
    {"Odd", {67, 45}},           {"Square", {64, 64}},        {"SixtyFiveWide", {65, 31}},
    {"TallOdd", {129, 257}},     {"Large", {1031, 1029}},
};

class PyramidDefinition : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PyramidDefinition, EveryLevelIsTheDefinedMeanOnEveryKernelAndThreadCount)
{
    const QSize size = GetParam().size;
    KernelRestorer restore;
    for (const bool withAlpha : {false, true}) {
        const QImage rgb = randomPicture(size, 11 + std::uint32_t(size.width()));
        const QImage alpha = withAlpha ? randomAlpha(size, 5 + std::uint32_t(size.height())) : QImage();
        const auto defined = definedLevels(rgb, alpha);
        for (const QuadMeanKernel kernel : platform::availableQuadMeanKernels()) {
            platform::useQuadMeanKernel(kernel);
            for (const int threads : {0, 1, 3}) {
                SCOPED_TRACE(std::string(withAlpha ? "with alpha, " : "opaque, ") +
                             kernelName(kernel) + ", " +
                             (threads == 0 ? std::string("default threads")
                                           : std::to_string(threads) + " threads"));
                ViewPyramid pyramid;
                if (threads == 0)
                    pyramid.rebuild(rgb, alpha);
                else
                    pyramid.rebuild(rgb, alpha, threads);
                ASSERT_EQ(pyramid.levelCount(), int(defined.size()));
                EXPECT_EQ(pyramid.levelsUpToDate(), pyramid.levelCount());
                for (int k = 1; k <= pyramid.levelCount(); ++k)
                    ASSERT_EQ(levelMismatch(pyramid, k, defined[std::size_t(k - 1)]), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PyramidDefinition, ::testing::ValuesIn(SizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each vector kernel against the scalar one on random blocks of every width up to a few
// passes, from every alignment, one row and several, in both forms.
TEST(QuadMeanKernels, MatchTheScalarKernelOnRandomBlocks)
{
    KernelRestorer restore;
    std::mt19937 random(77);
    constexpr int Longest = 70, Slack = 8, Rows = 3;
    constexpr std::ptrdiff_t Stride = 2 * Longest + Slack;
    std::vector<std::uint32_t> below(std::size_t(Stride) * 2 * Rows);
    std::vector<std::uint8_t> alpha(below.size());
    for (int round = 0; round < 10; ++round) {
        for (std::size_t i = 0; i < below.size(); ++i) {
            below[i] = static_cast<std::uint32_t>(random());
            alpha[i] = static_cast<std::uint8_t>(random() & 1 ? 255 : random());
        }
        for (int count = 0; count <= Longest; ++count)
            for (int from = 0; from < Slack; ++from)
                for (const int rows : {1, Rows}) {
                    const auto f = std::size_t(from);
                    // Form 0 and 1: meanOfQuads as it is and opaque; 2: premultiplied. The
                    // column past the block is left alone.
                    const auto run = [&](int form) {
                        const std::ptrdiff_t outStride = count + 1;
                        std::vector<std::uint32_t> out(std::size_t(outStride) * Rows, 0xdeadbeef);
                        if (form < 2)
                            platform::meanOfQuads(&below[f], Stride, out.data(), outStride, count,
                                                  rows, form == 1);
                        else
                            platform::meanOfQuadsPremultiplied(&below[f], Stride, &alpha[f], Stride,
                                                               out.data(), outStride, count, rows);
                        return out;
                    };
                    platform::useQuadMeanKernel(QuadMeanKernel::Scalar);
                    const std::vector<std::uint32_t> want[3] = {run(0), run(1), run(2)};
                    for (const QuadMeanKernel kernel : platform::availableQuadMeanKernels()) {
                        platform::useQuadMeanKernel(kernel);
                        for (int form = 0; form < 3; ++form)
                            ASSERT_EQ(run(form), want[form])
                                << kernelName(kernel) << ", form " << form << ", " << count
                                << " from " << from << ", " << rows << " rows";
                    }
                }
    }
}

// Every colour value with every alpha, four equal pixels a quad: the mean is the
// premultiplied pixel itself, round(c * a / 255) on every kernel.
TEST(QuadMeanKernels, PremultiplyEveryColourByEveryAlpha)
{
    KernelRestorer restore;
    constexpr int Count = 256 * 256;
    std::vector<std::uint32_t> row(2 * Count);
    std::vector<std::uint8_t> alpha(2 * Count);
    for (int i = 0; i < Count; ++i) {
        const auto c = static_cast<std::uint32_t>(i & 0xff), a = static_cast<std::uint32_t>(i >> 8);
        row[2 * std::size_t(i)] = row[2 * std::size_t(i) + 1] = 0x5a000000u | (c << 16) | ((255 - c) << 8) | c;
        alpha[2 * std::size_t(i)] = alpha[2 * std::size_t(i) + 1] = static_cast<std::uint8_t>(a);
    }
    for (const QuadMeanKernel kernel : platform::availableQuadMeanKernels()) {
        platform::useQuadMeanKernel(kernel);
        std::vector<std::uint32_t> out(Count);
        // A stride of 0: the row is both rows of each quad.
        platform::meanOfQuadsPremultiplied(row.data(), 0, alpha.data(), 0, out.data(), Count, Count, 1);
        for (int i = 0; i < Count; ++i) {
            const auto c = static_cast<std::uint32_t>(i & 0xff), a = static_cast<std::uint32_t>(i >> 8);
            const auto times = [a](std::uint32_t v) { return (2 * v * a + 255) / 510; };
            const std::uint32_t want = (a << 24) | (times(c) << 16) | (times(255 - c) << 8) | times(c);
            ASSERT_EQ(out[std::size_t(i)], want) << kernelName(kernel) << ": " << c << " at alpha " << a;
        }
    }
}

struct RoundingCase {
    std::uint32_t values[4];  // the quad's four values of a channel
    std::uint32_t mean;
};

// Each remainder of the sum by 4, above an even and an odd quotient: a half goes to the even
// neighbour, so that halves round down as often as up and the cascaded levels keep no bias.
const RoundingCase RoundingCases[] = {
    {{0, 0, 0, 0}, 0},         {{0, 0, 0, 1}, 0},         {{0, 0, 1, 1}, 0},
    {{0, 1, 1, 1}, 1},         {{1, 1, 1, 1}, 1},         {{1, 1, 1, 2}, 1},
    {{1, 1, 2, 2}, 2},         {{1, 2, 2, 2}, 2},         {{100, 101, 100, 101}, 100},
    {{99, 100, 99, 100}, 100}, {{101, 102, 101, 102}, 102}, {{254, 254, 255, 255}, 254},
    {{254, 255, 255, 255}, 255}, {{255, 255, 255, 255}, 255},
};

// Every case in every lane position of every kernel's passes and tails, in both forms (the
// premultiplied one at an alpha of 255, which leaves colours as they are).
TEST(QuadMeanKernels, RoundTheMeanHalfToEven)
{
    KernelRestorer restore;
    constexpr int Cases = int(std::size(RoundingCases));
    // Three rounds through the table, shifted by one case each, so that each case meets
    // several lanes and the tails.
    constexpr int Count = 3 * Cases + 1;
    std::vector<std::uint32_t> rows(4 * std::size_t(Count));
    std::vector<std::uint8_t> alpha(rows.size(), 255);
    const auto caseAt = [](int i) { return RoundingCases[(i + i / Cases) % Cases]; };
    for (int i = 0; i < Count; ++i) {
        const RoundingCase& c = caseAt(i);
        for (int j = 0; j < 4; ++j)
            rows[std::size_t((j / 2) * 2 * Count + 2 * i + j % 2)] = c.values[j] * 0x01010101u;
    }
    for (const QuadMeanKernel kernel : platform::availableQuadMeanKernels()) {
        platform::useQuadMeanKernel(kernel);
        std::vector<std::uint32_t> plain(Count), premultiplied(Count);
        platform::meanOfQuads(rows.data(), 2 * Count, plain.data(), Count, Count, 1, false);
        platform::meanOfQuadsPremultiplied(rows.data(), 2 * Count, alpha.data(), 2 * Count,
                                           premultiplied.data(), Count, Count, 1);
        for (int i = 0; i < Count; ++i) {
            const RoundingCase& c = caseAt(i);
            std::ostringstream name;
            name << kernelName(kernel) << ", quad " << i << ": " << c.values[0] << ", "
                 << c.values[1] << ", " << c.values[2] << ", " << c.values[3];
            EXPECT_EQ(plain[std::size_t(i)], c.mean * 0x01010101u) << name.str();
            EXPECT_EQ(premultiplied[std::size_t(i)], 0xff000000u | c.mean * 0x010101u) << name.str();
        }
    }
}

// The mean of each channel over level k, and over the picture (k = 0) premultiplied as the
// levels are, for a picture whose sides are whole multiples of every level's pixel.
std::array<double, 4> channelMeans(const ViewPyramid& pyramid, int k, const QImage& rgb, const QImage& alpha)
{
    const QImage& image = k == 0 ? rgb : pyramid.level(k);
    std::array<double, 4> sum{};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t p = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
            if (k == 0)
                p = alpha.isNull() ? p | 0xff000000u : platform::premultipliedPixel(p, alpha.constScanLine(y)[x]);
            for (int c = 0; c < 4; ++c)
                sum[std::size_t(c)] += (p >> (8 * c)) & 0xff;
        }
    for (double& s : sum)
        s /= double(image.width()) * image.height();
    return sum;
}

// A tile whose mean is 100 everywhere though no quad of it is: rows of 100, 101 twice, then
// of 99, 100 twice. A quad's half rounded up at every level showed it as 101 from 1/4 on.
TEST(PyramidRounding, AnEvenTileShowsItsMeanAtEveryLevel)
{
    KernelRestorer restore;
    const QSize size(128, 96);
    QImage rgb(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int v = (y % 4 < 2 ? 100 : 99) + x % 2;
            rgb.setPixel(x, y, qRgb(v, v, v));
        }
    QImage opaqueAlpha(size, QImage::Format_Alpha8);
    opaqueAlpha.fill(255);
    for (const bool withAlpha : {false, true})
        for (const QuadMeanKernel kernel : platform::availableQuadMeanKernels()) {
            SCOPED_TRACE(std::string(withAlpha ? "with alpha, " : "opaque, ") + kernelName(kernel));
            platform::useQuadMeanKernel(kernel);
            ViewPyramid pyramid;
            pyramid.rebuild(rgb, withAlpha ? opaqueAlpha : QImage());
            ASSERT_EQ(pyramid.levelCount(), ViewPyramid::MaxLevels);
            for (int k = 1; k <= pyramid.levelCount(); ++k) {
                const QImage& level = pyramid.level(k);
                for (int y = 0; y < level.height(); ++y)
                    for (int x = 0; x < level.width(); ++x)
                        ASSERT_EQ(test_support::colourName(level.pixel(x, y)), "#646464")
                            << "level " << k << " at " << x << ", " << y;
            }
        }
}

// On noise, opaque and with a cut-out's alpha, every level's mean stays as near the picture's
// as the first level's: the rounding adds no bias that grows level by level (halves rounded up
// gave +0.125 a level, +0.625 at 1/32).
TEST(PyramidRounding, TheMeanOfNoiseStaysAtEveryLevel)
{
    KernelRestorer restore;
    constexpr double Bound = 1.0 / 32;
    for (const bool withAlpha : {false, true}) {
        const QImage rgb = randomPicture(QSize(1024, 768), 21);
        const QImage alpha = withAlpha ? randomAlpha(rgb.size(), 22) : QImage();
        for (const QuadMeanKernel kernel : platform::availableQuadMeanKernels()) {
            SCOPED_TRACE(std::string(withAlpha ? "with alpha, " : "opaque, ") + kernelName(kernel));
            platform::useQuadMeanKernel(kernel);
            ViewPyramid pyramid;
            pyramid.rebuild(rgb, alpha);
            ASSERT_EQ(pyramid.levelCount(), ViewPyramid::MaxLevels);
            const std::array<double, 4> picture = channelMeans(pyramid, 0, rgb, alpha);
            for (int k = 1; k <= pyramid.levelCount(); ++k) {
                const std::array<double, 4> level = channelMeans(pyramid, k, rgb, alpha);
                for (std::size_t c = 0; c < 4; ++c)
                    EXPECT_NEAR(level[c], picture[c], Bound) << "level " << k << ", channel " << c;
            }
        }
    }
}

struct DrawnCase {
    document::Zoom zoom;
    int level;
};

// The view at each zoom below 100 %, after writes that only the levels it draws from follow,
// shows what it shows from a pyramid built afresh: it reads no level above levelDrawnAt, at a
// screen scale of 1 or 2.
TEST(ViewPyramidLevels, TheViewReadsNoLevelAboveTheOneDrawnAt)
{
    const DrawnCase cases[] = {
        {{1, 32}, 5}, {{1, 24}, 4}, {{1, 16}, 4}, {{1, 12}, 3}, {{1, 8}, 3}, {{1, 6}, 2},
        {{1, 4}, 2},  {{1, 3}, 1},  {{1, 2}, 1},  {{2, 3}, 0},  {{1, 1}, 0}, {{3, 2}, 0},
    };
    for (const DrawnCase& c : cases) {
        const std::string name = document::zoomText(c.zoom);
        EXPECT_EQ(ViewPyramid::levelDrawnAt(c.zoom), c.level) << name;
        if (!c.zoom.minifies())
            continue;
        for (const bool withAlpha : {false, true}) {
            SCOPED_TRACE(name + (withAlpha ? ", with alpha" : ", opaque"));
            picture::OpenedPicture opened;
            opened.rgb = test_support::noisePicture(QSize(700, 500), 3);
            if (withAlpha)
                opened.alpha = randomAlpha(opened.rgb.size(), 8);
            opened.format = "png";
            document::PictureDocument d =
                document::PictureDocument::opened(std::move(opened), QStringLiteral("p.png"));
            const QSize view(60, 50);
            d.setZoom(c.zoom, QPoint(0, 0), view);
            ViewPyramid kept;
            kept.rebuild(d.image(), d.alpha());
            // Every level changes where the picture does: its top-left quarter goes white.
            const QRect changed(0, 0, 350, 250);
            fillRect(d.image(), changed, 0xffffffffu);
            kept.update(d.image(), d.alpha(), changed, ViewPyramid::levelDrawnAt(c.zoom));
            EXPECT_GE(kept.levelsUpToDate(), c.level);
            ViewPyramid fresh;
            fresh.rebuild(d.image(), d.alpha());
            for (const int scale : {1, 2}) {
                const QRect rect(QPoint(0, 0), view * scale);
                EXPECT_TRUE(test_support::sameImage(
                    platform::renderZoomedView(d, fresh, rect, scale, Qt::black),
                    platform::renderZoomedView(d, kept, rect, scale, Qt::black)))
                    << "at a scale of " << scale;
            }
        }
    }
}

// Writes with a zoom's levels kept up to date and the others owed, as the canvas does while
// the zoom changes: the levels kept match a pyramid built afresh, and once caught up all do.
TEST(ViewPyramidLevels, LevelsOwedAreCaughtUpToThePyramidBuiltAfresh)
{
    for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
        QImage rgb = randomPicture(QSize(301, 203), 3);
        const QImage alpha = withAlpha ? randomAlpha(rgb.size(), 4) : QImage();
        ViewPyramid kept;
        kept.rebuild(rgb, alpha);
        std::mt19937 random(withAlpha ? 9 : 4);
        for (int i = 0; i < 60; ++i) {
            const QRect r(int(random() % 320) - 10, int(random() % 220) - 10,
                          1 + int(random() % 40), 1 + int(random() % 40));
            fillRect(rgb, r, static_cast<QRgb>(random()));
            int through = int(random() % (ViewPyramid::MaxLevels + 2));
            kept.update(rgb, alpha, r, through);
            if (random() % 5 == 0) {
                // The zoom changes.
                through = int(random() % (ViewPyramid::MaxLevels + 2));
                kept.catchUp(rgb, alpha, through);
            }
            ASSERT_GE(kept.levelsUpToDate(), std::min(through, kept.levelCount()));
            const auto defined = definedLevels(rgb, alpha);
            for (int k = 1; k <= kept.levelsUpToDate(); ++k)
                ASSERT_EQ(levelMismatch(kept, k, defined[std::size_t(k - 1)]), "")
                    << "after write " << i << " kept through " << through;
        }
        kept.catchUp(rgb, alpha);
        ASSERT_EQ(kept.levelsUpToDate(), kept.levelCount());
        const auto defined = definedLevels(rgb, alpha);
        for (int k = 1; k <= kept.levelCount(); ++k)
            EXPECT_EQ(levelMismatch(kept, k, defined[std::size_t(k - 1)]), "");
    }
}

}  // namespace
