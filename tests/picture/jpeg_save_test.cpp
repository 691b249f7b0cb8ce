// Saving over a JPEG from its own coefficients, as the user's other programs see the file: the
// orientation tag stays with the pixels stored as they were and a thumbnail that shows the
// edit, a grey JPEG stays grey with its profile (lcms's jpgicc takes it), a profile never
// goes with pixels of another colour model, and an XMP orientation is read and saved alike.

#include "jpeg_test_files.h"
#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <functional>
#include <memory>

namespace {

using picturetest::encode;
using picturetest::metadataOf;
using picturetest::withMetadata;
using picturetest::writeFile;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray jpegOf(const QImage& image, int quality) { return encode(image, "jpeg", quality); }

// A grey profile made by lcms: D50 white, gamma 2.2.
QByteArray greyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

class JpegSave : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Reads `path`, paints `rect` (upright coordinates) red, and saves it over itself from its
    // coefficients; returns the picture as painted.
    QImage strokeAndSave(const QString& path, const QRect& rect)
    {
        picture::OpenedPicture opened;
        const auto error = picture::readPicture(path, opened);
        EXPECT_FALSE(error) << qPrintable(*error);
        QImage edited = opened.rgb.copy();
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                edited.setPixel(x, y, qRgb(250, 10, 10));
        const picture::JpegOriginal original{opened.fileBytes, {rect}};
        QByteArray written;
        const auto failure = picture::writePicture(path, edited, opened.alpha, "jpeg",
                                                   opened.metadata, &original, &written);
        EXPECT_FALSE(failure) << qPrintable(*failure);
        EXPECT_EQ(written, bytesOf(path));
        return edited;
    }

    QTemporaryDir m_dir;
};

// The orientation tag stays 6, the pixels are stored sideways as they were (blocks away from
// the stroke bit for bit), and the thumbnail, sideways too, shows the stroke.
TEST_F(JpegSave, SidewaysPhotoKeepsItsTagAndStoredPixelsAndGetsANewThumbnail)
{
    const QImage stored = testjpeg::pattern(96, 64);
    const QImage oldThumbnail = stored.scaled(24, 16).convertToFormat(QImage::Format_RGB32);
    const QByteArray thumbnailBytes = jpegOf(oldThumbnail, 90);
    const QByteArray original = withMetadata(jpegOf(stored, 90), [&](Exiv2::Image& image) {
        image.exifData()["Exif.Image.Orientation"] = uint16_t(6);
        image.exifData()["Exif.Image.Artist"] = "Ada Halvoreng";
        Exiv2::ExifThumb(image.exifData())
            .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnailBytes.constData()),
                              long(thumbnailBytes.size()));
    });
    const QString path = file("sideways.jpg");
    writeFile(path, original);

    // Upright, the picture is 64 × 96; its top 20 rows are the stored picture's left 20 columns.
    const QImage edited = strokeAndSave(path, QRect(0, 0, 64, 20));
    EXPECT_EQ(edited.size(), QSize(64, 96));

    const auto after = metadataOf(path);
    EXPECT_EQ(after->exifData()["Exif.Image.Orientation"].toLong(), 6);
    EXPECT_EQ(after->exifData()["Exif.Image.Artist"].toString(), "Ada Halvoreng");
    const testjpeg::Coefficients before = testjpeg::read(original);
    const testjpeg::Coefficients now = testjpeg::read(bytesOf(path));
    ASSERT_TRUE(now.valid);
    EXPECT_EQ(now.width, 96);
    EXPECT_EQ(now.height, 64);
    // The stroke's stored columns 0 to 19 are in the first two MCUs of 16 pixels across.
    for (size_t c = 0; c < now.components.size(); ++c) {
        const testjpeg::Component& a = before.components[c];
        const testjpeg::Component& b = now.components[c];
        for (int by = 0; by < a.heightInBlocks; ++by)
            for (int bx = 2 * a.across; bx < a.widthInBlocks; ++bx)
                ASSERT_TRUE(std::equal(a.block(bx, by), a.block(bx, by) + 64, b.block(bx, by)))
                    << "component " << c << " block " << bx << ", " << by;
    }
    picture::OpenedPicture reread;
    ASSERT_FALSE(picture::readPicture(path, reread));
    EXPECT_EQ(reread.rgb.size(), QSize(64, 96));
    EXPECT_GT(qRed(reread.rgb.pixel(30, 5)), 200);

    Exiv2::ExifThumbC thumb(after->exifData());
    const Exiv2::DataBuf bytes = thumb.copy();
    const QImage thumbnail = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(bytes.pData_), bytes.size_), "JPEG");
    ASSERT_EQ(thumbnail.size(), QSize(24, 16)) << "the thumbnail is no longer stored sideways";
    // Stored sideways: the red is at its left, and the old thumbnail had none there.
    EXPECT_GT(qRed(thumbnail.pixel(1, 8)), 180);
    EXPECT_LT(qGreen(thumbnail.pixel(1, 8)), 80);
    EXPECT_FALSE(qRed(oldThumbnail.pixel(1, 8)) > 180 && qGreen(oldThumbnail.pixel(1, 8)) < 80);
    EXPECT_LT(qRed(thumbnail.pixel(20, 8)) - qGreen(thumbnail.pixel(20, 8)), 150);
}

