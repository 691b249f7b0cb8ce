#include "picture/jpeg_coefficients.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace picture {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the setjmp of the call that started the work, with libjpeg's words kept. Warnings (a
// file with extra bytes, say) are not printed.
struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void noMessage(j_common_ptr, int) {}

void setUpErrors(ErrorManager& errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.emit_message = noMessage;
    errors.message[0] = '\0';
}

JpegColourModel modelOf(const jpeg_decompress_struct& info)
{
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: return info.num_components == 1 ? JpegColourModel::Grey : JpegColourModel::Other;
    case JCS_YCbCr: return info.num_components == 3 ? JpegColourModel::YCbCr : JpegColourModel::Other;
    case JCS_RGB: return info.num_components == 3 ? JpegColourModel::Rgb : JpegColourModel::Other;
    default: return JpegColourModel::Other;
    }
}

// Whether every component's sampling factors divide the largest ones, which is all libjpeg's
// downsampling does.
bool wholeRatios(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (info.max_h_samp_factor % component.h_samp_factor != 0 ||
            info.max_v_samp_factor % component.v_samp_factor != 0)
            return false;
    }
    return true;
}

// The header of `bytes` read into `info` (created by the caller); false where it is no JPEG.
bool readHeader(jpeg_decompress_struct& info, ErrorManager& errors, const QByteArray& bytes)
{
    info.err = &errors.manager;
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
}

struct Header {
    JpegColourModel model = JpegColourModel::NotJpeg;
    bool patchable = false;
};

Header header(const QByteArray& bytes)
{
    Header result;
    if (bytes.isEmpty())
        return result;
    jpeg_decompress_struct info{};
    ErrorManager errors;
    setUpErrors(errors);
    if (readHeader(info, errors, bytes)) {
        result.model = modelOf(info);
        result.patchable = result.model != JpegColourModel::Other && info.data_precision == 8 &&
                           wholeRatios(info);
    }
    jpeg_destroy_decompress(&info);
    return result;
}

// --- Encoding one block as libjpeg's compressor does -------------------------------------

// RGB to YCbCr in libjpeg's fixed point (16 fraction bits, rounded as its converter rounds).
constexpr int Scale = 16;
constexpr int fix(double x) { return static_cast<int>(x * (1 << Scale) + 0.5); }
constexpr int Half = 1 << (Scale - 1);
constexpr int ChromaOffset = 128 << Scale;

inline int luma(int r, int g, int b)
{
    return (fix(0.29900) * r + fix(0.58700) * g + fix(0.11400) * b + Half) >> Scale;
}
inline int blueChroma(int r, int g, int b)
{
    return (-fix(0.16874) * r - fix(0.33126) * g + fix(0.50000) * b + ChromaOffset + Half - 1) >>
           Scale;
}
inline int redChroma(int r, int g, int b)
{
    return (fix(0.50000) * r - fix(0.41869) * g - fix(0.08131) * b + ChromaOffset + Half - 1) >>
           Scale;
}

// The islow forward DCT of libjpeg (Loeffler, Ligtenberg and Moschytz, 13-bit constants, two
// extra bits between the passes): `block` holds samples less 128 in, coefficients scaled by 8
// out, in natural order. Written here because libjpeg keeps its DCT's element type private.
void forwardDct(int block[64])
{
    constexpr int ConstBits = 13;
    constexpr int PassBits = 2;
    constexpr long F0_298 = 2446, F0_390 = 3196, F0_541 = 4433, F0_765 = 6270, F0_899 = 7373,
                   F1_175 = 9633, F1_501 = 12299, F1_847 = 15137, F1_961 = 16069, F2_053 = 16819,
                   F2_562 = 20995, F3_072 = 25172;
    const auto descale = [](long x, int n) { return static_cast<int>((x + (1L << (n - 1))) >> n); };

    for (int pass = 0; pass < 2; ++pass) {
        const int step = pass == 0 ? 1 : 8;   // along a row, then down a column
        const int next = pass == 0 ? 8 : 1;
        const int oddShift = pass == 0 ? ConstBits - PassBits : ConstBits + PassBits;
        for (int line = 0; line < 8; ++line) {
            int* d = block + line * next;
            const long tmp0 = d[0] + d[7 * step], tmp7 = d[0] - d[7 * step];
            const long tmp1 = d[step] + d[6 * step], tmp6 = d[step] - d[6 * step];
            const long tmp2 = d[2 * step] + d[5 * step], tmp5 = d[2 * step] - d[5 * step];
            const long tmp3 = d[3 * step] + d[4 * step], tmp4 = d[3 * step] - d[4 * step];

            const long tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
            const long tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
            if (pass == 0) {
                d[0] = static_cast<int>((tmp10 + tmp11) << PassBits);
                d[4 * step] = static_cast<int>((tmp10 - tmp11) << PassBits);
            } else {
                d[0] = descale(tmp10 + tmp11, PassBits);
                d[4 * step] = descale(tmp10 - tmp11, PassBits);
            }
            const long even = (tmp12 + tmp13) * F0_541;
            d[2 * step] = descale(even + tmp13 * F0_765, oddShift);
            d[6 * step] = descale(even - tmp12 * F1_847, oddShift);

            const long z1 = -(tmp4 + tmp7) * F0_899;
            const long z2 = -(tmp5 + tmp6) * F2_562;
            const long z5 = (tmp4 + tmp6 + tmp5 + tmp7) * F1_175;
            const long z3 = -(tmp4 + tmp6) * F1_961 + z5;
            const long z4 = -(tmp5 + tmp7) * F0_390 + z5;
            d[7 * step] = descale(tmp4 * F0_298 + z1 + z3, oddShift);
            d[5 * step] = descale(tmp5 * F2_053 + z2 + z4, oddShift);
            d[3 * step] = descale(tmp6 * F3_072 + z2 + z3, oddShift);
            d[step] = descale(tmp7 * F1_501 + z1 + z4, oddShift);
        }
    }
}

