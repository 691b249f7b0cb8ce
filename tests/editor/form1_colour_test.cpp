// The picture's own colours on the screen: a picture whose file gives it a colour profile (an
// embedded ICC profile, a PNG's gAMA chunk) is shown as lcms2 converts it to the screen's
// profile (sRGB on the offscreen platform), while its pixels, edited and saved, stay the
// file's; a picture without a profile is shown as it is.

#include "document/zoom.h"
#include "editor/form1.h"
#include "picture/picture_file.h"
#include "platform/canvas_capture.h"
#include "platform/mouse_delivery.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/widget_test_support.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>


#include <memory>

namespace {

using test_support::sameImage;

// Every level of every channel, so that a conversion that leaves some alone cannot pass.
QImage levelsPicture()
{
    QImage image(256, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, (x * 7 + y * 3) & 0xff, (y * 2 + x / 2) & 0xff));
    return image;
}

// A PNG of `pixels` with a gAMA chunk of `gamma` (as the file stores it, times 100000) and no
// other colour chunk.
QByteArray pngWithGamma(const QImage& pixels, quint32 gamma)
{
    QByteArray png = test_support::encode(pixels, "png");
    QByteArray stored;
    for (int shift = 24; shift >= 0; shift -= 8)
        stored.append(static_cast<char>((gamma >> shift) & 0xff));
    // After the signature (8 bytes) and IHDR (25 bytes).
    return png.insert(33, test_support::pngChunk("gAMA", stored));
}

struct ShownPicture {
    std::unique_ptr<editor::Form1> form;
    QImage shown;  // what the canvas shows
};

ShownPicture show(const QString& path)
{
    picture::OpenedPicture opened;
    const std::optional<QString> error = picture::readPicture(path, opened);
    EXPECT_FALSE(error.has_value()) << error->toStdString();
    ShownPicture s;
    s.form = std::make_unique<editor::Form1>(std::move(opened), path);
    s.form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(s.form.get()));
    s.form->Picture1->repaint();
    s.shown = platform::shownCanvas(*s.form->Picture1).copy(QRect(QPoint(0, 0), QSize(256, 120)));
    return s;
}

class ViewColour : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(ViewColour, AnEmbeddedProfileIsShownConvertedAndSavedAsItWas)
{
    const QImage pixels = levelsPicture();
    QImage tagged = pixels;
    tagged.setColorSpace(QColorSpace::fromIccProfile(test_support::adobeRgbProfile()));
    ASSERT_TRUE(tagged.save(path("adobe.png")));

    const ShownPicture s = show(path("adobe.png"));
    ASSERT_FALSE(picture::colourProfile(s.form->document().metadata()).isEmpty())
        << "the profile was not read from the file";
    const QImage expected = test_support::lcmsConverted(
        pixels, picture::colourProfile(s.form->document().metadata()), {});
    ASSERT_FALSE(sameImage(expected, pixels)) << "the profile changes nothing, proving nothing";
    EXPECT_TRUE(sameImage(s.shown, expected)) << "the screen does not show lcms2's conversion";

    // The pixels edited, recorded and saved are the file's.
    EXPECT_TRUE(sameImage(s.form->document().image(), pixels));
    EXPECT_TRUE(sameImage(s.form->Picture1->viewImage().copy(pixels.rect()), pixels));
    ASSERT_TRUE(s.form->saveTo(path("saved.png"), "png"));
    EXPECT_TRUE(sameImage(QImage(path("saved.png")).convertToFormat(QImage::Format_RGB32), pixels));
}