// A grey JPEG comes back with one component and its grey profile, which lcms accepts.
TEST_F(JpegSave, GreyJpegStaysGreyWithItsProfile)
{
    testjpeg::Settings grey;
    grey.model = testjpeg::Model::Grey;
    const QByteArray profile = greyProfile();
    const QByteArray original =
        withMetadata(testjpeg::encode(testjpeg::pattern(64, 48), grey), [&](Exiv2::Image& image) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(profile.constData()),
                               long(profile.size()));
            image.setIccProfile(icc);
        });
    const QString path = file("grey.jpg");
    writeFile(path, original);
    strokeAndSave(path, QRect(10, 10, 8, 8));

    const testjpeg::Coefficients now = testjpeg::read(bytesOf(path));
    ASSERT_TRUE(now.valid);
    EXPECT_EQ(now.components.size(), 1u);
    const auto after = metadataOf(path);
    ASSERT_TRUE(after->iccProfileDefined());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(after->iccProfile()->pData_),
                         after->iccProfile()->size_),
              profile);

    const QString jpgicc = QStandardPaths::findExecutable(QStringLiteral("jpgicc"));
    if (jpgicc.isEmpty())
        GTEST_SKIP() << "lcms's jpgicc is not installed";
    QProcess judge;
    judge.start(jpgicc, {path, file("judged.jpg")});
    ASSERT_TRUE(judge.waitForFinished(60000));
    EXPECT_EQ(judge.exitCode(), 0) << judge.readAllStandardError().constData();
}

// A profile of grey or CMYK pixels is not written with the RGB pixels of a whole encoding
// (a grey JPEG saved as PNG, a CMYK JPEG saved over as RGB): readers would refuse the file or
// show it in wrong colours.
TEST_F(JpegSave, ProfileOfAnotherColourModelIsNotWrittenWithRgbPixels)
{
    QByteArray cmykProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
    cmykProfile.replace(16, 4, "CMYK");
    testjpeg::Settings grey;
    grey.model = testjpeg::Model::Grey;
    testjpeg::Settings cmyk;
    cmyk.model = testjpeg::Model::Cmyk;
    struct Case {
        const char* name;
        testjpeg::Settings settings;
        QByteArray profile;
        const char* saveAs;
        QByteArray format;
    } cases[] = {
        {"grey as PNG", grey, greyProfile(), "grey.png", "png"},
        {"CMYK as PNG", cmyk, cmykProfile, "cmyk.png", "png"},
        {"CMYK over itself", cmyk, cmykProfile, "cmyk.jpg", "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString original = file("original.jpg");
        writeFile(original, withMetadata(testjpeg::encode(testjpeg::pattern(40, 24), c.settings),
                                    [&](Exiv2::Image& image) {
                                        Exiv2::DataBuf icc(
                                            reinterpret_cast<const Exiv2::byte*>(c.profile.constData()),
                                            long(c.profile.size()));
                                        image.setIccProfile(icc);
                                    }));
        picture::OpenedPicture opened;
        ASSERT_FALSE(picture::readPicture(original, opened));
        const QString saved = file(c.saveAs);
        const picture::JpegOriginal base{opened.fileBytes, {QRect(0, 0, 4, 4)}};
        ASSERT_FALSE(picture::writePicture(saved, opened.rgb, opened.alpha, c.format,
                                           opened.metadata, &base));
        EXPECT_FALSE(metadataOf(saved)->iccProfileDefined());
    }
}

// The reader turns pixels by the EXIF orientation only; a file with an XMP orientation alone
// is shown as stored, so saving keeps that tag as it was, from the coefficients or encoded
// whole into another format.
TEST_F(JpegSave, XmpOrientationAloneIsNeitherAppliedNorReset)
{
    const QByteArray original =
        withMetadata(jpegOf(testjpeg::pattern(48, 32), 90), [](Exiv2::Image& image) {
            image.xmpData()["Xmp.tiff.Orientation"] = "6";
        });
    const QString path = file("xmp.jpg");
    writeFile(path, original);
    picture::OpenedPicture opened;
    ASSERT_FALSE(picture::readPicture(path, opened));
    EXPECT_EQ(opened.rgb.size(), QSize(48, 32));

    strokeAndSave(path, QRect(0, 0, 4, 4));
    EXPECT_EQ(metadataOf(path)->xmpData()["Xmp.tiff.Orientation"].toString(), "6");

    const QString png = file("xmp.png");
    ASSERT_FALSE(picture::writePicture(png, opened.rgb, opened.alpha, "png", opened.metadata));
    EXPECT_EQ(metadataOf(png)->xmpData()["Xmp.tiff.Orientation"].toString(), "6");
}

// A save with nothing changed writes the file's own bytes, metadata and all.
TEST_F(JpegSave, SaveWithoutChangeWritesTheSameBytes)
{
    const QByteArray original =
        withMetadata(jpegOf(testjpeg::pattern(48, 32), 97), [](Exiv2::Image& image) {
            image.exifData()["Exif.Image.Orientation"] = uint16_t(8);
            image.xmpData()["Xmp.dc.title"] = "lang=x-default Fjord";
            image.iptcData()["Iptc.Application2.TimeCreated"] = "101500";
            image.setComment("a comment");
        });
    const QString path = file("same.jpg");
    writeFile(path, original);
    picture::OpenedPicture opened;
    ASSERT_FALSE(picture::readPicture(path, opened));
    const picture::JpegOriginal unchanged{opened.fileBytes, {}};
    ASSERT_FALSE(picture::writePicture(path, opened.rgb, opened.alpha, "jpeg", opened.metadata,
                                       &unchanged));
    EXPECT_EQ(bytesOf(path), original);
}

}  // namespace
