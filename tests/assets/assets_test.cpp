#include "assets/assets.h"
#include "editor/form1_layout.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace {

// Pixmaps need a QGuiApplication; one for the whole run, and the resources registered once.
class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
        assets::initResources();
    }
    void TearDown() override { m_app.reset(); }

private:
    char m_name[16] = "assets_tests";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QGuiApplication> m_app;
};

[[maybe_unused]] testing::Environment* const guiEnvironment =
    testing::AddGlobalTestEnvironment(new GuiEnvironment);

QByteArray readResource(const char* path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Little-endian fields of the GIF and ICO headers; -1 past the end, so that a short file fails
// the comparisons instead of reading out of bounds.
long le16(const QByteArray& bytes, int at)
{
    if (at + 2 > bytes.size())
        return -1;
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

long le32(const QByteArray& bytes, int at)
{
    if (at + 4 > bytes.size())
        return -1;
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// The part of the sample picture the canvas can show: its drawing area.
constexpr int CanvasWidth = editor::layout::CanvasArea.width();
constexpr int CanvasHeight = editor::layout::CanvasArea.height();

TEST(AssetsSample, DecodesFromTheResourceToItsSize)
{
    const QImage image(assets::SamplePicturePath);
    ASSERT_FALSE(image.isNull()) << assets::SamplePicturePath << " does not decode";
    EXPECT_EQ(image.width(), 555);
    EXPECT_EQ(image.height(), 480);
    EXPECT_FALSE(image.hasAlphaChannel()) << "the canvas has no use for transparency";
}

TEST(AssetsSample, IsGif87aWithA256ColourGlobalPalette)
{
    const QByteArray bytes = readResource(assets::SamplePicturePath);
    ASSERT_TRUE(bytes.startsWith("GIF87a")) << "header: " << bytes.left(6).toStdString();
    EXPECT_EQ(le16(bytes, 6), 555) << "logical screen width";
    EXPECT_EQ(le16(bytes, 8), 480) << "logical screen height";
    ASSERT_GT(bytes.size(), 10);
    const auto flags = static_cast<std::uint8_t>(bytes[10]);
    EXPECT_TRUE(flags & 0x80) << "no global colour table";
    EXPECT_EQ(flags & 0x07, 7) << "global colour table of " << (2 << (flags & 0x07))
                               << " entries instead of 256";
    EXPECT_GE(bytes.size(), 13 + 256 * 3) << "file ends inside the colour table";
}

// The sample exists to show the soften brush at work: a smooth or flat picture would hide it.
// Measured on the canvas's part of the picture: the share of neighbour pairs across a hard
// edge, the mean step between neighbours (texture) and the number of colours in use. The
// picture as made gives about 0.088 and 18.5; blurred by a Gaussian of sigma 0.7 it gives
// 0.006 and 7.8.
TEST(AssetsSample, CanvasPartHasTextureAndHardEdges)
{
    const QImage image = QImage(assets::SamplePicturePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(image.width(), CanvasWidth);
    ASSERT_GE(image.height(), CanvasHeight);
    auto luma = [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
    };
    long pairs = 0, hardEdges = 0, stepSum = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < CanvasHeight; ++y) {
        for (int x = 0; x < CanvasWidth; ++x) {
            colours.insert(image.pixel(x, y));
            for (const auto& [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}}) {
                if (nx >= CanvasWidth || ny >= CanvasHeight)
                    continue;
                const int step = std::abs(luma(x, y) - luma(nx, ny));
                ++pairs;
                stepSum += step;
                hardEdges += step > 64;
            }
        }
    }
    const double hardShare = static_cast<double>(hardEdges) / pairs;
    const double meanStep = static_cast<double>(stepSum) / pairs;
    EXPECT_GT(hardShare, 0.03) << "hard edges: " << hardShare;
    EXPECT_GT(meanStep, 12.0) << "mean neighbour step: " << meanStep;
    EXPECT_GT(colours.size(), 200u) << "colours in use";
}

struct IconFile {
    const char* name;
    const char* path;
    int type;  // in the ICO directory: 1 icon, 2 cursor
};

void PrintTo(const IconFile& file, std::ostream* out)
{
    *out << file.path;
}

class AssetsIconFile : public testing::TestWithParam<IconFile> {};

// Directory (6 bytes), one entry (16 bytes), then a BITMAPINFOHEADER with a doubled height
// (colour bitmap plus AND mask). An 8-bit image has 256 palette entries, which the entry
// writes as 0.
TEST_P(AssetsIconFile, HeaderIsOne32x32EightBitImage)
{
    const QByteArray bytes = readResource(GetParam().path);
    ASSERT_GE(bytes.size(), 22 + 40) << GetParam().path << " is missing or truncated";
    EXPECT_EQ(le16(bytes, 0), 0) << "reserved";
    EXPECT_EQ(le16(bytes, 2), GetParam().type) << "type";
    EXPECT_EQ(le16(bytes, 4), 1) << "image count";
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[6]), 32) << "entry width";
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[7]), 32) << "entry height";
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[8]), 0) << "entry colour count (0 means 256)";
    if (GetParam().type == 1) {
        EXPECT_EQ(le16(bytes, 10), 1) << "entry planes";
        EXPECT_EQ(le16(bytes, 12), 8) << "entry bit count";
    }
    const long size = le32(bytes, 14), offset = le32(bytes, 18);
    EXPECT_EQ(offset + size, bytes.size()) << "entry's image does not end the file";
    ASSERT_GE(offset, 22);
    ASSERT_LE(offset + 40, bytes.size());
    const int at = static_cast<int>(offset);
    EXPECT_EQ(le32(bytes, at), 40) << "BITMAPINFOHEADER size";
    EXPECT_EQ(le32(bytes, at + 4), 32) << "bitmap width";
    EXPECT_EQ(le32(bytes, at + 8), 64) << "bitmap height (colour and mask)";
    EXPECT_EQ(le16(bytes, at + 12), 1) << "planes";
    EXPECT_EQ(le16(bytes, at + 14), 8) << "biBitCount";
    EXPECT_EQ(le32(bytes, at + 16), 0) << "compression";
}

