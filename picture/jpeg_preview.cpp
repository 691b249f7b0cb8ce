#include "picture/jpeg_preview.h"

#include "upright_image.h"
#include "picture/picture_metadata.h"
#include "picture/picture_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace picture {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decode's start. Warnings (a file cut short) are not printed.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

void keepQuiet(j_common_ptr, int) {}

// The preview's numerator over 8, or 0 where none of 1 to 4 is large enough.
int eighthsFor(QSize stored, bool turned, QSize view)
{
    const QSize picture = turned ? stored.transposed() : stored;
    const double fit = std::min({1.0, double(view.width()) / picture.width(),
                                 double(view.height()) / picture.height()});
    const double neededW = picture.width() * fit, neededH = picture.height() * fit;
    for (int eighths = 1; eighths <= 4; ++eighths) {
        // libjpeg rounds a scaled side up.
        const int w = (picture.width() * eighths + 7) / 8, h = (picture.height() * eighths + 7) / 8;
        if (w >= neededW - 1e-9 && h >= neededH - 1e-9)
            return eighths;
    }
    return 0;
}

// The decode itself, kept apart with nothing that has a destructor, since an error leaves it
// by longjmp. Fills `out` (allocated here once the size is known) and returns whether it did.
bool decodeScaled(const QByteArray& jpeg, QSize view, bool turned, QImage& out, QSize& stored)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = keepQuiet;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    stored = QSize(int(info.image_width), int(info.image_height));
    // A picture the full read refuses gets no view of itself either.
    if (stored.width() > MaxPictureSide || stored.height() > MaxPictureSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int eighths = eighthsFor(stored, turned, view);
    if (eighths == 0 || info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.scale_num = static_cast<unsigned>(eighths);
    info.scale_denom = 8;
    // The X byte comes as 0xff, which is Format_RGB32's layout on a little-endian machine;
    // the fast paths suit a view that the full picture soon replaces.
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    out = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (out.isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<JpegPreview> jpegPreview(const QByteArray& jpeg, QSize view)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRX is RGB32 only on a little-endian machine");
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xff ||
        static_cast<unsigned char>(jpeg[1]) != 0xd8 || view.isEmpty())
        return std::nullopt;
    const Metadata metadata = readMetadata(jpeg, QByteArrayLiteral("jpeg"));
    const int orientation = metadata.exifOrientation();
    const bool turned = orientation >= 5;
    QImage scaled;
    QSize stored;
    if (!decodeScaled(jpeg, view, turned, scaled, stored))
        return std::nullopt;
    JpegPreview preview;
    preview.pictureSize = turned ? stored.transposed() : stored;
    preview.image = uprightImage(scaled, orientation);
    preview.profile = colourProfile(metadata);
    if (preview.image.isNull())
        return std::nullopt;
    return preview;
}

}  // namespace picture
