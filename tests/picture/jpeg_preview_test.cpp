// The quick view of a large JPEG: the scale chosen for the view, the EXIF orientation applied
// as the full read applies it (the orientation set by exiftool, as a camera's tool would), and
// nothing for what is not a JPEG it can show.

#include "picture/jpeg_preview.h"
#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QColorSpace>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Four quadrants of their own colour, so that a view turned or mirrored the wrong way is far
// from the picture.
QImage quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool right = x >= size.width() / 2, low = y >= size.height() / 2;
            image.setPixel(x, y, qRgb(right ? 230 : 20, low ? 210 : 30, right == low ? 40 : 200));
        }
    return image;
}

QByteArray jpeg(const QImage& image) { return picturetest::encode(image, "jpeg", 90); }

double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The scale is the smallest eighth (1 to 4) at which the picture fitted into the view still
// has a pixel for every view pixel; a view that needs more than half gets none.
TEST(JpegPreview, TakesTheSmallestScaleThatCoversTheViewAtFit)
{
    const QByteArray bytes = jpeg(quadrants(QSize(1600, 1200)));
    struct Case {
        QSize view;
        QSize expected;  // invalid: no preview
    } const cases[] = {
        {{200, 150}, {200, 150}},   // 1/8 covers exactly
        {{200, 400}, {200, 150}},   // the width decides the fit
        {{201, 151}, {400, 300}},   // a pixel more on each side needs 1/4
        {{500, 500}, {600, 450}},   // 3/8
        {{800, 600}, {800, 600}},   // 1/2
        {{801, 601}, {}},           // more than half: wait for the whole picture
        {{4000, 4000}, {}},         // shown at 100 %: nothing to gain
        {{0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.width() << " x " << c.view.height());
        const std::optional<picture::JpegPreview> preview = picture::jpegPreview(bytes, c.view);
        ASSERT_EQ(preview.has_value(), c.expected.isValid());
        if (!preview)
            continue;
        EXPECT_EQ(preview->image.size(), c.expected);
        EXPECT_EQ(preview->image.format(), QImage::Format_RGB32);
        EXPECT_EQ(preview->pictureSize, QSize(1600, 1200));
    }
}

// Each EXIF orientation turns the view as it turns the picture read whole.
TEST(JpegPreview, IsTurnedUprightAsTheWholePictureIs)
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray plain = jpeg(quadrants(QSize(1600, 800)));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(plain);
        }
        QProcess tool;
        tool.start(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                              QStringLiteral("-n"),
                              QStringLiteral("-Orientation=%1").arg(orientation), path});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

        picture::OpenedPicture whole;
        ASSERT_FALSE(picture::readPicture(path, whole).has_value());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<picture::JpegPreview> preview =
            picture::jpegPreview(file.readAll(), QSize(100, 100));
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->pictureSize, whole.rgb.size());
        ASSERT_EQ(preview->image.size(), whole.rgb.size() / 8);
        const QImage reference = whole.rgb.scaled(preview->image.size(), Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(reference, preview->image), 12);
    }
}

// What is not a JPEG libjpeg can show, whole or cut short in its header, gives nothing; a
// JPEG cut short after its header still gives a view (the whole read judges the file).
TEST(JpegPreview, GivesNothingForWhatItCannotShow)
{
    const QByteArray bytes = jpeg(quadrants(QSize(1600, 1200)));
    const QByteArray png = picturetest::encode(quadrants(QSize(1600, 1200)), "png");
    ASSERT_FALSE(png.isEmpty());
    EXPECT_FALSE(picture::jpegPreview(QByteArray(), QSize(200, 150)).has_value());
    EXPECT_FALSE(picture::jpegPreview(png, QSize(200, 150)).has_value());
    EXPECT_FALSE(picture::jpegPreview(bytes.left(100), QSize(200, 150)).has_value());
    QByteArray noise = bytes.left(2);
    noise.append(QByteArray(4000, '\x5a'));
    EXPECT_FALSE(picture::jpegPreview(noise, QSize(200, 150)).has_value());
    EXPECT_TRUE(picture::jpegPreview(bytes.left(bytes.size() / 2), QSize(200, 150)).has_value());
}

// The quick view carries the colour profile the file embeds, the one the whole read gives, so
// that it is shown in the same colours; a file without one gives none.
TEST(JpegPreview, CarriesTheFilesColourProfile)
{
    QImage tagged = quadrants(QSize(1600, 1200));
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray bytes = jpeg(tagged);
    const std::optional<picture::JpegPreview> preview = picture::jpegPreview(bytes, QSize(200, 150));
    ASSERT_TRUE(preview.has_value());
    const QByteArray expected = picture::colourProfile(picture::readMetadata(bytes, "jpeg"));
    ASSERT_FALSE(expected.isEmpty()) << "the writer embedded no profile, proving nothing";
    EXPECT_EQ(preview->profile, expected);

    const std::optional<picture::JpegPreview> plain =
        picture::jpegPreview(jpeg(quadrants(QSize(1600, 1200))), QSize(200, 150));
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->profile.isEmpty());
}

}  // namespace
