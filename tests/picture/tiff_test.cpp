// A TIFF saved over a TIFF keeps its compression, predictor, resolution and descriptive tags,
// and every page it had, each page as it was; XMP that libexiv2 cannot parse is carried over
// as the bytes it was.

#include "picture/picture_file.h"
#include "picture/tiff_first_page.h"
#include "picture_test_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A resolution-info resource, as Photoshop writes it.
const std::string PhotoshopBlock("8BIM\x03\xed\0\0\0\0\0\x10\x01\x2c\0\0\0\x01\0\x01"
                                 "\x01\x2c\0\0\0\x01\0\x01", 28);
// IPTC: the record version, then a time created of 10:20:30 without a zone (2:60, "102030");
// padded to whole 32-bit words, as other programs write it.
const std::string IptcBlock("\x1c\x02\x00\x00\x02\x00\x04\x1c\x02\x3c\x00\x06" "102030\0\0", 20);

struct Page {
    QRgb colour;
    int width;
    int height;
    // Where not 0: the page's one strip is written raw, uncompressed bytes labelled with this
    // compression (one libtiff has no codec for, so that no program can copy it as it was).
    uint16_t rawCompression = 0;
};

// A TIFF libtiff makes in a folder of its own: the caller sets its fields and writes its data
// through tiff() (null where libtiff could not make the file), then takes the bytes written.
class MadeTiff {
public:
    MadeTiff()
        : m_path(m_dir.filePath(QStringLiteral("page.tif"))),
          m_tiff(TIFFOpen(QFile::encodeName(m_path).constData(), "w"))
    {
    }
    ~MadeTiff()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    MadeTiff(const MadeTiff&) = delete;
    MadeTiff& operator=(const MadeTiff&) = delete;

    TIFF* tiff() const { return m_tiff; }

    // Closes the file and gives its bytes.
    QByteArray bytes()
    {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return picturetest::readFile(m_path);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    TIFF* m_tiff;
};

// A TIFF of `pages`, each one colour, RGB, LZW with the horizontal predictor at 300 dpi; the
// first page also has a description, an artist, a Photoshop block, an IPTC block (whose time has
// no zone) and `xmp` where it is not empty.
bool writeTiff(const QString& path, const std::vector<Page>& pages, const std::string& xmp = {})
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    for (const Page& page : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (page.rawCompression != 0) {
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.rawCompression);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
        } else {
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        }
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (&page == &pages.front()) {
            TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "the harbour at dawn");
            TIFFSetField(tiff, TIFFTAG_ARTIST, "Anne");
            TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, uint32_t(PhotoshopBlock.size()),
                         PhotoshopBlock.data());
            TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, uint32_t(IptcBlock.size()),
                         IptcBlock.data());
            if (!xmp.empty())
                TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.data());
        }
        if (pages.size() > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, int(&page - pages.data()), int(pages.size()));
        }
        std::vector<uchar> row(std::size_t(page.width) * 3);
        if (page.rawCompression != 0) {
            std::vector<uchar> strip(row.size() * std::size_t(page.height));
            for (std::size_t i = 0; i < strip.size(); i += 3) {
                strip[i] = uchar(qRed(page.colour));
                strip[i + 1] = uchar(qGreen(page.colour));
                strip[i + 2] = uchar(qBlue(page.colour));
            }
            TIFFWriteRawStrip(tiff, 0, strip.data(), tmsize_t(strip.size()));
        }
        for (int y = 0; y < page.height && page.rawCompression == 0; ++y) {
            // Filled for each row: the predictor differences the row in place.
            for (int x = 0; x < page.width; ++x) {
                row[std::size_t(x) * 3] = uchar(qRed(page.colour));
                row[std::size_t(x) * 3 + 1] = uchar(qGreen(page.colour));
                row[std::size_t(x) * 3 + 2] = uchar(qBlue(page.colour));
            }
            if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) {
                TIFFClose(tiff);
                return false;
            }
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return true;
}

struct PageRead {
    bool ok = false;
    int width = 0;
    int height = 0;
    QRgb centre = 0;
    uint16_t compression = 0;
    uint16_t predictor = 0;
    float xResolution = 0;
};

