#include "tools/png_part_reader.h"

#include <QFile>
#include <QtGlobal>

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace replay {

namespace {

// What libpng said; the first error ends the read, warnings are kept in case one follows.
struct PngMessages {
    std::string error;
    std::string warnings;
};

void onPngError(png_structp png, png_const_charp message)
{
    static_cast<PngMessages*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void onPngWarning(png_structp png, png_const_charp message)
{
    std::string& warnings = static_cast<PngMessages*>(png_get_error_ptr(png))->warnings;
    warnings += warnings.empty() ? "" : "; ";
    warnings += message;
}

void readPngBytes(png_structp png, png_bytep data, std::size_t length)
{
    std::FILE* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length)
        png_error(png, std::ferror(file) ? "the file cannot be read" : "the file ends early");
}

}  // namespace

// One read through libpng. The members that libpng's jumps may skip over are plain data, and
// the functions that set a jump point hold no locals with destructors, so that a jump leaves
// nothing half-done.
class PngDecoder {
public:
    explicit PngDecoder(std::FILE* file)
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_messages, onPngError,
                                       onPngWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (m_info)
            png_set_read_fn(m_png, file, readPngBytes);
    }
    ~PngDecoder() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Reads the header and sets up the rows libpng hands out: 4 bytes a pixel in ARGB32's
    // byte order, or 8 in RGBA64's, or for a palette picture 1 byte a pixel, its index.
    bool readHeader()
    {
        if (!m_info) {
            m_messages.error = "out of memory";
            return false;
        }
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_read_info(m_png, m_info);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int colorType = 0;
        png_get_IHDR(m_png, m_info, &width, &height, &depth, &colorType, nullptr, nullptr,
                     nullptr);
        m_width = width;
        m_height = height;
        m_wide = depth == 16;
        m_indexed = colorType == PNG_COLOR_TYPE_PALETTE;
        const bool transparentColour = png_get_valid(m_png, m_info, PNG_INFO_tRNS) != 0;
        m_alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;
        if (m_indexed) {
            png_set_packing(m_png);
            readPalette();
        } else {
            png_set_expand(m_png);
            if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
                png_set_gray_to_rgb(m_png);
            const bool filler = !m_alpha;
            if (m_wide) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                png_set_swap(m_png);
#endif
                if (filler)
                    png_set_filler(m_png, 0xFFFF, PNG_FILLER_AFTER);
            } else {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                png_set_bgr(m_png);
                if (filler)
                    png_set_filler(m_png, 0xFF, PNG_FILLER_AFTER);
#else
                if (filler)
                    png_set_filler(m_png, 0xFF, PNG_FILLER_BEFORE);
                else
                    png_set_swap_alpha(m_png);
#endif
            }
        }
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        m_rowBytes = png_get_rowbytes(m_png, m_info);
        if (m_rowBytes != std::size_t(m_width) * inBytesPerPixel())
            png_error(m_png, "unexpected row layout");
        return true;
    }

    // Decodes rows until `part`'s last one is complete, writing `part`'s pixels. `rows` holds
    // one full-width row, or `part`'s height of them for an interlaced file, whose rows are
    // completed pass by pass.
    bool readInto(QImage& part, unsigned char* rows)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        const int keep = part.height();
        for (int pass = 0; pass < m_passes; ++pass) {
            const bool last = pass == m_passes - 1;
            for (int y = 0; y < m_height && !(last && y >= keep); ++y) {
                unsigned char* row =
                    y >= keep ? nullptr : m_passes == 1 ? rows : rows + y * m_rowBytes;
                png_read_row(m_png, row, nullptr);
                if (last)
                    store(row, part.scanLine(y), part.width());
            }
        }
        return true;
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t rowBytes() const { return m_rowBytes; }
    int passes() const { return m_passes; }

    QImage::Format format() const
    {
        if (m_wide)
            return m_alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        return m_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }

    // What went wrong, with the warnings that came before it.
    QString error() const
    {
        QString why = QString::fromStdString(m_messages.error);
        if (!m_messages.warnings.empty())
            why += QStringLiteral(" (after: %1)").arg(QString::fromStdString(m_messages.warnings));
        return why;
    }

private:
    int inBytesPerPixel() const { return m_indexed ? 1 : m_wide ? 8 : 4; }

    // Indices past the palette's end show entry 0, as in QImageReader's pictures.
    void readPalette()
    {
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(m_png, m_info, &palette, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_tRNS(m_png, m_info, &alpha, &alphaCount, nullptr);
        count = std::clamp(count, 0, 256);
        for (int i = 0; i < count; ++i)
            m_palette[i] = qRgba(palette[i].red, palette[i].green, palette[i].blue,
                                 i < alphaCount && alpha ? alpha[i] : 0xFF);
        std::fill(m_palette.begin() + count, m_palette.end(), count > 0 ? m_palette[0] : 0);
        m_alpha = alphaCount > 0;
    }

    void store(const unsigned char* row, unsigned char* line, int width) const
    {
        if (!m_indexed) {
            std::memcpy(line, row, std::size_t(width) * inBytesPerPixel());
            return;
        }
        QRgb* out = reinterpret_cast<QRgb*>(line);
        for (int x = 0; x < width; ++x)
            out[x] = m_palette[row[x]];
    }

    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    PngMessages m_messages;
    int m_width = 0;
    int m_height = 0;
    bool m_wide = false;     // 16-bit samples
    bool m_indexed = false;  // palette picture
    bool m_alpha = false;
    int m_passes = 1;
    std::size_t m_rowBytes = 0;
    std::array<QRgb, 256> m_palette{};
};

PngPartReader::PngPartReader() = default;
PngPartReader::~PngPartReader() = default;

std::optional<QString> PngPartReader::open(const QString& path)
{
    m_file.reset(std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!m_file)
        return QString::fromLocal8Bit(std::strerror(errno));
    m_decoder = std::make_unique<PngDecoder>(m_file.get());
    if (!m_decoder->readHeader())
        return m_decoder->error();
    return std::nullopt;
}

QSize PngPartReader::size() const
{
    return m_decoder ? QSize(m_decoder->width(), m_decoder->height()) : QSize();
}

std::optional<QString> PngPartReader::read(QSize needed, QImage& picture)
{
    const QSize size = needed.boundedTo(this->size());
    QImage part(size, m_decoder->format());
    if (part.isNull() && !size.isEmpty())
        return QStringLiteral("out of memory");
    const std::size_t keptRows = m_decoder->passes() == 1 ? 1 : std::size_t(size.height());
    std::vector<unsigned char> rows(keptRows * m_decoder->rowBytes());
    if (!m_decoder->readInto(part, rows.data()))
        return m_decoder->error();
    picture = part;
    return std::nullopt;
}

}  // namespace replay
