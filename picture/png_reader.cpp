#include "picture/png_reader.h"

#include "picture/large_image.h"

#include <png.h>

#include <QByteArrayView>
#include <QImage>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>

namespace picture {

namespace {

struct Source {
    const QByteArray* bytes = nullptr;
    qsizetype at = 0;
    std::string error;
};

void readBytes(png_structp png, png_bytep into, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (qsizetype(length) > source->bytes->size() - source->at)
        png_error(png, "cut short");
    std::memcpy(into, source->bytes->constData() + source->at, length);
    source->at += qsizetype(length);
}

[[noreturn]] void fail(png_structp png, png_const_charp message)
{
    static_cast<Source*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 8;
    bool hasAlpha = false;
    int passes = 1;
    // The colour chunks, where there is no iCCP chunk.
    bool srgb = false;
    double gamma = 0;  // the file's (0.45455 for a display gamma of 2.2); 0: no gAMA chunk
    bool chromaticities = false;
    double white[2] = {}, red[2] = {}, green[2] = {}, blue[2] = {};
};

// The colour space of the file's colour chunks, as Qt's PNG reader would make it; invalid where
// there are none.
QColorSpace spaceOf(const Layout& layout)
{
    if (layout.srgb)
        return QColorSpace(QColorSpace::SRgb);
    // gAMA 0.45455 with sRGB's chromaticities, or none, is what writers put beside an sRGB
    // chunk or in its place (ImageMagick writes it into every PNG): read as the sRGB it stands
    // for, as other viewers read it, not as a pure power curve a few levels darker in the
    // shadows.
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.001; };
    const bool srgbPrimaries =
        !layout.chromaticities ||
        (near(layout.white[0], 0.3127) && near(layout.white[1], 0.3290) &&
         near(layout.red[0], 0.64) && near(layout.red[1], 0.33) && near(layout.green[0], 0.30) &&
         near(layout.green[1], 0.60) && near(layout.blue[0], 0.15) && near(layout.blue[1], 0.06));
    if (std::abs(layout.gamma - 0.45455) < 0.0001 && srgbPrimaries)
        return QColorSpace(QColorSpace::SRgb);
    const bool gamma = layout.gamma > 0;
    if (!gamma && !layout.chromaticities)
        return {};
    const auto transfer = gamma ? QColorSpace::TransferFunction::Gamma
                                : QColorSpace::TransferFunction::SRgb;
    const float value = gamma ? float(1.0 / layout.gamma) : 0.0f;
    if (!layout.chromaticities)
        return QColorSpace(QColorSpace::Primaries::SRgb, transfer, value);
    const auto point = [](const double (&xy)[2]) { return QPointF(xy[0], xy[1]); };
    return QColorSpace(point(layout.white), point(layout.red), point(layout.green),
                       point(layout.blue), transfer, value);
}

// libpng leaves by longjmp on any error: the two steps below hold nothing with a destructor,
// and return false then, with libpng's message in the source's `error`.

// Reads the header and sets the transforms that give B, G, R, A (or filler) bytes a pixel, the
// layout of RGB32 and ARGB32 in a little-endian machine's memory.
bool readHeader(png_structp png, png_infop info, Source& source, Layout& layout)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &source, &readBytes);
    // The side limit is this program's, checked by the caller with the size in its message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.depth = png_get_bit_depth(png, info);
    if (!png_get_valid(png, info, PNG_INFO_iCCP)) {
        layout.srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
        if (!png_get_gAMA(png, info, &layout.gamma))
            layout.gamma = 0;
        layout.chromaticities =
            png_get_cHRM(png, info, &layout.white[0], &layout.white[1], &layout.red[0],
                         &layout.red[1], &layout.green[0], &layout.green[1], &layout.blue[0],
                         &layout.blue[1]) != 0;
    }
    if (layout.width > png_uint_32(MaxPictureSide) || layout.height > png_uint_32(MaxPictureSide))
        return true;
    const int colour = png_get_color_type(png, info);
    layout.hasAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 ||
                      png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    if (layout.depth == 16)
        png_set_scale_16(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!layout.hasAlpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(layout.width) * 4)
        png_error(png, "unexpected row layout");
    return true;
}

