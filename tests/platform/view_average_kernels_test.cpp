// The area average's vector kernels give the plain kernel's pixels to the bit, and a view large
// enough to be split in bands over the cores is the views of its parts painted alone: random
// pictures, opaque and with alpha, of odd sizes, at every level of the ladder below 100 % and at
// a screen scale of 2, from odd offsets and to the picture's far edges.

#include "document/picture_document.h"
#include "document/zoom.h"
#include "platform/view_average_kernels.h"
#include "platform/view_pyramid.h"
#include "platform/view_renderer.h"
#include "tests/support/widget_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using document::Zoom;
using platform::detail::AverageKernel;
using test_support::sameImage;

constexpr QColor Back(10, 200, 30);

const char* nameOf(AverageKernel k)
{
    return k == AverageKernel::Scalar ? "scalar" : k == AverageKernel::Sse2 ? "SSE2" : "AVX2";
}

// Puts the widest kernel back however a test ends.
struct KernelChoice {
    AverageKernel before = platform::detail::activeAverageKernel();
    ~KernelChoice() { platform::detail::useAverageKernel(before); }
};

document::PictureDocument randomDocument(QSize size, bool withAlpha, std::uint32_t seed)
{
    std::mt19937 random(seed);
    picture::OpenedPicture opened;
    opened.rgb = QImage(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(opened.rgb.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = 0xff000000u | (random() & 0xffffffu);
    }
    if (withAlpha) {
        opened.alpha = QImage(size, QImage::Format_Alpha8);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                // Whole runs of transparent and opaque pixels besides every value between.
                opened.alpha.scanLine(y)[x] = static_cast<uchar>((x / 7) % 3 == 0 ? 0 : (x / 7) % 3 == 1 ? 255 : random() & 0xff);
    }
    opened.format = "png";
    return document::PictureDocument::opened(std::move(opened), QStringLiteral("picture.png"));
}

struct PictureCase {
    const char* name;
    QSize size;
    bool alpha;
};

const PictureCase Pictures[] = {
    {"OpaqueOdd", {1237, 893}, false},
    {"AlphaOdd", {1001, 777}, true},
    {"OpaqueNarrow", {333, 2901}, false},
};

class AverageKernels : public ::testing::TestWithParam<PictureCase> {};

TEST_P(AverageKernels, VectorKernelsAndBandsGiveThePlainKernelsPixels)
{
    const PictureCase& c = GetParam();
    KernelChoice restore;
    document::PictureDocument d = randomDocument(c.size, c.alpha, 17);
    platform::ViewPyramid pyramid;
    pyramid.rebuild(d.image(), d.alpha());
    std::mt19937 random(3);
    for (const Zoom zoom : document::ZoomLadder) {
        if (!zoom.minifies())
            continue;
        for (const int scale : {1, 2}) {
            // A view that reaches past the far edges, from an odd offset where the picture
            // allows one.
            const QSize view(700, 520);
            d.setZoom(zoom, QPoint(int(random() % 97), int(random() % 89)), view);
            const std::string where = document::zoomText(zoom) + " at scale " + std::to_string(scale) +
                                      ", offset " + std::to_string(d.viewOffset().x()) + ", " +
                                      std::to_string(d.viewOffset().y());
            const QRect rect(QPoint(0, 0), view * scale);
            platform::detail::useAverageKernel(AverageKernel::Scalar);
            const QImage plain = platform::renderZoomedView(d, pyramid, rect, scale, Back);
            for (const AverageKernel k : platform::detail::availableAverageKernels()) {
                platform::detail::useAverageKernel(k);
                const QImage shown = platform::renderZoomedView(d, pyramid, rect, scale, Back);
                EXPECT_TRUE(sameImage(plain, shown)) << nameOf(k) << " at " << where;
                // Parts too small to be split, each painted alone: the whole split in bands
                // shows each of them.
                for (const QRect part : {QRect(0, 0, 61, 37), QRect(333, 250, 45, 71),
                                         QRect(rect.width() - 50, rect.height() - 40, 50, 40)}) {
                    EXPECT_TRUE(sameImage(shown.copy(part),
                                          platform::renderZoomedView(d, pyramid, part, scale, Back)))
                        << nameOf(k) << " at " << where << ", part at " << part.x() << ", " << part.y();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, AverageKernels, ::testing::ValuesIn(Pictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AverageKernelChoice, RefusesAKernelThisMachineLacks)
{
    KernelChoice restore;
    const auto available = platform::detail::availableAverageKernels();
    ASSERT_EQ(available.front(), AverageKernel::Scalar);
    for (const AverageKernel k : {AverageKernel::Scalar, AverageKernel::Sse2, AverageKernel::Avx2}) {
        const bool has = std::find(available.begin(), available.end(), k) != available.end();
        if (has)
            EXPECT_NO_THROW(platform::detail::useAverageKernel(k));
        else
            EXPECT_THROW(platform::detail::useAverageKernel(k), std::invalid_argument);
    }
}

}  // namespace