// Every page as libtiff reads it (to RGBA, every strip decoded).
std::vector<PageRead> pagesOf(const QString& path)
{
    std::vector<PageRead> pages;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return pages;
    do {
        PageRead page;
        uint32_t w = 0, h = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &page.predictor);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
        page.width = int(w);
        page.height = int(h);
        std::vector<uint32_t> raster(std::size_t(w) * h);
        page.ok = w > 0 && h > 0 && TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) == 1;
        if (page.ok) {
            const uint32_t p = raster[std::size_t(h / 2) * w + w / 2];
            page.centre = qRgb(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)));
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

class TiffFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// The fault: the other pages' directory entries were written over a one-page file, and the
// third page came back as garbage.
TEST_F(TiffFile, EveryPageComesBackAsItWas)
{
    const QString file = path(QStringLiteral("pages.tiff"));
    ASSERT_TRUE(writeTiff(file, {{qRgb(255, 0, 0), 40, 30}, {qRgb(0, 255, 0), 20, 10},
                                 {qRgb(0, 0, 255), 24, 16}}));
    ASSERT_EQ(pagesOf(file).size(), 3u);
    ASSERT_EQ(pagesOf(file)[2].centre, qRgb(0, 0, 255)) << "the file as made";
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    read.rgb.setPixel(0, 0, qRgb(1, 2, 3));
    const QString saved = path(QStringLiteral("saved.tiff"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "tiff", read.metadata));
    const std::vector<PageRead> pages = pagesOf(saved);
    ASSERT_EQ(pages.size(), 3u);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    const QSize sizes[] = {{40, 30}, {20, 10}, {24, 16}};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        ASSERT_TRUE(pages[i].ok);
        EXPECT_EQ(QSize(pages[i].width, pages[i].height), sizes[i]);
        EXPECT_EQ(pages[i].centre, colours[i]);
    }
}

// A page libtiff cannot copy (its compression has no codec here) was dropped with every
// other later page, and no word: it is named before the save, and the save keeps the others.
TEST_F(TiffFile, APageThatCannotBeCopiedIsNamedAndTheOthersAreKept)
{
    constexpr uint16_t NoCodec = 34712;  // JPEG 2000, which libtiff does not build in
    ASSERT_FALSE(TIFFIsCODECConfigured(NoCodec));
    const QString file = path(QStringLiteral("scan.tiff"));
    ASSERT_TRUE(writeTiff(file, {{qRgb(255, 0, 0), 40, 30}, {qRgb(0, 255, 0), 20, 10, NoCodec},
                                 {qRgb(0, 0, 255), 24, 16}, {qRgb(9, 9, 9), 8, 8, NoCodec}}));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    EXPECT_EQ(read.contents.pages, 4);
    EXPECT_EQ(read.contents.pagesNotCopied, (std::vector<int>{2, 4}));
    EXPECT_EQ(picture::savingLoses(read.contents, false, "tiff"),
              QStringList{QStringLiteral("pages 2 and 4, which cannot be copied")});
    EXPECT_EQ(picture::savingLoses(read.contents, false, "png"),
              QStringList{QStringLiteral("the other 3 pages")});

    const QString saved = path(QStringLiteral("saved.tiff"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "tiff", read.metadata));
    const std::vector<PageRead> pages = pagesOf(saved);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].centre, qRgb(255, 0, 0));
    EXPECT_EQ(pages[1].centre, qRgb(0, 0, 255));
    EXPECT_EQ(QSize(pages[1].width, pages[1].height), QSize(24, 16));
}

// A camera's TIFF has an EXIF directory, which libexiv2 writes after libtiff: it must neither
// drop the camera settings nor touch the other pages.
TEST_F(TiffFile, CameraSettingsAreKeptAndThePagesStayWhole)
{
    const QString file = path(QStringLiteral("camera.tiff"));
    ASSERT_TRUE(writeTiff(file, {{qRgb(255, 0, 0), 40, 30}, {qRgb(0, 255, 0), 20, 10},
                                 {qRgb(0, 0, 255), 24, 16}}));
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        image->readMetadata();
        image->exifData()["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        image->exifData()["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
        image->writeMetadata();
    }
    ASSERT_EQ(pagesOf(file).size(), 3u);
    ASSERT_EQ(pagesOf(file)[2].centre, qRgb(0, 0, 255)) << "the file as made";
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    const QString saved = path(QStringLiteral("saved.tiff"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "tiff", read.metadata));
    const std::vector<PageRead> pages = pagesOf(saved);
    ASSERT_EQ(pages.size(), 3u);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        ASSERT_TRUE(pages[i].ok);
        EXPECT_EQ(pages[i].centre, colours[i]);
    }
    EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);
    auto back = Exiv2::ImageFactory::open(QFile::encodeName(saved).toStdString());
    back->readMetadata();
    EXPECT_EQ(back->exifData()["Exif.Photo.ISOSpeedRatings"].toLong(), 400);
    EXPECT_EQ(back->exifData()["Exif.Photo.ExposureTime"].toString(), "1/250");
}