// Decodes the rows into `rgb` (RGB32 lines `rgbStride` bytes apart) and, with alpha, moves
// each complete row's alpha to `alpha` (lines `alphaStride` apart); then reads the chunks up
// to the end chunk, so that a file cut short there is found damaged too.
bool readRows(png_structp png, const Layout& layout, uchar* rgb, qsizetype rgbStride, uchar* alpha,
              qsizetype alphaStride)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 0; pass < layout.passes; ++pass)
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            uchar* row = rgb + qsizetype(y) * rgbStride;
            png_read_row(png, row, nullptr);
            if (!layout.hasAlpha || pass != layout.passes - 1)
                continue;
            auto* line = reinterpret_cast<quint32*>(row);
            uchar* a = alpha + qsizetype(y) * alphaStride;
            for (png_uint_32 x = 0; x < layout.width; ++x) {
                a[x] = uchar(line[x] >> 24);
                line[x] |= 0xff000000u;
            }
        }
    png_read_end(png, nullptr);
    return true;
}

// The frames of an animated PNG: its acTL chunk's count, and the still picture besides them
// where the first fcTL chunk follows the image data (the still picture is then not one of the
// animation's frames); 1 for a PNG without animation. libpng reads no animation chunks, so
// they are walked here; a chunk that runs past the end stops the walk.
int framesOf(const QByteArray& bytes)
{
    const auto be32 = [&](qsizetype at) {
        const auto* u = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
    };
    quint32 frames = 0;
    qsizetype at = 8;
    while (at + 12 <= bytes.size()) {
        const quint32 length = be32(at);
        if (length > quint32(bytes.size() - at - 12))
            break;
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        if (type == "acTL" && length >= 8) {
            frames = be32(at + 8);
        } else if (type == "fcTL") {
            break;  // before the image data: the still picture is the first frame
        } else if (type == "IDAT" || type == "IEND") {
            if (frames > 0 && type == "IDAT")
                ++frames;  // no fcTL before it: the still picture is not one of the frames
            break;
        }
        at += 12 + qsizetype(length);
    }
    if (frames == 0)
        return 1;
    return int(std::min<quint32>(frames, quint32(std::numeric_limits<int>::max())));
}

}  // namespace

bool looksLikePng(const QByteArray& bytes)
{
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) == 0;
}

std::optional<QString> readPng(const QByteArray& bytes, OpenedPicture& out,
                               QColorSpace& chunkSpace)
{
    Source source;
    source.bytes = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, &fail, &ignoreWarning);
    if (!png)
        return QStringLiteral("not enough memory to read it");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return QStringLiteral("not enough memory to read it");
    }
    const QString noMemory = QStringLiteral("not enough memory to read it");
    const auto failure = [&]() -> QString {
        png_destroy_read_struct(&png, &info, nullptr);
        if (source.error.find("memory") != std::string::npos)
            return noMemory;
        return QStringLiteral("the file is damaged or cut short");
    };
    Layout layout;
    if (!readHeader(png, info, source, layout))
        return failure();
    if (layout.width > png_uint_32(MaxPictureSide) || layout.height > png_uint_32(MaxPictureSide)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return QStringLiteral("too large: %1 × %2 pixels, the limit is %3 pixels a side")
            .arg(layout.width).arg(layout.height).arg(MaxPictureSide);
    }
    // Written whole as soon as made: memory that a first write does not fault in 4 KB at a time.
    const QSize size(int(layout.width), int(layout.height));
    QImage rgb = largeImage(size, QImage::Format_RGB32);
    QImage alpha = layout.hasAlpha ? largeImage(size, QImage::Format_Alpha8) : QImage();
    if (rgb.isNull() || alpha.isNull() == layout.hasAlpha) {
        png_destroy_read_struct(&png, &info, nullptr);
        return noMemory;
    }
    if (!readRows(png, layout, rgb.bits(), rgb.bytesPerLine(), layout.hasAlpha ? alpha.bits() : nullptr,
                  layout.hasAlpha ? alpha.bytesPerLine() : 0))
        return failure();
    png_destroy_read_struct(&png, &info, nullptr);
    out.rgb = std::move(rgb);
    out.alpha = std::move(alpha);
    out.deepChannels = layout.depth == 16;
    out.format = "png";
    out.contents.frames = framesOf(bytes);
    chunkSpace = spaceOf(layout);
    return std::nullopt;
}

}  // namespace picture
