// A PNG saved over a PNG keeps the chunks the file held, in their place, and is judged sound by
// libpng and pngcheck; its image data, deflated on several threads, is one zlib stream that
// gives back every pixel.

#include "picture/picture_file.h"
#include "picture/png_writer.h"
#include "picture_test_files.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Chunk {
    std::string type;
    QByteArray data;
};

void put32(QByteArray& out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
}

QByteArray chunkBytes(const Chunk& c)
{
    QByteArray out;
    put32(out, quint32(c.data.size()));
    const QByteArray typed = QByteArray::fromStdString(c.type) + c.data;
    out.append(typed);
    put32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    return out;
}

std::vector<Chunk> chunksOf(const QByteArray& png)
{
    std::vector<Chunk> chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto* u = reinterpret_cast<const uchar*>(png.constData() + at);
        const qsizetype length = qsizetype(quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3]);
        chunks.push_back({png.mid(at + 4, 4).toStdString(), png.mid(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

QByteArray pngOf(const std::vector<Chunk>& chunks)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    for (const Chunk& c : chunks)
        out.append(chunkBytes(c));
    return out;
}

QByteArray qtPng(const QImage& image) { return picturetest::encode(image, "png"); }

// `base`'s IHDR, then `before`, its IDAT chunks (and PLTE first where it has one), `after`, IEND.
QByteArray withChunks(const QByteArray& base, const std::vector<Chunk>& before,
                      const std::vector<Chunk>& after)
{
    std::vector<Chunk> out;
    for (const Chunk& c : chunksOf(base)) {
        if (c.type == "IHDR") {
            out.push_back(c);
            out.insert(out.end(), before.begin(), before.end());
        } else if (c.type == "IDAT" || c.type == "PLTE") {
            out.push_back(c);
        }
    }
    out.insert(out.end(), after.begin(), after.end());
    out.push_back({"IEND", {}});
    return pngOf(out);
}

QByteArray deflated(const QByteArray& bytes)
{
    return qCompress(bytes, 9).mid(4);  // qCompress puts the length in front of a zlib stream
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

struct ReadBack {
    bool ok = false;
    std::string iccName;
    QByteArray icc;
    QImage rgba;  // Format_RGBA8888
};

// The file as libpng reads it: the profile's name and bytes, and the pixels as 8-bit RGBA.
ReadBack readByLibpng(const QString& path)
{
    ReadBack back;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return back;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return ReadBack{};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
        back.iccName = name;
        back.icc = QByteArray(reinterpret_cast<const char*>(profile), int(length));
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    back.rgba = QImage(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)),
                       QImage::Format_RGBA8888);
    std::vector<png_bytep> rows(std::size_t(back.rgba.height()));
    for (int y = 0; y < back.rgba.height(); ++y)
        rows[std::size_t(y)] = back.rgba.scanLine(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    back.ok = true;
    return back;
}

bool pngcheckAccepts(const QString& path)
{
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0)
        return true;
    const std::string command = "pngcheck -q '" + QFile::encodeName(path).toStdString() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::vector<std::string> typesOf(const std::vector<Chunk>& chunks)
{
    std::vector<std::string> types;
    for (const Chunk& c : chunks)
        if (types.empty() || types.back() != c.type)
            types.push_back(c.type);
    return types;
}

const Chunk* find(const std::vector<Chunk>& chunks, const std::string& type)
{
    for (const Chunk& c : chunks)
        if (c.type == type)
            return &c;
    return nullptr;
}

class PngChunks : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes `png`, opens it, saves it as PNG; returns the saved file's bytes.
    QByteArray resave(const QByteArray& png, picture::OpenedPicture& read)
    {
        const QString original = path(QStringLiteral("original.png"));
        picturetest::writeFile(original, png);
        EXPECT_FALSE(picture::readPicture(original, read).has_value());
        const QString saved = path(QStringLiteral("saved.png"));
        const auto failure = picture::writePicture(saved, read.rgb, read.alpha, "png", read.metadata);
        EXPECT_FALSE(failure.has_value()) << qPrintable(failure.value_or(QString()));
        return picturetest::readFile(saved);
    }

    QTemporaryDir m_dir;
};

TEST_F(PngChunks, AncillaryChunksAreKeptInTheirPlaceAndTheProfileKeepsItsName)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    ASSERT_FALSE(adobe.isEmpty());
    const Chunk iccp{"iCCP", QByteArray("Adobe RGB (1998)\0\0", 18) + deflated(adobe)};
    const Chunk gama{"gAMA", bytesOf({0, 0, 0xb1, 0x8f})};
    QByteArray chromaticities;  // Adobe RGB's white point and primaries, in 100000ths
    for (quint32 v : {31270u, 32900u, 64000u, 33000u, 21000u, 71000u, 15000u, 6000u})
        put32(chromaticities, v);
    const Chunk chrm{"cHRM", chromaticities};
    const Chunk phys{"pHYs", bytesOf({0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23, 1})};
    const Chunk text{"tEXt", QByteArray("Title\0A title", 13)};
    const Chunk ztxt{"zTXt", QByteArray("Comment\0\0", 9) + deflated("a comment")};
    const Chunk itxt{"iTXt", QByteArray("Author\0\0\0en\0\0Anne", 18)};
    const Chunk own{"abCd", QByteArray("kept")};       // ancillary, safe to copy
    const Chunk unsafe{"abCD", QByteArray("dropped")};  // ancillary, unsafe to copy
    const Chunk later{"tEXt", QByteArray("Software\0after the pixels", 25)};
    const QByteArray original = withChunks(
        qtPng(image), {gama, chrm, iccp, phys, text, ztxt, own, unsafe, itxt}, {later});

    picture::OpenedPicture read;
    const QByteArray saved = resave(original, read);
    const std::vector<Chunk> chunks = chunksOf(saved);
    // The fault: the profile was written without a name and libpng dropped it.
    const std::vector<std::string> expected{"IHDR", "gAMA", "cHRM", "iCCP", "pHYs", "tEXt",
                                            "zTXt", "abCd", "iTXt", "IDAT", "tEXt", "IEND"};
    EXPECT_EQ(typesOf(chunks), expected);
    for (const Chunk& kept : {gama, chrm, iccp, phys, text, ztxt, own, itxt}) {
        const Chunk* c = find(chunks, kept.type);
        ASSERT_NE(c, nullptr) << kept.type;
        EXPECT_EQ(c->data, kept.data) << kept.type;
    }
    EXPECT_EQ(chunks[chunks.size() - 2].data, later.data);

    const QString file = path(QStringLiteral("saved.png"));
    EXPECT_TRUE(pngcheckAccepts(file));
    const ReadBack back = readByLibpng(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.iccName, "Adobe RGB (1998)");
    EXPECT_EQ(back.icc, adobe);
}