// The fault: an LZW TIFF came back uncompressed, twice its size, at 72 dpi.
TEST_F(TiffFile, CompressionPredictorResolutionAndTagsAreKept)
{
    const QString file = path(QStringLiteral("photo.tif"));
    ASSERT_TRUE(writeTiff(file, {{qRgb(10, 130, 250), 64, 48}}));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(file, read).has_value());
    const QString saved = path(QStringLiteral("saved.tif"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "tiff", read.metadata));
    const std::vector<PageRead> pages = pagesOf(saved);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].ok);
    EXPECT_EQ(pages[0].centre, qRgb(10, 130, 250));
    EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);
    EXPECT_EQ(pages[0].predictor, PREDICTOR_HORIZONTAL);
    EXPECT_FLOAT_EQ(pages[0].xResolution, 300.0f);
    TIFF* tiff = TIFFOpen(QFile::encodeName(saved).constData(), "r");
    ASSERT_NE(tiff, nullptr);
    char* description = nullptr;
    char* artist = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description));
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ARTIST, &artist));
    EXPECT_STREQ(description, "the harbour at dawn");
    EXPECT_STREQ(artist, "Anne");
    uint32_t count = 0;
    void* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_PHOTOSHOP, &count, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data), count), PhotoshopBlock);
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &count, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data), count), IptcBlock);
    TIFFClose(tiff);
}

// A packet with a property twice, which libexiv2 refuses ("XMP Toolkit error 203").
const std::string BadXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
    "<xmp:Rating>3</xmp:Rating><xmp:Rating>4</xmp:Rating></rdf:Description>"
    "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// The fault: such XMP was dropped whole, with no word.
TEST_F(TiffFile, XmpThatCannotBeParsedIsCarriedOverAsItsBytes)
{
    for (const char* format : {"jpeg", "tiff", "png"}) {
        SCOPED_TRACE(format);
        const QString file = path(QStringLiteral("original.%1").arg(QLatin1String(format)));
        if (qstrcmp(format, "tiff") == 0) {
            // libexiv2 writes no packet it cannot parse into a TIFF; libtiff does.
            ASSERT_TRUE(writeTiff(file, {{qRgb(50, 60, 70), 8, 8}}, BadXmp));
        } else {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(qRgb(50, 60, 70));
            const QByteArray plain = picturetest::encode(image, format);
            ASSERT_FALSE(plain.isEmpty());
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
            ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(
                file, picturetest::withMetadata(plain, [](Exiv2::Image& tagged) {
                    tagged.clearXmpData();
                    tagged.writeXmpFromPacket(true);
                    tagged.xmpPacket() = BadXmp;  // setXmpPacket would refuse it
                })));
        }

        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        const QString saved = path(QStringLiteral("saved.%1").arg(QLatin1String(format)));
        ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, format, read.metadata));
        auto back = Exiv2::ImageFactory::open(QFile::encodeName(saved).toStdString());
        back->readMetadata();
        std::string packet = back->xmpPacket();
        if (qstrcmp(format, "tiff") == 0) {
            // libexiv2 gives no packet it cannot parse from a TIFF: libtiff judges it.
            TIFF* tiff = TIFFOpen(QFile::encodeName(saved).constData(), "r");
            ASSERT_NE(tiff, nullptr);
            uint32_t count = 0;
            void* data = nullptr;
            if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &count, &data))
                packet.assign(static_cast<const char*>(data), count);
            TIFFClose(tiff);
        }
        EXPECT_EQ(packet, BadXmp);
    }
}

}  // namespace

namespace {

struct ColourModelCase {
    const char* name;
    uint16_t photometric;
    int samples;
    bool alpha;             // the last sample is unassociated alpha
    bool otherColourModel;  // a save over it cannot write it back in its colour model
};

// A 6 × 4 page of one colour model, every sample `value` (alpha opaque where there is one).
QByteArray tiffOf(const ColourModelCase& c, uchar value)
{
    MadeTiff made;
    TIFF* const tiff = made.tiff();
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 6);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    if (c.alpha) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<uchar> row(std::size_t(6 * c.samples), value);
    if (c.alpha)
        for (int x = 0; x < 6; ++x)
            row[std::size_t(x * c.samples + c.samples - 1)] = 255;
    for (uint32_t y = 0; y < 4; ++y)
        TIFFWriteScanline(tiff, row.data(), y, 0);
    return made.bytes();
}

}  // namespace