// Below 100 % the screen shows the area average of the picture's pixels, converted: the
// colours are the picture's at every zoom.
TEST_F(ViewColour, AZoomedOutViewIsTheAverageConverted)
{
    const QImage pixels = levelsPicture();
    QImage tagged = pixels;
    tagged.setColorSpace(QColorSpace::fromIccProfile(test_support::adobeRgbProfile()));
    ASSERT_TRUE(tagged.save(path("adobe.png")));
    const ShownPicture s = show(path("adobe.png"));
    const QByteArray profile = picture::colourProfile(s.form->document().metadata());
    ASSERT_FALSE(profile.isEmpty());
    for (const document::Zoom zoom : {document::Zoom{1, 2}, document::Zoom{1, 3}}) {
        SCOPED_TRACE(document::zoomText(zoom));
        ASSERT_TRUE(s.form->setZoom(zoom, QPointF(0, 0)));
        s.form->Picture1->repaint();
        const QSize zoomed = s.form->document().zoomedSize();
        // The view's own pixels: the area average, unconverted, as the brush's tests pin it.
        const QImage averaged = s.form->Picture1->viewImage().copy(QRect(QPoint(0, 0), zoomed));
        ASSERT_FALSE(sameImage(averaged, pixels.copy(averaged.rect())))
            << "the view is not zoomed out";
        const QImage expected = test_support::lcmsConverted(averaged, profile, {});
        ASSERT_FALSE(sameImage(expected, averaged)) << "the profile changes nothing here";
        EXPECT_TRUE(sameImage(platform::shownCanvas(*s.form->Picture1).copy(averaged.rect()),
                              expected))
            << "the screen does not show lcms2's conversion of the average";
    }
    EXPECT_TRUE(sameImage(s.form->document().image(), pixels));
}