TEST_F(PngChunks, AProfileFromAnotherFormatIsWrittenWithAName)
{
    // A JPEG's profile saved as PNG: libexiv2 used to write that iCCP with an empty name.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(90, 90, 200));
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray jpeg = picturetest::encode(image, "jpeg");
    ASSERT_FALSE(jpeg.isEmpty());
    const QString original = path(QStringLiteral("photo.jpg"));
    ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(original, jpeg));
    picture::OpenedPicture read;
    ASSERT_FALSE(picture::readPicture(original, read).has_value());
    const QString saved = path(QStringLiteral("saved.png"));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "png", read.metadata));
    EXPECT_TRUE(pngcheckAccepts(saved));
    const ReadBack back = readByLibpng(saved);
    ASSERT_TRUE(back.ok);
    EXPECT_FALSE(back.iccName.empty());
    EXPECT_EQ(back.icc, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
}

// The pixels are saved upright, so the eXIf chunk's orientation must say so, its other bytes
// as they were.
TEST_F(PngChunks, AnExifOrientationIsAppliedOnReadAndSetToUprightOnSave)
{
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(80 * x, 120 * y, 50));
    // Big-endian TIFF, one directory with one entry: orientation 6 (turn a quarter clockwise).
    const QByteArray turned("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    QByteArray upright = turned;
    upright[19] = '\x01';
    picture::OpenedPicture read;
    const std::vector<Chunk> chunks = chunksOf(resave(withChunks(qtPng(image), {{"eXIf", turned}}, {}), read));
    EXPECT_EQ(read.rgb.size(), QSize(2, 3));
    // Stored (0, 1) is shown top left once turned a quarter clockwise.
    EXPECT_EQ(read.rgb.pixel(0, 0), image.pixel(0, 1));
    const Chunk* exif = find(chunks, "eXIf");
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->data, upright);
    EXPECT_TRUE(pngcheckAccepts(path(QStringLiteral("saved.png"))));
}