// Which first pages a save cannot write back in their colour model, and that the picture read
// has an alpha plane only where the page has an alpha sample. The fault: a CMYK page, which Qt
// decodes with alpha, came back with an alpha plane, and was saved as RGB with alpha.
TEST_F(TiffFile, AFirstPageInAnotherColourModelIsToldAndGainsNoAlpha)
{
    const ColourModelCase cases[] = {
        {"RGB", PHOTOMETRIC_RGB, 3, false, false},
        {"RGB with alpha", PHOTOMETRIC_RGB, 4, true, false},
        {"grey", PHOTOMETRIC_MINISBLACK, 1, false, false},
        {"CMYK", PHOTOMETRIC_SEPARATED, 4, false, true},
        {"CMYK with alpha", PHOTOMETRIC_SEPARATED, 5, true, true},
        {"Lab", PHOTOMETRIC_CIELAB, 3, false, true},
    };
    for (const ColourModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = tiffOf(c, 100);
        ASSERT_FALSE(bytes.isEmpty());
        const picture::TiffFirstPage page = picture::tiffFirstPage(bytes);
        EXPECT_TRUE(page.read);
        EXPECT_EQ(page.otherColourModel, c.otherColourModel);
        EXPECT_EQ(page.extraSamples, c.alpha);

        const QString file = path(QStringLiteral("model.tif"));
        ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(file, bytes));
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        EXPECT_EQ(read.alpha.isNull(), !c.alpha);

        const QString saved = path(QStringLiteral("saved.tif"));
        ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "tiff", read.metadata));
        TIFF* tiff = TIFFOpen(QFile::encodeName(saved).constData(), "r");
        ASSERT_NE(tiff, nullptr);
        uint16_t samples = 0;
        uint16_t photometric = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFClose(tiff);
        EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(samples, c.alpha ? 4 : 3);
    }
}

TEST_F(TiffFile, BytesThatAreNoTiffHaveNoFirstPage)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    for (const QByteArray& bytes : {QByteArray(), QByteArray("II*\0", 4), QByteArray("not a TIFF")})
        EXPECT_FALSE(picture::tiffFirstPage(bytes).read);
}

namespace {

struct LayoutCase {
    const char* name;
    uint16_t planar;
    uint32_t rowsPerStrip;  // where in strips
    uint32_t tileWidth;     // 0: in strips
    uint32_t tileLength;
    bool alpha;
};

// A 50 × 37 RGB(A) page of `c`'s layout, LZW with the predictor, each pixel a colour of its
// own; its alpha falls along x.
QByteArray laidOutTiff(const LayoutCase& c)
{
    constexpr int W = 50, H = 37;
    MadeTiff made;
    TIFF* const tiff = made.tiff();
    if (!tiff)
        return {};
    const int channels = c.alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (c.alpha) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const auto sample = [](int x, int y, int channel) {
        return uchar(channel == 0 ? x * 5 : channel == 1 ? y * 6 : channel == 2 ? x + y : 255 - x);
    };
    const bool planes = c.planar == PLANARCONFIG_SEPARATE;
    const int step = planes ? 1 : channels;
    if (c.tileWidth > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, c.tileWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, c.tileLength);
        std::vector<uchar> tile(std::size_t(c.tileWidth * c.tileLength) * std::size_t(step));
        for (int plane = 0; plane < (planes ? channels : 1); ++plane)
            for (uint32_t top = 0; top < H; top += c.tileLength)
                for (uint32_t left = 0; left < W; left += c.tileWidth) {
                    for (uint32_t y = 0; y < c.tileLength; ++y)
                        for (uint32_t x = 0; x < c.tileWidth; ++x)
                            for (int s = 0; s < step; ++s)
                                tile[(y * c.tileWidth + x) * std::size_t(step) + std::size_t(s)] =
                                    sample(int(left + x), int(top + y), planes ? plane : s);
                    TIFFWriteTile(tiff, tile.data(), left, top, 0, uint16_t(plane));
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
        std::vector<uchar> row(std::size_t(W * step));
        for (int plane = 0; plane < (planes ? channels : 1); ++plane)
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x)
                    for (int s = 0; s < step; ++s)
                        row[std::size_t(x * step + s)] = sample(x, y, planes ? plane : s);
                TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane));
            }
    }
    return made.bytes();
}

