#include "picture/jpeg_coefficients.h"

#include "picture/jpeg_scan_splice.h"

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
    int width = 0, height = 0;
    int mcuWidth = 8, mcuHeight = 8;  // pixels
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
        result.width = static_cast<int>(info.image_width);
        result.height = static_cast<int>(info.image_height);
        result.mcuWidth = info.max_h_samp_factor * 8;
        result.mcuHeight = info.max_v_samp_factor * 8;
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
// The most blocks an MCU holds (the JPEG standard's limit, as libjpeg's).
constexpr int MaxBlocksInMcu = 10;

// Encodes MCU (`mcuX`, `mcuY`) again from `rgb` into `blocks`, in scan order (component by
// component, each one's blocks row by row); blocks past a component's blocks (the MCU's padding
// at the right and bottom edges) are left as they were.
void encodeMcu(const jpeg_decompress_struct& info, const QImage& rgb, int orientation, int mcuX,
               int mcuY, JBLOCK* blocks)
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

    int first = 0;  // the component's first block in `blocks`
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const JQUANT_TBL* table = component.quant_table
                                      ? component.quant_table
                                      : info.quant_tbl_ptrs[component.quant_tbl_no];
        const int across = info.max_h_samp_factor / component.h_samp_factor;
        const int down = info.max_v_samp_factor / component.v_samp_factor;
        const int count = across * down;
        const int* plane = planes[c];
        for (int by = 0; by < component.v_samp_factor; ++by) {
            const JDIMENSION row = static_cast<JDIMENSION>(mcuY * component.v_samp_factor + by);
            if (row >= component.height_in_blocks)
                break;  // a block past the bottom that libjpeg makes up itself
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
                quantise(block, *table, blocks[first + by * component.h_samp_factor + bx]);
            }
        }
        first += component.h_samp_factor * component.v_samp_factor;
    }
}

// Encodes MCU (`mcuX`, `mcuY`) again from `rgb` into the coefficient arrays of `info`.
void encodeMcu(jpeg_decompress_struct& info, jvirt_barray_ptr* arrays, const QImage& rgb,
               int orientation, int mcuX, int mcuY)
{
    JBLOCK blocks[MaxBlocksInMcu];
    encodeMcu(info, rgb, orientation, mcuX, mcuY, blocks);
    int first = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        for (int by = 0; by < component.v_samp_factor; ++by) {
            const JDIMENSION row = static_cast<JDIMENSION>(mcuY * component.v_samp_factor + by);
            if (row >= component.height_in_blocks)
                break;
            JBLOCKARRAY rows = (*info.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, TRUE);
            for (int bx = 0; bx < component.h_samp_factor; ++bx) {
                const JDIMENSION column =
                    static_cast<JDIMENSION>(mcuX * component.h_samp_factor + bx);
                if (column >= component.width_in_blocks)
                    break;
                std::memcpy(rows[0][column], blocks[first + by * component.h_samp_factor + bx],
                            sizeof(JBLOCK));
            }
        }
        first += component.h_samp_factor * component.v_samp_factor;
    }
}