// A small profile for grey pixels: a header and a linear grey curve (libpng finds fault with
// it, so only its bytes are compared).
QByteArray greyProfile()
{
    QByteArray icc(156, '\0');
    const auto at = [&icc](int offset, const QByteArray& bytes) { icc.replace(offset, bytes.size(), bytes); };
    QByteArray number;
    put32(number, 156);
    at(0, number);
    at(128, bytesOf({0, 0, 0, 1}));
    at(132, "kTRC");
    at(136, bytesOf({0, 0, 0, 144, 0, 0, 0, 12}));
    at(144, "curv");
    at(8, bytesOf({2, 0x10, 0, 0}));
    at(12, "mntr");
    at(16, "GRAY");
    at(20, "XYZ ");
    at(36, "acsp");
    at(68, bytesOf({0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d}));  // D50
    return icc;
}

// A grey picture stays grey with its grey profile; painted in colour it becomes RGB, and a grey
// profile is not put on RGB pixels.
TEST_F(PngChunks, AGreyPngStaysGreyWithItsProfileAndNoGreyProfileGoesOnColour)
{
    QImage grey(6, 4, QImage::Format_Grayscale8);
    grey.fill(QColor(128, 128, 128));
    const QByteArray icc = greyProfile();
    const QByteArray original =
        withChunks(qtPng(grey), {{"iCCP", QByteArray("Grey\0\0", 6) + deflated(icc)}}, {});
    picture::OpenedPicture read;
    const std::vector<Chunk> chunks = chunksOf(resave(original, read));
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(int(uchar(chunks[0].data[9])), 0) << "colour type";
    const Chunk* iccp = find(chunks, "iCCP");
    ASSERT_NE(iccp, nullptr);
    EXPECT_EQ(iccp->data, QByteArray("Grey\0\0", 6) + deflated(icc));
    const QString saved = path(QStringLiteral("saved.png"));
    EXPECT_TRUE(pngcheckAccepts(saved));
    ReadBack back = readByLibpng(saved);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.rgba.pixel(5, 3), qRgb(128, 128, 128));

    read.rgb.setPixel(1, 1, qRgb(255, 0, 0));
    ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "png", read.metadata));
    back = readByLibpng(saved);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(find(chunksOf(picturetest::readFile(saved)), "iCCP"), nullptr);
    EXPECT_EQ(back.rgba.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_TRUE(pngcheckAccepts(saved));
}

struct LayoutCase {
    const char* name;
    std::function<QByteArray()> make;  // the original PNG
    QByteArray sbit;                   // the sBIT the saved file should have
    QByteArray bkgd;                   // the bKGD the saved file should have
    bool palette = false;              // the saved file keeps the original's palette
};