LayoutCase layoutOfFile(const QString& path)
{
    LayoutCase read{"read", 0, 0, 0, 0, false};
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return read;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &read.planar);
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &read.tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &read.tileLength);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &read.rowsPerStrip);
    }
    uint16_t samples = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    read.alpha = samples == 4;
    TIFFClose(tiff);
    return read;
}

}  // namespace

// The fault: a tiled TIFF was saved in strips, and the layout a reader tuned to it expects
// (its tiles, its planes, its rows per strip) was lost. The pixels, edited or not, come back
// whole in every layout.
TEST_F(TiffFile, TheLayoutOfTheFirstPageIsKept)
{
    const LayoutCase cases[] = {
        {"strips of 4 rows", PLANARCONFIG_CONTIG, 4, 0, 0, false},
        {"one row a strip, in planes", PLANARCONFIG_SEPARATE, 1, 0, 0, false},
        {"strips of 5 rows with alpha, in planes", PLANARCONFIG_SEPARATE, 5, 0, 0, true},
        {"tiles of 16 × 16", PLANARCONFIG_CONTIG, 0, 16, 16, false},
        {"tiles of 32 × 16 with alpha", PLANARCONFIG_CONTIG, 0, 32, 16, true},
        {"tiles of 16 × 32, in planes", PLANARCONFIG_SEPARATE, 0, 16, 32, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = laidOutTiff(c);
        ASSERT_FALSE(bytes.isEmpty());
        const QString file = path(QStringLiteral("laid-out.tif"));
        ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(file, bytes));
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        ASSERT_EQ(read.alpha.isNull(), !c.alpha);
        // In the last row of tiles, past whole ones; where the alpha is opaque, so that the
        // colour read back is the colour written, not one premultiplied and back.
        read.rgb.setPixel(0, 36, qRgb(1, 2, 3));

        const QString saved = path(QStringLiteral("saved.tif"));
        ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "tiff", read.metadata));
        const LayoutCase back = layoutOfFile(saved);
        EXPECT_EQ(back.planar, c.planar);
        EXPECT_EQ(back.rowsPerStrip, c.rowsPerStrip);
        EXPECT_EQ(back.tileWidth, c.tileWidth);
        EXPECT_EQ(back.tileLength, c.tileLength);
        EXPECT_EQ(back.alpha, c.alpha);
        picture::OpenedPicture again;
        ASSERT_FALSE(picture::readPicture(saved, again).has_value());
        for (int y = 0; y < read.rgb.height(); ++y)
            for (int x = 0; x < read.rgb.width(); ++x) {
                ASSERT_EQ(again.rgb.pixel(x, y), read.rgb.pixel(x, y)) << x << "," << y;
                if (c.alpha) {
                    ASSERT_EQ(again.alpha.constScanLine(y)[x], read.alpha.constScanLine(y)[x])
                        << x << "," << y;
                }
            }
    }
}

namespace {

struct InksCase {
    const char* name;
    uint16_t planar;
    bool tiled;
    bool alpha;
};

// A 40 × 35 CMYK page at `bits` (8 or 16) a sample, each pixel inks of its own (the same at
// either depth: a 16-bit sample is the 8-bit one times 257), LZW; its alpha falls along y.
QByteArray inksTiff(const InksCase& c, int bits)
{
    constexpr int W = 40, H = 35;
    MadeTiff made;
    TIFF* const tiff = made.tiff();
    if (!tiff)
        return {};
    const int samples = c.alpha ? 5 : 4;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (c.alpha) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const auto ink = [](int x, int y, int s) {
        return s == 4 ? 255 - y * 7 : (x * 37 + y * 11 + s * 50) % 256;
    };
    const bool planes = c.planar == PLANARCONFIG_SEPARATE;
    const int step = planes ? 1 : samples;
    const int bytes = bits / 8;
    // Fills `out` with the samples of `width` × `rows` pixels from (left, top), of `plane`.
    const auto fill = [&](std::vector<uchar>& out, int left, int top, int width, int rows,
                          int plane) {
        out.assign(std::size_t(width * rows * step * bytes), 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < step; ++s) {
                    const int v = ink(left + x, top + y, planes ? plane : s);
                    const std::size_t at = std::size_t(((y * width + x) * step + s) * bytes);
                    if (bits == 8) {
                        out[at] = uchar(v);
                    } else {
                        const uint16_t wide = uint16_t(v * 257);
                        std::memcpy(&out[at], &wide, 2);
                    }
                }
    };
    std::vector<uchar> piece;
    for (int plane = 0; plane < (planes ? samples : 1); ++plane) {
        if (c.tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            for (int top = 0; top < H; top += 16)
                for (int left = 0; left < W; left += 16) {
                    fill(piece, left, top, 16, 16, plane);
                    TIFFWriteTile(tiff, piece.data(), uint32_t(left), uint32_t(top), 0,
                                  uint16_t(plane));
                }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
            for (int y = 0; y < H; ++y) {
                fill(piece, 0, y, W, 1, plane);
                TIFFWriteScanline(tiff, piece.data(), uint32_t(y), uint16_t(plane));
            }
        }
    }
    return made.bytes();
}

}  // namespace

