/*
 * Builds JPEGs in memory with libjpeg and takes them apart again down to their quantised
 * coefficients, without going through pixels. A Settings value, usually built by nesting the small
 * functions near the end, steers encode, and what read returns can be passed back to encode so
 * that a new picture takes over an existing file's tables and sampling. Both install fail as
 * libjpeg's error handler: an error leaves encode as an exception, while read catches it and
 * returns a result whose valid is false.
 */
#include "jpeg_test_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace testjpeg {

namespace {

// The tests make and read only good files: a libjpeg error is a fault of the test's own.
[[noreturn]] void fail(j_common_ptr info)
{
    char words[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, words);
    // libjpeg does not expect error_exit to return, so the throw is what stops the call that
    // failed.
    throw std::runtime_error(words);
}

}  // namespace

QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At x = 10, y = 4 this gives r = 82, g = 220 (2 + 1 is odd) and b = 5 + 40 = 45. The
            // green cells are 5 by 3 pixels, smaller than an 8 by 8 block, so a full block has
            // green edges in it.
            const int r = (x * 7 + y * 3) % 256;
            const int g = ((x / 5 + y / 3) % 2) ? 220 : 30;
            const int b = (x * y / 7 + 40 * ((x / 9) % 3)) % 256;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

QByteArray encode(const QImage& source, const Settings& settings, const Coefficients* tables)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // jpeg_std_error fills in every handler, so error_exit is replaced after it, and both come
    // before jpeg_create_compress, which can itself report an error.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = fail;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates and grows its own; buffer and size are good only
    // after jpeg_finish_compress, and the caller frees the memory.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    const bool cmyk = settings.model == Model::Cmyk;
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so that is set first; it also resets the other parameters, so every
    // choice of our own follows it. RGB input becomes YCbCr here, which is why that model needs no
    // call below.
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_ISLOW;
    if (tables && tables->valid) {
        // This resets each component's sampling factors and table number, so the loop has to come
        // after it.
        jpeg_set_colorspace(&info, static_cast<J_COLOR_SPACE>(tables->colourSpace));
        for (size_t c = 0; c < tables->components.size(); ++c) {
            const Component& component = tables->components[c];
            info.comp_info[c].h_samp_factor = component.across;
            info.comp_info[c].v_samp_factor = component.down;
            // The scale of 100 keeps each step as it is (17 gives (1700 + 50) / 100 = 17), and
            // FALSE allows steps above 255.
            unsigned int steps[64];
            for (int i = 0; i < 64; ++i)
                steps[i] = component.quantisation[static_cast<size_t>(i)];
            // A table a component, in natural order (jpeg_add_quant_table takes that order).
            jpeg_add_quant_table(&info, static_cast<int>(c), steps, 100, FALSE);
            info.comp_info[c].quant_tbl_no = static_cast<int>(c);
        }
    } else {
        switch (settings.model) {
        case Model::Grey: jpeg_set_colorspace(&info, JCS_GRAYSCALE); break;
        case Model::Rgb: jpeg_set_colorspace(&info, JCS_RGB); break;
        case Model::Cmyk: jpeg_set_colorspace(&info, JCS_CMYK); break;
        case Model::YCbCr: break;
        }
        jpeg_set_quality(&info, settings.quality, TRUE);
        info.comp_info[0].h_samp_factor = settings.lumaAcross;
        info.comp_info[0].v_samp_factor = settings.lumaDown;
        for (int c = 1; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        // A lone component has nothing to be subsampled against, so the factors from settings, 2
        // by default, are put back to 1.
        if (settings.model == Model::Grey)
            info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    }
    info.write_JFIF_header = settings.jfif && settings.model != Model::Cmyk ? TRUE : FALSE;
    // The scan script is made from the component count and colour space, which must be final by
    // now.
    if (settings.progressive)
        jpeg_simple_progression(&info);
    info.restart_interval = static_cast<unsigned int>(settings.restartInterval);
    info.arith_code = settings.arithmetic ? TRUE : FALSE;
    info.optimize_coding = settings.optimiseTables ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    for (const Marker& marker : settings.markers)
        jpeg_write_marker(&info, marker.code,
                          reinterpret_cast<const JOCTET*>(marker.data.constData()),
                          static_cast<unsigned int>(marker.data.size()));
    std::vector<unsigned char> row(static_cast<size_t>(rgb.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const unsigned char* line = rgb.constScanLine(static_cast<int>(info.next_scanline));
        if (cmyk) {
            // Any inks will do: what matters is the colour model.
            for (int x = 0; x < rgb.width(); ++x) {
                for (int i = 0; i < 3; ++i)
                    row[4 * x + i] = line[3 * x + i];
                row[4 * x + 3] = 255;
            }
        }
        JSAMPROW rows[1] = {cmyk ? row.data() : const_cast<unsigned char*>(line)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied before the free; destroying info does not release this buffer.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

Coefficients read(const QByteArray& jpeg)
{
    Coefficients out;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = fail;
    jpeg_create_decompress(&info);
    try {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        // Markers are dropped unless asked for before the header is read. 0xFFFF exceeds the
        // longest possible marker data, 65533 bytes, so none is cut short.
        jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&info, JPEG_APP0 + m, 0xFFFF);
        jpeg_read_header(&info, TRUE);
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
        out.width = static_cast<int>(info.image_width);
        out.height = static_cast<int>(info.image_height);
        out.colourSpace = info.jpeg_color_space;
        out.progressive = info.progressive_mode;
        out.arithmetic = info.arith_code;
        out.restartInterval = static_cast<int>(info.restart_interval);
        out.maxAcross = info.max_h_samp_factor;
        out.maxDown = info.max_v_samp_factor;
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& from = info.comp_info[c];
            Component component;
            component.across = from.h_samp_factor;
            component.down = from.v_samp_factor;
            // Counts only blocks that hold picture: at 40 pixels wide and 2 across, luma has 5,
            // though interleaved scans code 6.
            component.widthInBlocks = static_cast<int>(from.width_in_blocks);
            component.heightInBlocks = static_cast<int>(from.height_in_blocks);
            for (int i = 0; i < 64; ++i)
                component.quantisation.push_back(from.quant_table->quantval[i]);
            for (JDIMENSION y = 0; y < from.height_in_blocks; ++y) {
                JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&info), arrays[c], y, 1, FALSE);
                for (JDIMENSION x = 0; x < from.width_in_blocks; ++x)
                    component.coefficients.insert(component.coefficients.end(), blocks[0][x],
                                                  blocks[0][x] + 64);
            }
            out.components.push_back(std::move(component));
        }
        // The list and the coefficient arrays belong to info and are released by
        // jpeg_finish_decompress, so both are copied out before it.
        for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
            out.markers.push_back({m->marker, QByteArray(reinterpret_cast<const char*>(m->data),
                                                         static_cast<qsizetype>(m->data_length))});
        jpeg_finish_decompress(&info);
        // Set last, so a failure at any earlier step leaves it false even where other fields are
        // already filled.
        out.valid = true;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "libjpeg: %s\n", e.what());
    }
    jpeg_destroy_decompress(&info);
    return out;
}

Settings sampled(Model model, int across, int down, int quality)
{
    Settings s;
    s.model = model;
    s.quality = quality;
    s.lumaAcross = across;
    s.lumaDown = down;
    return s;
}

Settings progressive(Settings s)
{
    s.progressive = true;
    return s;
}

Settings arithmetic(Settings s)
{
    s.arithmetic = true;
    return s;
}

Settings optimised(Settings s)
{
    s.optimiseTables = true;
    return s;
}

Settings withoutJfif(Settings s)
{
    s.jfif = false;
    return s;
}

Settings withRestarts(Settings s, int interval)
{
    s.restartInterval = interval;
    return s;
}

// googletest refuses names with spaces or punctuation, and duplicates too, so cases must differ in
// more than those: "little-endian MPF" becomes "littleendianMPF".
std::string testName(const char* name)
{
    std::string letters;
    for (const char* p = name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            letters += *p;
    return letters;
}

}  // namespace testjpeg