// Chunks whose bytes depend on the colour type are written again for 8-bit RGB(A), or grey.
TEST_F(PngChunks, SignificantBitsAndBackgroundAreWrittenForTheSavedLayout)
{
    const LayoutCase cases[] = {
        {"palette",
         [] {
             QImage indexed(4, 2, QImage::Format_Indexed8);
             indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
             indexed.fill(1);
             return withChunks(qtPng(indexed), {{"sBIT", bytesOf({5, 6, 5})}},
                               {});
         },
         bytesOf({5, 6, 5}), {}, true},
        {"16-bit grey",
         [] {
             QImage grey(4, 2, QImage::Format_Grayscale16);
             grey.fill(Qt::gray);
             return withChunks(qtPng(grey),
                               {{"sBIT", bytesOf({12})}, {"bKGD", bytesOf({0x80, 0x00})}}, {});
         },
         bytesOf({8}), bytesOf({0, 128})},
        {"8-bit RGB with alpha",
         [] {
             QImage rgba(4, 2, QImage::Format_ARGB32);
             rgba.fill(qRgba(1, 2, 3, 128));
             return withChunks(qtPng(rgba),
                               {{"sBIT", bytesOf({8, 7, 6, 5})},
                                {"bKGD", bytesOf({0, 10, 0, 20, 0, 30})}}, {});
         },
         bytesOf({8, 7, 6, 5}), bytesOf({0, 10, 0, 20, 0, 30})},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        picture::OpenedPicture read;
        const std::vector<Chunk> chunks = chunksOf(resave(c.make(), read));
        const Chunk* sbit = find(chunks, "sBIT");
        ASSERT_NE(sbit, nullptr);
        EXPECT_EQ(sbit->data, c.sbit);
        const Chunk* bkgd = find(chunks, "bKGD");
        if (c.bkgd.isEmpty()) {
            EXPECT_EQ(bkgd, nullptr);
        } else {
            ASSERT_NE(bkgd, nullptr);
            EXPECT_EQ(bkgd->data, c.bkgd);
        }
        EXPECT_EQ(find(chunks, "PLTE") != nullptr, c.palette);
        EXPECT_TRUE(pngcheckAccepts(path(QStringLiteral("saved.png"))));
    }
}