// The fault: a 16-bit CMYK TIFF was refused as damaged. It opens as its inks at 8 bits do
// (converted to RGB alike, known as another colour model and as deep, so that saving over it
// asks), in strips or tiles, interleaved or in planes, with its alpha where it has one.
TEST_F(TiffFile, ADeepCmykPageOpensAsItsInksAtEightBitsDo)
{
    const InksCase cases[] = {
        {"strips", PLANARCONFIG_CONTIG, false, false},
        {"strips with alpha", PLANARCONFIG_CONTIG, false, true},
        {"planes", PLANARCONFIG_SEPARATE, false, false},
        {"tiles", PLANARCONFIG_CONTIG, true, false},
        {"tiles in planes with alpha", PLANARCONFIG_SEPARATE, true, true},
    };
    const auto open = [this](const QByteArray& bytes, picture::OpenedPicture& read) {
        const QString file = path(QStringLiteral("inks.tif"));
        picturetest::writeFile(file, bytes);
        const auto error = picture::readPicture(file, read);
        EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
        return !error.has_value();
    };
    for (const InksCase& c : cases) {
        SCOPED_TRACE(c.name);
        picture::OpenedPicture shallow, deep;
        ASSERT_TRUE(open(inksTiff({c.name, PLANARCONFIG_CONTIG, false, false}, 8), shallow));
        ASSERT_TRUE(open(inksTiff(c, 16), deep));
        EXPECT_TRUE(deep.deepChannels);
        EXPECT_TRUE(deep.otherColourModel);
        ASSERT_EQ(deep.rgb.size(), shallow.rgb.size());
        ASSERT_EQ(deep.alpha.isNull(), !c.alpha);
        for (int y = 0; y < deep.rgb.height(); ++y)
            for (int x = 0; x < deep.rgb.width(); ++x) {
                ASSERT_EQ(deep.rgb.pixel(x, y), shallow.rgb.pixel(x, y)) << x << "," << y;
                if (c.alpha) {
                    ASSERT_EQ(deep.alpha.constScanLine(y)[x], 255 - y * 7) << x << "," << y;
                }
            }
    }
}

// libtiff printed its warnings about a TIFF whose directory lists its tags out of order
// ("TIFFReadDirectoryCheckOrder: Warning, ...") on standard error as the picture's XMP was
// looked for: a picture is read without a word printed.
TEST_F(TiffFile, ReadingATiffLibtiffWarnsAboutPrintsNothing)
{
    const QString file = path(QStringLiteral("unsorted.tif"));
    ASSERT_TRUE(writeTiff(file, {{qRgb(10, 20, 30), 8, 8}}));
    QFile tiff(file);
    ASSERT_TRUE(tiff.open(QIODevice::ReadWrite));
    QByteArray bytes = tiff.readAll();
    // The first directory's first two entries swapped (a little-endian file, as libtiff
    // writes on this machine).
    const auto le32 = [&](qsizetype at) {
        return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8 |
               quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
    };
    ASSERT_TRUE(bytes.startsWith("II"));
    const qsizetype entries = qsizetype(le32(4)) + 2;
    const QByteArray first = bytes.mid(entries, 12);
    bytes.replace(entries, 12, bytes.mid(entries + 12, 12));
    bytes.replace(entries + 12, 12, first);
    tiff.seek(0);
    tiff.write(bytes);
    tiff.close();

    testing::internal::CaptureStderr();
    picture::OpenedPicture read;
    const auto error = picture::readPicture(file, read);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
    EXPECT_EQ(printed, "");
}
