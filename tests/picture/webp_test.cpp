// A WebP is saved lossless, every pixel exactly, the colour under a fully transparent pixel
// too, with the ICCP, EXIF and XMP chunks of the WebP it was read from; IPTC saved into a WebP
// goes to its XMP.

#include "picture/picture_file.h"
#include "picture_test_files.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <string>

namespace {

using picturetest::readFile;
using picturetest::writeFile;

class WebpFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

std::string chunk(const QByteArray& webp, const char* fourcc)
{
    const WebPData data{reinterpret_cast<const uint8_t*>(webp.constData()), std::size_t(webp.size())};
    WebPMux* mux = WebPMuxCreate(&data, 0);
    WebPData found{};
    std::string out;
    if (mux && WebPMuxGetChunk(mux, fourcc, &found) == WEBP_MUX_OK)
        out.assign(reinterpret_cast<const char*>(found.bytes), found.size);
    WebPMuxDelete(mux);
    return out;
}

// The fault: Qt's writer let libwebp change the colour where alpha is 0.
TEST_F(WebpFile, EveryPixelAndTheColourUnderTransparencyArePutBack)
{
    QImage rgb(7, 5, QImage::Format_RGB32);
    QImage alpha(7, 5, QImage::Format_Alpha8);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            rgb.setPixel(x, y, qRgb(30 * x + 7, 40 * y + 3, (x * y * 37) & 0xff));
            alpha.scanLine(y)[x] = uchar(x < 3 ? 0 : 60 * (x - 3) + y);
        }
    const QString file = path(QStringLiteral("picture.webp"));
    ASSERT_FALSE(picture::writePicture(file, rgb, alpha, "webp", {}));
    picture::OpenedPicture back;
    ASSERT_FALSE(picture::readPicture(file, back).has_value());
    ASSERT_FALSE(back.alpha.isNull());
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            ASSERT_EQ(back.rgb.pixel(x, y) & 0xffffff, rgb.pixel(x, y) & 0xffffff)
                << "first differing pixel at " << x << ", " << y;
            ASSERT_EQ(back.alpha.constScanLine(y)[x], alpha.constScanLine(y)[x]) << x << ", " << y;
        }
}

TEST_F(WebpFile, TheOriginalsProfileExifAndXmpAreKeptAsTheyWere)
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(qRgba(20, 120, 220, 255));
    const QByteArray plain = picturetest::encode(image, "webp", 100);
    ASSERT_FALSE(plain.isEmpty());
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    // Little-endian TIFF, one directory, one entry: the artist, as ASCII "Ann".
    const std::string exif("II*\0\x08\0\0\0\x01\0\x3b\x01\x02\0\x04\0\0\0Ann\0\0\0\0\0", 26);
    // A packet libexiv2 refuses (a property twice), kept as its bytes all the same.
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
        "<xmp:Rating>3</xmp:Rating><xmp:Rating>4</xmp:Rating></rdf:Description>"
        "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const WebPData from{reinterpret_cast<const uint8_t*>(plain.constData()), std::size_t(plain.size())};
    WebPMux* mux = WebPMuxCreate(&from, 1);
    ASSERT_NE(mux, nullptr);
    const auto put = [&](const char* fourcc, const std::string& bytes) {
        const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        ASSERT_EQ(WebPMuxSetChunk(mux, fourcc, &data, 1), WEBP_MUX_OK);
    };
    put("ICCP", icc.toStdString());
    put("EXIF", exif);
    put("XMP ", xmp);
    WebPData assembled{};
    ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    const QByteArray original(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);

    const QString file = path(QStringLiteral("original.webp"));
    writeFile(file, original);
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    const QString saved = path(QStringLiteral("saved.webp"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "webp", read.metadata));
    const QByteArray bytes = readFile(saved);
    EXPECT_EQ(chunk(bytes, "ICCP"), icc.toStdString());
    EXPECT_EQ(chunk(bytes, "EXIF"), exif);
    EXPECT_EQ(chunk(bytes, "XMP "), xmp);
}

TEST_F(WebpFile, IptcKeywordsSavedIntoAWebpGoToItsXmp)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 10));
    const QByteArray jpeg = picturetest::encode(image, "jpeg");
    ASSERT_FALSE(jpeg.isEmpty());
    auto tagged = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()),
                                            long(jpeg.size()));
    tagged->readMetadata();
    Exiv2::IptcData iptc;
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), Exiv2::Value::create(Exiv2::string).get());
    iptc["Iptc.Application2.Keywords"].setValue("harbour");
    tagged->setIptcData(iptc);
    tagged->writeMetadata();
    Exiv2::BasicIo& io = tagged->io();
    io.open();
    QByteArray withIptc(int(io.size()), '\0');
    io.read(reinterpret_cast<Exiv2::byte*>(withIptc.data()), long(withIptc.size()));
    io.close();
    const QString file = path(QStringLiteral("photo.jpg"));
    writeFile(file, withIptc);

    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    const QString saved = path(QStringLiteral("photo.webp"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "webp", read.metadata));
    auto back = Exiv2::ImageFactory::open(QFile::encodeName(saved).toStdString());
    back->readMetadata();
    const auto subject = back->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_NE(subject, back->xmpData().end());
    EXPECT_EQ(subject->toString(), "harbour");
}

}  // namespace