namespace {

struct PaletteRead {
    int colourType = -1;
    int depth = 0;
    QByteArray plte;
    QByteArray trns;
};

PaletteRead paletteRead(const QByteArray& png)
{
    PaletteRead read;
    for (const Chunk& c : chunksOf(png)) {
        if (c.type == "IHDR") {
            read.depth = uchar(c.data[8]);
            read.colourType = uchar(c.data[9]);
        } else if (c.type == "PLTE") {
            read.plte = c.data;
        } else if (c.type == "tRNS") {
            read.trns = c.data;
        }
    }
    return read;
}

// A palette PNG of `colours` (ARGB) at `depth` bits an index, made with libpng, whose pixels
// run through the palette in order, pixel after pixel.
QByteArray palettePng(const std::vector<QRgb>& colours, int depth, QSize size)
{
    std::vector<png_color> plte;
    std::vector<png_byte> trns;
    for (QRgb c : colours) {
        plte.push_back({png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
        trns.push_back(png_byte(qAlpha(c)));
    }
    while (!trns.empty() && trns.back() == 255)
        trns.pop_back();
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<QByteArray*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), qsizetype(length));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte.data(), int(plte.size()));
    if (!trns.empty())
        png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    png_set_packing(png);
    std::vector<png_byte> row(std::size_t(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            row[std::size_t(x)] = png_byte((y * size.width() + x) % int(colours.size()));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// The fault: a palette PNG was saved in full colour, three or four times its size, its palette
// and the transparency of its entries gone. It stays a palette PNG, its entries where they
// were, while the edited picture fits in 256 entries; the pixels read back are the picture's.
TEST_F(PngChunks, APalettePngStaysOneWhileThePictureFitsInAPalette)
{
    const std::vector<QRgb> four = {qRgb(255, 0, 0), qRgba(0, 0, 255, 0), qRgb(0, 200, 0),
                                    qRgba(9, 9, 9, 128)};
    std::vector<QRgb> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(qRgb(i, 255 - i, i / 2));
    const struct {
        const char* name;
        std::vector<QRgb> colours;
        int depth;
        std::vector<QRgb> painted;  // colours put into the picture, one a pixel from the top-left
        int depthSaved;             // 0: saved in full colour
    } cases[] = {
        {"unchanged, 2 bits an index", four, 2, {}, 2},
        {"a colour added, still 2 bits", {four.begin(), four.begin() + 3}, 2, {qRgb(7, 7, 7)}, 2},
        {"colours added past 4 entries", four, 2, {qRgb(1, 1, 1), qRgb(2, 2, 2)}, 4},
        {"one of the entries painted", four, 2, {qRgb(0, 200, 0)}, 2},
        {"8 bits, up to 256 entries", many, 8,
         {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12), qRgb(13, 14, 15),
          qRgb(16, 17, 18)},
         8},
        {"past 256 entries", many, 8,
         {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12), qRgb(13, 14, 15),
          qRgb(16, 17, 18), qRgb(19, 20, 21)},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = palettePng(c.colours, c.depth, QSize(23, 17));
        ASSERT_FALSE(original.isEmpty());
        const QString file = path(QStringLiteral("palette.png"));
        ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(file, original));
        picture::OpenedPicture read;
        ASSERT_FALSE(picture::readPicture(file, read).has_value());
        for (std::size_t i = 0; i < c.painted.size(); ++i)
            read.rgb.setPixel(int(i), 0, c.painted[i]);
        if (!c.painted.empty() && !read.alpha.isNull())
            std::fill_n(read.alpha.scanLine(0), c.painted.size(), uchar(255));
        EXPECT_EQ(picture::outgrowsPalette(read.rgb, read.alpha, original), c.depthSaved == 0);

        const QString saved = path(QStringLiteral("saved.png"));
        ASSERT_FALSE(picture::writePicture(saved, read.rgb, read.alpha, "png", read.metadata));
        const QByteArray bytes = picturetest::readFile(saved);
        const PaletteRead back = paletteRead(bytes);
        const PaletteRead before = paletteRead(original);
        if (c.depthSaved == 0) {
            EXPECT_EQ(back.colourType, 2);
            EXPECT_TRUE(back.plte.isEmpty());
        } else {
            EXPECT_EQ(back.colourType, 3);
            EXPECT_EQ(back.depth, c.depthSaved);
            EXPECT_EQ(back.plte.left(before.plte.size()), before.plte) << "an entry moved";
            EXPECT_EQ(back.trns.left(before.trns.size()), before.trns);
        }
        const ReadBack pixels = readByLibpng(saved);
        ASSERT_TRUE(pixels.ok);
        for (int y = 0; y < read.rgb.height(); ++y)
            for (int x = 0; x < read.rgb.width(); ++x) {
                const QRgb p = read.rgb.pixel(x, y);
                const int a = read.alpha.isNull() ? 255 : read.alpha.constScanLine(y)[x];
                const QRgb expected = qRgba(qRed(p), qGreen(p), qBlue(p), a);
                const uchar* got = pixels.rgba.constScanLine(y) + 4 * x;
                ASSERT_EQ(qRgba(got[0], got[1], got[2], got[3]), expected) << x << "," << y;
            }
        EXPECT_TRUE(pngcheckAccepts(saved));
    }
}

// Pictures of every shape the writer splits differently: one pixel, one row, and a picture
// large enough to be deflated by several threads, with and without alpha.
TEST(PngImageData, IsOneStreamThatGivesBackEveryPixel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QSize sizes[] = {{1, 1}, {777, 1}, {1500, 2100}};
    for (const QSize size : sizes)
        for (const bool withAlpha : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         (withAlpha ? " with alpha" : ""));
            QImage rgb(size, QImage::Format_RGB32);
            QImage alpha(size, QImage::Format_Alpha8);
            quint32 seed = 12345;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    seed = seed * 1103515245u + 12345u;
                    // Smooth with some noise, as a photo is.
                    rgb.setPixel(x, y, qRgb((x + y) & 0xff, (x * 3) & 0xff, int(seed >> 24) & 0x0f));
                    alpha.scanLine(y)[x] = uchar((seed >> 16) & 0xff);
                }
            const QString file = dir.filePath(QStringLiteral("pixels.png"));
            ASSERT_FALSE(picture::writePicture(file, rgb, withAlpha ? alpha : QImage(), "png", {}));
            EXPECT_TRUE(pngcheckAccepts(file));
            const ReadBack back = readByLibpng(file);
            ASSERT_TRUE(back.ok);
            ASSERT_EQ(back.rgba.size(), size);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb want = rgb.pixel(x, y);
                    const int wantAlpha = withAlpha ? alpha.constScanLine(y)[x] : 255;
                    const uchar* got = back.rgba.constScanLine(y) + 4 * x;
                    if (got[0] != qRed(want) || got[1] != qGreen(want) || got[2] != qBlue(want) ||
                        got[3] != wantAlpha) {
                        ADD_FAILURE() << "first differing pixel at " << x << ", " << y;
                        return;
                    }
                }
        }
}

}  // namespace