// The coefficients of `block` (as forwardDct leaves them) divided by the table's steps, rounded
// half away from zero as libjpeg's quantiser rounds.
void quantise(const int block[64], const JQUANT_TBL& table, JBLOCK out)
{
    for (int i = 0; i < 64; ++i) {
        const int divisor = table.quantval[i] << 3;
        const int value = block[i];
        const int magnitude = (std::abs(value) + (divisor >> 1)) / divisor;
        out[i] = static_cast<JCOEF>(value < 0 ? -magnitude : magnitude);
    }
}

// Where stored pixel (x, y) of a `width` × `height` stored picture is in the upright one, for
// EXIF orientation 1 to 8 (mirrored and flipped first, then turned a quarter clockwise).
inline void uprightPosition(int orientation, int width, int height, int x, int y, int& ux, int& uy)
{
    switch (orientation) {
    case 2: ux = width - 1 - x; uy = y; break;
    case 3: ux = width - 1 - x; uy = height - 1 - y; break;
    case 4: ux = x; uy = height - 1 - y; break;
    case 5: ux = y; uy = x; break;
    case 6: ux = height - 1 - y; uy = x; break;
    case 7: ux = height - 1 - y; uy = width - 1 - x; break;
    case 8: ux = y; uy = width - 1 - x; break;
    default: ux = x; uy = y; break;
    }
}

// The largest MCU libjpeg writes: sampling factors up to 4.
constexpr int MaxMcuSide = 4 * 8;