TEST_F(ViewColour, APngsGammaIsShownConverted)
{
    const QImage pixels = levelsPicture();
    QFile file(path("gamma.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngWithGamma(pixels, 100000 * 10 / 18));
    file.close();

    const ShownPicture s = show(path("gamma.png"));
    const QByteArray profile = picture::colourProfile(s.form->document().metadata());
    ASSERT_FALSE(profile.isEmpty()) << "no profile made of the gAMA chunk";
    const QImage expected = test_support::lcmsConverted(pixels, profile, {});
    ASSERT_FALSE(sameImage(expected, pixels));
    EXPECT_TRUE(sameImage(s.shown, expected));
    EXPECT_TRUE(sameImage(s.form->document().image(), pixels));
}

// gAMA 0.45455 alone, as ImageMagick writes into every PNG, stands for sRGB: taken as a pure
// power curve, most pictures were shown up to 9 levels darker in the shadows on an sRGB screen.
TEST_F(ViewColour, APngsGammaOfSrgbIsShownAsSrgb)
{
    const QImage pixels = levelsPicture();
    QFile file(path("srgb-gamma.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngWithGamma(pixels, 45455));
    file.close();

    const ShownPicture s = show(path("srgb-gamma.png"));
    EXPECT_TRUE(sameImage(s.shown, pixels));
    EXPECT_TRUE(sameImage(s.form->document().image(), pixels));
}

// Every grey level, rising across the even rows and falling across the odd ones, so that a
// stroke, which averages neighbours, changes them.
QImage greyLevels()
{
    QImage image(256, 120, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = static_cast<uchar>(y % 2 == 0 ? x : 255 - x);
    return image;
}

// A stroke of the brush from canvas position `from` to `to`.
void stroke(editor::Form1& form, QPointF from, QPointF to)
{
    const QPointF origin(form.Picture1->canvasArea().topLeft());
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                          QPointF at) {
        platform::sendMouse(form.Picture1, type, origin + at, button, held);
        QCoreApplication::processEvents();
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    for (int i = 1; i <= 6; ++i)
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + (to - from) * (i / 6.0));
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}

// `pixels` as a file of `format` ("png" or "jpeg") with `icc` embedded as the format embeds
// it: a PNG's iCCP chunk, a JPEG's APP2 marker.
QByteArray withProfile(const QImage& pixels, const char* format, const QByteArray& icc)
{
    QByteArray file = test_support::encode(pixels, format);
    if (qstrcmp(format, "png") == 0) {
        // After the signature (8 bytes) and IHDR (25 bytes); qCompress puts the length in
        // front of its zlib stream.
        return file.insert(33, test_support::pngChunk(
                                   "iCCP", QByteArray("Grey\0\0", 6) + qCompress(icc, 9).mid(4)));
    }
    const QByteArray body = QByteArray("ICC_PROFILE\0\1\1", 14) + icc;
    QByteArray marker("\xff\xe2", 2);
    marker.append(static_cast<char>(((body.size() + 2) >> 8) & 0xff));
    marker.append(static_cast<char>((body.size() + 2) & 0xff));
    return file.insert(2, marker + body);  // after SOI
}

bool allGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    return true;
}

// A grey picture's grey profile: the screen shows lcms2's conversion of each pixel's grey, at
// opening and after a stroke, and the picture's own pixels stay grey and unconverted.
TEST_F(ViewColour, AGreyProfileOnAGreyPictureIsShownConverted)
{
    for (const char* format : {"png", "jpeg"}) {
        SCOPED_TRACE(format);
        const QString file = path(qstrcmp(format, "png") == 0 ? "grey.png" : "grey.jpg");
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(withProfile(greyLevels(), format, test_support::linearGreyProfile()));
        }
        ShownPicture s = show(file);
        const QByteArray profile = picture::colourProfile(s.form->document().metadata());
        ASSERT_EQ(profile, test_support::linearGreyProfile()) << "the profile was not read";
        const QImage pixels = s.form->document().image().copy();
        ASSERT_TRUE(allGrey(pixels));
        const QImage expected = test_support::lcmsGreyConverted(pixels, profile, {});
        ASSERT_FALSE(sameImage(expected, pixels)) << "the profile changes nothing, proving nothing";
        EXPECT_TRUE(sameImage(s.shown, expected)) << "the screen does not show lcms2's conversion";
        if (qstrcmp(format, "png") == 0) {
            EXPECT_TRUE(sameImage(pixels, greyLevels().convertToFormat(QImage::Format_RGB32)));
        }

        stroke(*s.form, QPointF(40, 60), QPointF(200, 60));
        s.form->Picture1->repaint();
        const QImage stroked = s.form->document().image().copy();
        ASSERT_FALSE(sameImage(stroked, pixels)) << "the stroke changed nothing";
        EXPECT_TRUE(allGrey(stroked));
        // The brush outline stays over the converted pixels where the stroke ended.
        const QImage converted = test_support::lcmsGreyConverted(stroked, profile, {});
        EXPECT_TRUE(sameImage(s.form->shCircle.isVisible()
                                  ? test_support::withOutline(converted, s.form->shCircle.bounds())
                                  : converted,
                              platform::shownCanvas(*s.form->Picture1).copy(stroked.rect())))
            << "the stroke is not shown converted";
    }
}

// A profile of the other kind than the pixels: an RGB profile on a grey picture is taken as
// the file says, its greys as RGB colours; a grey profile on a colour picture does not
// describe its pixels, and the picture is shown as it is rather than grey.
TEST_F(ViewColour, AProfileOfTheOtherKindIsShownSensibly)
{
    struct Case {
        const char* name;
        bool greyPixels;
        const char* format;
        bool greyProfile;
    };
    const Case cases[] = {
        {"grey.jpg", true, "jpeg", false},
        {"colour.jpg", false, "jpeg", true},
        {"colour.png", false, "png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray icc =
            c.greyProfile ? test_support::linearGreyProfile() : test_support::adobeRgbProfile();
        {
            QFile out(path(c.name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(withProfile(c.greyPixels ? greyLevels() : levelsPicture(), c.format, icc));
        }
        const ShownPicture s = show(path(c.name));
        ASSERT_EQ(picture::colourProfile(s.form->document().metadata()), icc)
            << "the profile was not read";
        const QImage pixels = s.form->document().image().copy();
        ASSERT_EQ(allGrey(pixels), c.greyPixels);
        const QImage expected =
            c.greyProfile ? pixels : test_support::lcmsConverted(pixels, icc, {});
        EXPECT_TRUE(sameImage(expected, s.shown));
    }
}

TEST_F(ViewColour, APictureWithoutAProfileIsShownAsItIs)
{
    const QImage pixels = levelsPicture();
    ASSERT_TRUE(pixels.save(path("plain.png")));
    const ShownPicture s = show(path("plain.png"));
    EXPECT_TRUE(picture::colourProfile(s.form->document().metadata()).isEmpty());
    EXPECT_TRUE(sameImage(s.shown, pixels));
}

}  // namespace