namespace {

// An animated PNG of two 4 × 3 frames: acTL, then an fcTL before the image data where the still
// picture is the first frame (or after it where it is not), then the second frame's fcTL and
// fdAT.
QByteArray animatedPng(bool stillIsFirstFrame)
{
    QImage first(4, 3, QImage::Format_RGB32);
    first.fill(qRgb(200, 20, 20));
    QImage second(4, 3, QImage::Format_RGB32);
    second.fill(qRgb(20, 20, 200));
    const auto control = [](quint32 sequence) {
        QByteArray fctl;
        for (quint32 v : {sequence, 4u, 3u, 0u, 0u})
            put32(fctl, v);
        fctl.append(bytesOf({0, 1, 0, 10, 0, 0}));  // a tenth of a second, no dispose or blend
        return Chunk{"fcTL", fctl};
    };
    QByteArray actl;
    put32(actl, 2);  // frames
    put32(actl, 0);  // played for ever
    QByteArray fdat;
    put32(fdat, 2);
    fdat.append(find(chunksOf(qtPng(second)), "IDAT")->data);
    std::vector<Chunk> out;
    for (const Chunk& c : chunksOf(qtPng(first))) {
        if (c.type == "IHDR") {
            out.push_back(c);
            out.push_back({"acTL", actl});
            if (stillIsFirstFrame)
                out.push_back(control(0));
        } else if (c.type == "IDAT") {
            out.push_back(c);
        }
    }
    if (!stillIsFirstFrame)
        out.push_back(control(0));
    out.push_back(control(1));
    out.push_back({"fdAT", fdat});
    out.push_back({"IEND", {}});
    return pngOf(out);
}

}  // namespace

TEST_F(PngChunks, AnAnimatedPngCountsItsFramesAndIsSavedAsOneWholeStillPicture)
{
    // The fault: the frames were not counted, so a save over the file dropped them unasked.
    struct Case {
        bool stillIsFirstFrame;
        int frames;
        const char* lost;
    };
    for (const Case& c : {Case{true, 2, "the animation's other frame"},
                          Case{false, 3, "the animation's other 2 frames"}}) {
        SCOPED_TRACE(c.stillIsFirstFrame);
        const QByteArray original = animatedPng(c.stillIsFirstFrame);
        const QString file = path(QStringLiteral("animated.png"));
        ASSERT_NO_FATAL_FAILURE(picturetest::writeFile(file, original));
        ASSERT_TRUE(pngcheckAccepts(file));

        picture::OpenedPicture read;
        const QByteArray saved = resave(original, read);
        EXPECT_EQ(read.contents.frames, c.frames);
        EXPECT_EQ(read.rgb.pixel(0, 0), qRgb(200, 20, 20));
        EXPECT_EQ(picture::savingLoses(read.contents, false, "png"), QStringList{c.lost});
        EXPECT_TRUE(picture::savingLoses(read.contents, false, "tiff").contains(c.lost));

        // No animation chunk is left over the one picture written.
        const std::vector<std::string> expected{"IHDR", "IDAT", "IEND"};
        EXPECT_EQ(typesOf(chunksOf(saved)), expected);
        EXPECT_TRUE(pngcheckAccepts(path(QStringLiteral("saved.png"))));
    }
}

TEST_F(PngChunks, AStillPngHasOneFrame)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    picture::OpenedPicture read;
    resave(qtPng(image), read);
    EXPECT_EQ(read.contents.frames, 1);
    EXPECT_TRUE(picture::savingLoses(read.contents, false, "png").isEmpty());
}