// Encodes MCU (`mcuX`, `mcuY`) again from `rgb` into the coefficient arrays of `info`.
void encodeMcu(jpeg_decompress_struct& info, jvirt_barray_ptr* arrays, const QImage& rgb,
               int orientation, int mcuX, int mcuY)
{
    const int width = static_cast<int>(info.image_width);
    const int height = static_cast<int>(info.image_height);
    const int mcuWidth = info.max_h_samp_factor * 8;
    const int mcuHeight = info.max_v_samp_factor * 8;
    const JpegColourModel model = modelOf(info);

    // The MCU's pixels in each component, before downsampling; past the picture's right and
    // bottom edges the last column and row are repeated, as libjpeg pads them.
    static thread_local int planes[3][MaxMcuSide * MaxMcuSide];
    for (int y = 0; y < mcuHeight; ++y) {
        const int sy = std::min(mcuY * mcuHeight + y, height - 1);
        for (int x = 0; x < mcuWidth; ++x) {
            const int sx = std::min(mcuX * mcuWidth + x, width - 1);
            int ux = 0;
            int uy = 0;
            uprightPosition(orientation, width, height, sx, sy, ux, uy);
            const QRgb pixel = reinterpret_cast<const QRgb*>(rgb.constScanLine(uy))[ux];
            const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
            const int at = y * MaxMcuSide + x;
            switch (model) {
            case JpegColourModel::Grey: planes[0][at] = luma(r, g, b); break;
            case JpegColourModel::Rgb:
                planes[0][at] = r;
                planes[1][at] = g;
                planes[2][at] = b;
                break;
            default:
                planes[0][at] = luma(r, g, b);
                planes[1][at] = blueChroma(r, g, b);
                planes[2][at] = redChroma(r, g, b);
                break;
            }
        }
    }

    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const int across = info.max_h_samp_factor / component.h_samp_factor;
        const int down = info.max_v_samp_factor / component.v_samp_factor;
        const int count = across * down;
        const int* plane = planes[c];
        for (int by = 0; by < component.v_samp_factor; ++by) {
            const JDIMENSION row = static_cast<JDIMENSION>(mcuY * component.v_samp_factor + by);
            if (row >= component.height_in_blocks)
                break;  // a block past the bottom that libjpeg makes up itself
            JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, TRUE);
            for (int bx = 0; bx < component.h_samp_factor; ++bx) {
                const JDIMENSION column =
                    static_cast<JDIMENSION>(mcuX * component.h_samp_factor + bx);
                if (column >= component.width_in_blocks)
                    break;
                int block[64];
                for (int y = 0; y < 8; ++y) {
                    const int top = (by * 8 + y) * down;
                    // libjpeg's 2:1 downsamplers add a bias that alternates along the row, so
                    // that halves do not always round the same way; others round half up.
                    int bias = across == 2 && down == 1 ? 0 : 1;
                    for (int x = 0; x < 8; ++x) {
                        const int left = (bx * 8 + x) * across;
                        int sum = 0;
                        for (int dy = 0; dy < down; ++dy)
                            for (int dx = 0; dx < across; ++dx)
                                sum += plane[(top + dy) * MaxMcuSide + left + dx];
                        int sample = 0;
                        if (count == 1) {
                            sample = sum;
                        } else if (across == 2 && (down == 1 || down == 2)) {
                            sample = (sum + bias) / count;
                            bias = down == 1 ? bias ^ 1 : bias ^ 3;
                        } else {
                            sample = (sum + count / 2) / count;
                        }
                        block[y * 8 + x] = sample - 128;
                    }
                }
                forwardDct(block);
                quantise(block, *component.quant_table, blocks[0][column]);
            }
        }
    }
}

// Whether every Huffman table of `source` is one of the standard tables `target` holds after
// its defaults were set.
bool standardTables(const jpeg_decompress_struct& source, const jpeg_compress_struct& target)
{
    const auto same = [](const JHUFF_TBL* a, const JHUFF_TBL* b) {
        return a && b && std::memcmp(a->bits, b->bits, sizeof a->bits) == 0 &&
               std::memcmp(a->huffval, b->huffval, sizeof a->huffval) == 0;
    };
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        if (source.dc_huff_tbl_ptrs[i] && !same(source.dc_huff_tbl_ptrs[i], target.dc_huff_tbl_ptrs[i]))
            return false;
        if (source.ac_huff_tbl_ptrs[i] && !same(source.ac_huff_tbl_ptrs[i], target.ac_huff_tbl_ptrs[i]))
            return false;
    }
    return true;
}