// One flag a MCU (row by row) for each MCU of a `width` × `height` stored picture with MCUs
// of `mcuWidth` × `mcuHeight` that holds a pixel of `changed` (upright coordinates in a
// picture of `upright` size, turned by EXIF `orientation`).
std::vector<uint8_t> changedMcus(int width, int height, int mcuWidth, int mcuHeight,
                                 QSize upright, int orientation, const std::vector<QRect>& changed)
{
    const int mcusAcross = (width + mcuWidth - 1) / mcuWidth;
    const int mcusDown = (height + mcuHeight - 1) / mcuHeight;
    std::vector<uint8_t> marks(static_cast<size_t>(mcusAcross) * static_cast<size_t>(mcusDown), 0);
    const QRect whole(QPoint(0, 0), upright);
    for (const QRect& rect : changed) {
        const QRect inside = rect.intersected(whole);
        if (inside.isEmpty())
            continue;
        // The stored positions of the rectangle's corners bound its stored pixels. The inverse
        // of each orientation's map is the map of its inverse, on the upright size: 6 and 8
        // swap, the others are their own.
        const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        uprightPosition(inverse, upright.width(), upright.height(), inside.left(), inside.top(), x0, y0);
        uprightPosition(inverse, upright.width(), upright.height(), inside.right(), inside.bottom(), x1, y1);
        const int left = std::min(x0, x1) / mcuWidth, right = std::max(x0, x1) / mcuWidth;
        const int top = std::min(y0, y1) / mcuHeight, bottom = std::max(y0, y1) / mcuHeight;
        for (int my = top; my <= bottom; ++my)
            std::fill_n(marks.begin() + static_cast<long>(my) * mcusAcross + left,
                        right - left + 1, uint8_t{1});
    }
    return marks;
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

// The settings the saved file is written with, from the original's.
void setUpTarget(jpeg_decompress_struct& source, jpeg_compress_struct& target)
{
    jpeg_copy_critical_parameters(&source, &target);
    // The file's own APP0 and APP14 are written back below, as they were.
    target.write_JFIF_header = FALSE;
    target.write_Adobe_marker = FALSE;
    target.restart_interval = source.restart_interval;
    target.arith_code = source.arith_code;
    // A file with Huffman tables made for its picture gets new ones made for the edited
    // picture (a pass more), one with the standard tables (most cameras') keeps them.
    // Progressive files always get their own; arithmetic coding has none.
    target.optimize_coding = source.arith_code || standardTables(source, target) ? FALSE : TRUE;
    if (source.progressive_mode)
        jpeg_simple_progression(&target);
}

void saveMarkers(jpeg_decompress_struct& source)
{
    jpeg_save_markers(&source, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&source, JPEG_APP0 + m, 0xFFFF);
}

// Creates `source`, reading `original` with its markers saved, and `target`, and reads the
// original's header. An error leaves by longjmp to the caller's setjmp, past this frame, which
// holds nothing with a destructor.
void startCopy(jpeg_decompress_struct& source, jpeg_compress_struct& target,
               const QByteArray& original)
{
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_mem_src(&source, reinterpret_cast<const unsigned char*>(original.constData()),
                 static_cast<unsigned long>(original.size()));
    saveMarkers(source);
    jpeg_read_header(&source, TRUE);
}

struct Transcode {
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    ErrorManager errors;  // shared, so that one setjmp catches both
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// The work libjpeg does, apart from anything with a destructor, since an error jumps out of
// it. False with libjpeg's reason in `t.errors.message`. `marks` flags the MCUs to encode.
bool transcode(Transcode& t, const QByteArray& original, const QImage& rgb, int orientation,
               const std::vector<uint8_t>& marks)
{
    t.source.err = &t.errors.manager;
    t.target.err = &t.errors.manager;
    if (setjmp(t.errors.jump))
        return false;
    startCopy(t.source, t.target, original);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&t.source);

    const int mcuWidth = t.source.max_h_samp_factor * 8;
    const int mcusAcross =
        (static_cast<int>(t.source.image_width) + mcuWidth - 1) / mcuWidth;
    for (size_t m = 0; m < marks.size(); ++m)
        if (marks[m])
            encodeMcu(t.source, arrays, rgb, orientation, static_cast<int>(m) % mcusAcross,
                      static_cast<int>(m) / mcusAcross);

    setUpTarget(t.source, t.target);
    jpeg_mem_dest(&t.target, &t.buffer, &t.size);
    jpeg_write_coefficients(&t.target, arrays);
    for (jpeg_saved_marker_ptr marker = t.source.marker_list; marker; marker = marker->next)
        jpeg_write_marker(&t.target, marker->marker, marker->data, marker->data_length);
    jpeg_finish_compress(&t.target);
    jpeg_finish_decompress(&t.source);
    return true;
}

// --- Copying the coded bits of untouched MCUs -------------------------------------------

struct Splice {
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    ErrorManager errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool sameTable(const JHUFF_TBL* ours, const JpegHuffmanTable& theirs)
{
    if (!ours || !theirs.defined)
        return false;
    for (int l = 1; l <= 16; ++l)
        if (ours->bits[l] != theirs.counts[static_cast<size_t>(l)])
            return false;
    return std::equal(theirs.symbols.begin(), theirs.symbols.begin() + theirs.symbolCount(),
                      ours->huffval);
}

// libjpeg writes the saved file's headers, as transcode writes them, into `s.buffer`: a
// picture of one MCU with the original's settings stands in for the whole one, whose size is
// put in afterwards; Huffman tables made for the original are written as they were, instead
// of new ones. `usable` is false where the original's scan cannot be copied under them: it is
// not the one `index` was made of, or the file is written with other Huffman tables or in
// another mode than the original's scan was. The work of libjpeg only, as in transcode.
bool spliceHeaders(Splice& s, const QByteArray& original, const JpegScanIndex& index, bool& usable)
{
    s.source.err = &s.errors.manager;
    s.target.err = &s.errors.manager;
    if (setjmp(s.errors.jump))
        return false;
    startCopy(s.source, s.target, original);
    setUpTarget(s.source, s.target);
    if (s.target.optimize_coding && !s.source.progressive_mode && !s.source.arith_code) {
        // Tables made for the original picture: the file keeps them, which lets its scan be
        // copied, as long as they have a code for each symbol the changed blocks need (else
        // spliceJpegScan refuses and transcode makes new tables for the edited picture).
        s.target.optimize_coding = FALSE;
        for (int c = 0; c < s.source.num_components && c < s.target.num_components; ++c) {
            s.target.comp_info[c].dc_tbl_no = s.source.comp_info[c].dc_tbl_no;
            s.target.comp_info[c].ac_tbl_no = s.source.comp_info[c].ac_tbl_no;
        }
        const auto copyTable = [&](JHUFF_TBL* from, JHUFF_TBL*& to) {
            if (!from)
                return;
            if (!to)
                to = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&s.target));
            std::memcpy(to->bits, from->bits, sizeof to->bits);
            std::memcpy(to->huffval, from->huffval, sizeof to->huffval);
        };
        for (int n = 0; n < NUM_HUFF_TBLS; ++n) {
            copyTable(s.source.dc_huff_tbl_ptrs[n], s.target.dc_huff_tbl_ptrs[n]);
            copyTable(s.source.ac_huff_tbl_ptrs[n], s.target.ac_huff_tbl_ptrs[n]);
        }
    }

    usable = !s.source.progressive_mode && !s.source.arith_code && !s.target.optimize_coding &&
             s.source.data_precision == 8 &&
             static_cast<int>(s.source.image_width) == index.width() &&
             static_cast<int>(s.source.image_height) == index.height() &&
             static_cast<int>(s.source.restart_interval) == index.restartInterval() &&
             s.source.num_components == static_cast<int>(index.components().size()) &&
             index.mcuWidth() == s.source.max_h_samp_factor * 8 &&
             index.mcuHeight() == s.source.max_v_samp_factor * 8;
    for (int c = 0; usable && c < s.source.num_components; ++c) {
        const jpeg_component_info& ours = s.target.comp_info[c];
        const JpegScanComponent& theirs = index.components()[static_cast<size_t>(c)];
        usable = ours.h_samp_factor == theirs.across && ours.v_samp_factor == theirs.down &&
                 sameTable(s.target.dc_huff_tbl_ptrs[ours.dc_tbl_no], index.dcTable(theirs.dcTable)) &&
                 sameTable(s.target.ac_huff_tbl_ptrs[ours.ac_tbl_no], index.acTable(theirs.acTable));
    }
    if (!usable)
        return true;

    s.target.image_width = static_cast<JDIMENSION>(index.mcuWidth());
    s.target.image_height = static_cast<JDIMENSION>(index.mcuHeight());
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    for (int c = 0; c < s.target.num_components; ++c) {
        const jpeg_component_info& component = s.target.comp_info[c];
        const int across = index.components().size() == 1 ? 1 : component.h_samp_factor;
        const int down = index.components().size() == 1 ? 1 : component.v_samp_factor;
        arrays[c] = (*s.target.mem->request_virt_barray)(
            reinterpret_cast<j_common_ptr>(&s.target), JPOOL_IMAGE, TRUE,
            static_cast<JDIMENSION>(across), static_cast<JDIMENSION>(down),
            static_cast<JDIMENSION>(down));
    }
    jpeg_mem_dest(&s.target, &s.buffer, &s.size);
    jpeg_write_coefficients(&s.target, arrays);
    for (jpeg_saved_marker_ptr marker = s.source.marker_list; marker; marker = marker->next)
        jpeg_write_marker(&s.target, marker->marker, marker->data, marker->data_length);
    jpeg_finish_compress(&s.target);
    return true;
}