// A lost AND mask shows as opaque corners (the pictures have a transparent background); a
// picture reduced to 16 colours or fewer would have been written as 4-bit.
TEST_P(AssetsIconFile, DecodesTo32x32WithTransparentCornersAndOver16Colours)
{
    const QPixmap pixmap(GetParam().path);
    ASSERT_FALSE(pixmap.isNull()) << GetParam().path << " does not decode";
    ASSERT_EQ(pixmap.size(), QSize(32, 32));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0)
            << "corner " << corner.x() << "," << corner.y() << " is not transparent";
    std::set<QRgb> opaqueColours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                opaqueColours.insert(image.pixel(x, y));
    EXPECT_GT(opaqueColours.size(), 16u);
}

TEST_P(AssetsIconFile, OpensAsAnIcon)
{
    const QIcon icon(GetParam().path);
    EXPECT_EQ(icon.pixmap(32).size(), QSize(32, 32));
}

INSTANTIATE_TEST_SUITE_P(, AssetsIconFile,
                         testing::Values(IconFile{"Icon", assets::IconPath, 1},
                                         IconFile{"BrushCursor", assets::BrushCursorPath, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The constants are what QCursor gets; the file's hot spot is what other readers get. Both must
// name the same pixel, and that pixel must be part of the brush.
TEST(AssetsBrushCursor, HotSpotInFileEqualsTheConstantsAndLiesOnTheBrush)
{
    const QByteArray bytes = readResource(assets::BrushCursorPath);
    EXPECT_EQ(le16(bytes, 10), assets::BrushCursorHotX) << "hot spot x in the directory entry";
    EXPECT_EQ(le16(bytes, 12), assets::BrushCursorHotY) << "hot spot y in the directory entry";
    ASSERT_TRUE(assets::BrushCursorHotX >= 0 && assets::BrushCursorHotX < 32 &&
                assets::BrushCursorHotY >= 0 && assets::BrushCursorHotY < 32);
    const QImage image = QPixmap(assets::BrushCursorPath).toImage().convertToFormat(
        QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(image.pixel(assets::BrushCursorHotX, assets::BrushCursorHotY)), 255)
        << "the hot spot is on a transparent pixel";
}

}  // namespace

// The desktop's theme icons: drawn at each size (the same cubes), so each must be exactly its
// size, transparent in the corners, opaque in the middle, with edges softened by alpha.
class AssetsThemeIcon : public testing::TestWithParam<int> {};

TEST_P(AssetsThemeIcon, IsItsSizeWithTransparentCornersAndAnOpaqueMiddle)
{
    const int size = GetParam();
    const QString path = QString("%1/%2.png").arg(LUMBRISCA_THEME_ICON_DIR).arg(size);
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull()) << path.toStdString() << " does not decode";
    ASSERT_EQ(image.size(), QSize(size, size));
    const int last = size - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0)
            << "corner " << corner.x() << "," << corner.y() << " is not transparent";
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    bool partlyCovered = false;
    for (int y = 0; y < size && !partlyCovered; ++y)
        for (int x = 0; x < size && !partlyCovered; ++x)
            partlyCovered = qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    EXPECT_TRUE(partlyCovered) << "no antialiased edge";
}

INSTANTIATE_TEST_SUITE_P(, AssetsThemeIcon, testing::Values(16, 24, 32, 48, 64, 128, 256));