struct Transcode {
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    ErrorManager errors;  // shared, so that one setjmp catches both
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// The work libjpeg does, apart from anything with a destructor, since an error jumps out of
// it. False with libjpeg's reason in `t.errors.message`, or with `sizeFits` false.
bool transcode(Transcode& t, const QByteArray& original, const QImage& rgb, int orientation,
               const std::vector<QRect>& changed, bool& sizeFits)
{
    t.source.err = &t.errors.manager;
    t.target.err = &t.errors.manager;
    if (setjmp(t.errors.jump))
        return false;
    jpeg_create_decompress(&t.source);
    jpeg_create_compress(&t.target);
    jpeg_mem_src(&t.source, reinterpret_cast<const unsigned char*>(original.constData()),
                 static_cast<unsigned long>(original.size()));
    jpeg_save_markers(&t.source, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&t.source, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&t.source, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&t.source);

    const int width = static_cast<int>(t.source.image_width);
    const int height = static_cast<int>(t.source.image_height);
    const bool turned = orientation >= 5 && orientation <= 8;
    sizeFits = rgb.width() == (turned ? height : width) && rgb.height() == (turned ? width : height);
    if (!sizeFits)
        return false;

    const int mcuWidth = t.source.max_h_samp_factor * 8;
    const int mcuHeight = t.source.max_v_samp_factor * 8;
    const int mcusAcross = (width + mcuWidth - 1) / mcuWidth;
    const int mcusDown = (height + mcuHeight - 1) / mcuHeight;
    // A stroke's rectangles overlap one another; each MCU is encoded once, in file order.
    unsigned char* marks = static_cast<unsigned char*>((*t.source.mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(&t.source), JPOOL_IMAGE,
        static_cast<size_t>(mcusAcross) * static_cast<size_t>(mcusDown)));
    std::memset(marks, 0, static_cast<size_t>(mcusAcross) * static_cast<size_t>(mcusDown));
    const QRect upright(0, 0, rgb.width(), rgb.height());
    for (const QRect& rect : changed) {
        const QRect inside = rect.intersected(upright);
        if (inside.isEmpty())
            continue;
        // The stored positions of the rectangle's corners bound its stored pixels. The inverse
        // of each orientation's map is the map of its inverse, on the upright size: 6 and 8
        // swap, the others are their own.
        const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        uprightPosition(inverse, rgb.width(), rgb.height(), inside.left(), inside.top(), x0, y0);
        uprightPosition(inverse, rgb.width(), rgb.height(), inside.right(), inside.bottom(), x1, y1);
        const int left = std::min(x0, x1) / mcuWidth, right = std::max(x0, x1) / mcuWidth;
        const int top = std::min(y0, y1) / mcuHeight, bottom = std::max(y0, y1) / mcuHeight;
        for (int my = top; my <= bottom; ++my)
            std::memset(marks + static_cast<size_t>(my) * static_cast<size_t>(mcusAcross) +
                            static_cast<size_t>(left),
                        1, static_cast<size_t>(right - left + 1));
    }
    for (int my = 0; my < mcusDown; ++my)
        for (int mx = 0; mx < mcusAcross; ++mx)
            if (marks[static_cast<size_t>(my) * static_cast<size_t>(mcusAcross) +
                      static_cast<size_t>(mx)])
                encodeMcu(t.source, arrays, rgb, orientation, mx, my);

    jpeg_copy_critical_parameters(&t.source, &t.target);
    // The file's own APP0 and APP14 are written back below, as they were.
    t.target.write_JFIF_header = FALSE;
    t.target.write_Adobe_marker = FALSE;
    t.target.restart_interval = t.source.restart_interval;
    t.target.arith_code = t.source.arith_code;
    // A file with Huffman tables made for its picture gets new ones made for the edited
    // picture (a pass more), one with the standard tables (most cameras') keeps them.
    // Progressive files always get their own; arithmetic coding has none.
    t.target.optimize_coding = t.source.arith_code || standardTables(t.source, t.target) ? FALSE : TRUE;
    if (t.source.progressive_mode)
        jpeg_simple_progression(&t.target);
    jpeg_mem_dest(&t.target, &t.buffer, &t.size);
    jpeg_write_coefficients(&t.target, arrays);
    for (jpeg_saved_marker_ptr marker = t.source.marker_list; marker; marker = marker->next)
        jpeg_write_marker(&t.target, marker->marker, marker->data, marker->data_length);
    jpeg_finish_compress(&t.target);
    jpeg_finish_decompress(&t.source);
    return true;
}

}  // namespace

JpegColourModel jpegColourModel(const QByteArray& bytes) { return header(bytes).model; }

bool canPatchJpeg(const QByteArray& bytes) { return header(bytes).patchable; }

std::optional<QString> encodeJpegPatched(const QByteArray& original, const QImage& uprightRgb,
                                         const std::vector<QRect>& changed, int orientation,
                                         QByteArray& out)
{
    out.clear();
    if (!canPatchJpeg(original))
        return QStringLiteral("the original is not a JPEG that can be written back in place");
    const QRect whole(QPoint(0, 0), uprightRgb.size());
    const bool anyChange = std::any_of(changed.begin(), changed.end(), [&](const QRect& rect) {
        return rect.intersects(whole);
    });
    if (!anyChange) {
        out = original;
        return std::nullopt;
    }
    const QImage rgb = uprightRgb.format() == QImage::Format_RGB32 ||
                               uprightRgb.format() == QImage::Format_ARGB32
                           ? uprightRgb
                           : uprightRgb.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return QStringLiteral("not enough memory to save it");

    Transcode t;
    setUpErrors(t.errors);
    bool sizeFits = true;
    const bool done = transcode(t, original, rgb, orientation < 1 || orientation > 8 ? 1 : orientation,
                                changed, sizeFits);
    std::optional<QString> failure;
    if (!done) {
        const char* words = t.errors.message;
        if (!sizeFits)
            failure = QStringLiteral("the picture is not the size of the original");
        else if (std::strstr(words, "memory"))
            failure = QStringLiteral("not enough memory to save it");
        else
            failure = QString::fromLocal8Bit(words);
    } else {
        out = QByteArray(reinterpret_cast<const char*>(t.buffer), static_cast<qsizetype>(t.size));
    }
    jpeg_destroy_compress(&t.target);
    jpeg_destroy_decompress(&t.source);
    std::free(t.buffer);
    return failure;
}

}  // namespace picture