// The length of the headers in the file `jpeg` (to the end of its first SOS segment), with the
// frame's size set to `width` × `height`; 0 where there is no SOS.
qsizetype headersWithSize(QByteArray& jpeg, int width, int height)
{
    auto* p = reinterpret_cast<unsigned char*>(jpeg.data());
    const qsizetype size = jpeg.size();
    qsizetype at = 2;
    while (at + 4 <= size && p[at] == 0xFF) {
        const int marker = p[at + 1];
        const qsizetype length = (p[at + 2] << 8) | p[at + 3];
        if (at + 2 + length > size)
            return 0;
        if ((marker == 0xC0 || marker == 0xC1) && length >= 8) {
            p[at + 5] = static_cast<unsigned char>(height >> 8);
            p[at + 6] = static_cast<unsigned char>(height);
            p[at + 7] = static_cast<unsigned char>(width >> 8);
            p[at + 8] = static_cast<unsigned char>(width);
        }
        at += 2 + length;
        if (marker == 0xDA)
            return at;
    }
    return 0;
}

// The saved file made by copying the coded bits of the MCUs not flagged in `marks`, or nothing
// where the original's scan cannot be copied (then the file is made by transcode).
std::optional<QByteArray> splice(const QByteArray& original, const JpegScanIndex& index,
                                 const QImage& rgb, int orientation,
                                 const std::vector<uint8_t>& marks)
{
    Splice s;
    setUpErrors(s.errors);
    bool usable = false;
    std::optional<QByteArray> result;
    if (spliceHeaders(s, original, index, usable) && usable) {
        QByteArray headers(reinterpret_cast<const char*>(s.buffer), static_cast<qsizetype>(s.size));
        const qsizetype length = headersWithSize(headers, index.width(), index.height());
        if (length > 0) {
            headers.truncate(length);
            const jpeg_decompress_struct& source = s.source;
            const auto encode = [&](int mcuX, int mcuY, int16_t (*blocks)[64]) {
                encodeMcu(source, rgb, orientation, mcuX, mcuY, blocks);
            };
            if (spliceJpegScan(original, index, marks, encode, headers)) {
                headers.append("\xFF\xD9", 2);
                result = std::move(headers);
            }
        }
    }
    jpeg_destroy_compress(&s.target);
    jpeg_destroy_decompress(&s.source);
    std::free(s.buffer);
    return result;
}

}  // namespace

