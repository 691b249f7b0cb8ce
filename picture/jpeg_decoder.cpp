#include "picture/jpeg_decoder.h"

#include "picture/jpeg_bands.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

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

void reportTo(jpeg_decompress_struct& info, ErrorManager& errors)
{
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = noteWarning;
}

// Reads the header of `jpeg` into `info`. An error leaves by longjmp to the caller's setjmp,
// past this frame, which holds nothing with a destructor.
void readHeader(jpeg_decompress_struct& info, const QByteArray& jpeg)
{
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
}

// The image `settings` gives for a decode of `size` (a fresh one where it gives none); null
// where it gives one of another size or format, or none could be had.
QImage imageFor(const JpegDecodeSettings& settings, QSize size)
{
    QImage image = settings.allocate ? settings.allocate(size) : QImage(size, QImage::Format_RGB32);
    if (image.size() != size || image.format() != QImage::Format_RGB32)
        return QImage();
    return image;
}

// The decode itself, kept apart with nothing that has a destructor, since an error leaves it
// by longjmp; what it makes goes to `out`.
void decode(const QByteArray& jpeg, const JpegDecodeSettings& settings, JpegDecoded& out)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    reportTo(info, errors);
    if (setjmp(errors.back)) {
        out.outcome = errors.base.msg_code == JERR_OUT_OF_MEMORY ? JpegDecoded::Outcome::NoMemory
                                                                 : JpegDecoded::Outcome::Damaged;
        out.image = QImage();
        jpeg_destroy_decompress(&info);
        return;
    }
    readHeader(info, jpeg);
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
    out.image = imageFor(settings, size);
    if (out.image.isNull()) {
        out.outcome = JpegDecoded::Outcome::NoMemory;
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

// The stored size and the size a decode at `eighths` gives, from the header alone; false
// where libjpeg cannot read it. Nothing with a destructor, as in decode().
bool outputSize(const QByteArray& jpeg, const JpegDecodeSettings& settings, QSize& stored,
                QSize& output, int& eighths)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    reportTo(info, errors);
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    readHeader(info, jpeg);
    stored = QSize(int(info.image_width), int(info.image_height));
    eighths = settings.eighths ? settings.eighths(stored) : 8;
    const bool rgb = info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
    if (rgb && eighths >= 1 && eighths <= 8) {
        info.scale_num = static_cast<unsigned>(eighths);
        info.scale_denom = 8;
        jpeg_calc_output_dimensions(&info);
        output = QSize(int(info.output_width), int(info.output_height));
    }
    jpeg_destroy_decompress(&info);
    return rgb && eighths >= 1 && eighths <= 8;
}

// The decode of `bands` of `jpeg` on threads at once, each into its own rows of the image;
// nothing where any band fails (the whole decode then says why).
std::optional<JpegDecoded> decodeBands(const QByteArray& jpeg, const std::vector<JpegBand>& bands,
                                       const JpegDecodeSettings& settings)
{
    JpegDecoded whole;
    QSize size;
    int eighths = 0;
    if (!outputSize(jpeg, settings, whole.stored, size, eighths))
        return std::nullopt;
    whole.image = imageFor(settings, size);
    if (whole.image.isNull())
        return std::nullopt;
    uchar* const pixels = whole.image.bits();
    const qsizetype rowBytes = whole.image.bytesPerLine();
    std::vector<JpegDecoded::Outcome> outcomes(bands.size(), JpegDecoded::Outcome::Damaged);
    const auto decodeBand = [&](std::size_t i) {
        JpegDecodeSettings band;
        band.eighths = [eighths](QSize) { return eighths; };
        band.fast = true;
        // A band's rows start at a whole MCU row, which every scale makes a whole row.
        const int top = bands[i].top * eighths / 8;
        band.allocate = [&, top](QSize rows) {
            if (rows.width() != size.width() || top + rows.height() > size.height())
                return QImage();
            return QImage(pixels + top * rowBytes, rows.width(), rows.height(), rowBytes,
                          QImage::Format_RGB32);
        };
        outcomes[i] = decodeJpeg(bands[i].jpeg, band).outcome;
    };
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < bands.size(); ++i)
        others.emplace_back(decodeBand, i);
    decodeBand(0);
    for (std::thread& t : others)
        t.join();
    for (const JpegDecoded::Outcome outcome : outcomes)
        if (outcome != JpegDecoded::Outcome::Decoded)
            return std::nullopt;
    whole.outcome = JpegDecoded::Outcome::Decoded;
    return whole;
}

}  // namespace

JpegDecoded decodeJpeg(const QByteArray& jpeg, const JpegDecodeSettings& settings)
{
    // Plain upsampling keeps each MCU row to itself, so that bands decoded apart give the
    // same rows.
    if (settings.threads > 1 && settings.fast && !settings.rowsDecoded) {
        const std::vector<JpegBand> bands = jpegBands(jpeg, settings.threads);
        if (!bands.empty())
            if (std::optional<JpegDecoded> banded = decodeBands(jpeg, bands, settings))
                return std::move(*banded);
    }
    JpegDecoded out;
    decode(jpeg, settings, out);
    return out;
}

}  // namespace picture
