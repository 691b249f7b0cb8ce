#include "picture/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace picture {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRX is RGB32 only on a little-endian machine");

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decode's start. A warning that the data ended early is noted, none printed.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
    bool cutShort = false;
};

void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

void noteWarning(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && errors->base.msg_code == JWRN_JPEG_EOF)
        errors->cutShort = true;
}

// The decode itself, kept apart with nothing that has a destructor, since an error leaves it
// by longjmp; what it makes goes to `out`.
void decode(const QByteArray& jpeg, const JpegDecodeSettings& settings, JpegDecoded& out)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = noteWarning;
    if (setjmp(errors.back)) {
        out.outcome = errors.base.msg_code == JERR_OUT_OF_MEMORY ? JpegDecoded::Outcome::NoMemory
                                                                 : JpegDecoded::Outcome::Damaged;
        out.image = QImage();
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    out.stored = QSize(int(info.image_width), int(info.image_height));
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        out.outcome = JpegDecoded::Outcome::NotRgb;
        jpeg_destroy_decompress(&info);
        return;
    }
    const int eighths = settings.eighths ? settings.eighths(out.stored) : 8;
    if (eighths < 1 || eighths > 8) {
        out.outcome = JpegDecoded::Outcome::Skipped;
        jpeg_destroy_decompress(&info);
        return;
    }
    info.scale_num = static_cast<unsigned>(eighths);
    info.scale_denom = 8;
    // The X byte comes as 0xff, which is Format_RGB32's layout on a little-endian machine.
    info.out_color_space = JCS_EXT_BGRX;
    if (settings.fast) {
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
    }
    jpeg_start_decompress(&info);
    const QSize size(int(info.output_width), int(info.output_height));
    out.image = settings.allocate ? settings.allocate(size)
                                  : QImage(size, QImage::Format_RGB32);
    if (out.image.isNull() || out.image.size() != size ||
        out.image.format() != QImage::Format_RGB32) {
        out.outcome = JpegDecoded::Outcome::NoMemory;
        out.image = QImage();
        jpeg_destroy_decompress(&info);
        return;
    }
    // Taken once: what rowsDecoded is shown is this very memory, written row by row.
    uchar* const pixels = out.image.bits();
    const qsizetype rowBytes = out.image.bytesPerLine();
    int told = 0;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + qsizetype(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
        const int rows = int(info.output_scanline);
        if (settings.rowsDecoded &&
            (rows - told >= JpegDecodeSettings::RowsBand || rows == size.height())) {
            told = rows;
            settings.rowsDecoded(out.image, rows);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out.outcome = errors.cutShort ? JpegDecoded::Outcome::CutShort
                                  : JpegDecoded::Outcome::Decoded;
}

}  // namespace

JpegDecoded decodeJpeg(const QByteArray& jpeg, const JpegDecodeSettings& settings)
{
    JpegDecoded out;
    decode(jpeg, settings, out);
    return out;
}

}  // namespace picture