JpegColourModel jpegColourModel(const QByteArray& bytes) { return header(bytes).model; }

bool canPatchJpeg(const QByteArray& bytes) { return header(bytes).patchable; }

std::optional<QString> encodeJpegPatched(const QByteArray& original, const QImage& uprightRgb,
                                         const std::vector<QRect>& changed, int orientation,
                                         QByteArray& out, const JpegScanIndex* index,
                                         bool* copiedBits)
{
    out.clear();
    if (copiedBits)
        *copiedBits = false;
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

    const Header layout = header(original);
    orientation = orientation < 1 || orientation > 8 ? 1 : orientation;
    const bool turned = orientation >= 5 && orientation <= 8;
    if (rgb.width() != (turned ? layout.height : layout.width) ||
        rgb.height() != (turned ? layout.width : layout.height))
        return QStringLiteral("the picture is not the size of the original");
    // A stroke's rectangles overlap one another; each MCU is encoded once, in file order.
    const std::vector<uint8_t> marks = changedMcus(layout.width, layout.height, layout.mcuWidth,
                                                   layout.mcuHeight, rgb.size(), orientation,
                                                   changed);
    if (index && index->fileSize() == original.size()) {
        if (std::optional<QByteArray> spliced = splice(original, *index, rgb, orientation, marks)) {
            out = std::move(*spliced);
            if (copiedBits)
                *copiedBits = true;
            return std::nullopt;
        }
    }

    Transcode t;
    setUpErrors(t.errors);
    const bool done = transcode(t, original, rgb, orientation, marks);
    std::optional<QString> failure;
    if (!done) {
        const char* words = t.errors.message;
        if (std::strstr(words, "memory"))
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
