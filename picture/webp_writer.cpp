/*
 * Encodes a picture as a lossless WebP and carries over the ICC, EXIF and XMP chunks of the file
 * it replaces. The pixels are packed into libwebp's ARGB buffer and encoded into a memory writer;
 * that bitstream then goes into a new mux with the chunks, and the assembled file is copied to the
 * caller. Each failure returns its reason early, and `out` is assigned only once everything has
 * succeeded.
 */
#include "picture/webp_writer.h"

#include "picture/exif_orientation.h"
#include "picture/picture_metadata.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>
#include <vector>

namespace picture {

namespace {

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using Mux = std::unique_ptr<WebPMux, MuxDeleter>;

// The chunk `fourcc` of `original`, empty where it has none.
std::string chunkOf(const WebPMux* original, const char* fourcc)
{
    WebPData data{};
    if (!original || WebPMuxGetChunk(original, fourcc, &data) != WEBP_MUX_OK)
        return {};
    // The mux keeps ownership of the bytes it hands out, so the caller gets a copy.
    return std::string(reinterpret_cast<const char*>(data.bytes), data.size);
}

}  // namespace

std::optional<QString> encodeWebp(const QImage& rgb, const QImage& alpha,
                                  const QByteArray& original, const QByteArray& profile,
                                  QByteArray& out)
{
    if (rgb.width() > MaxWebpSide || rgb.height() > MaxWebpSide)
        return QStringLiteral("a WebP cannot be larger than %1 pixels a side").arg(MaxWebpSide);
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return QStringLiteral("the WebP encoder cannot be used");
    config.lossless = 1;
    // Without it the encoder may change the colour where alpha is 0, which an edit of the alpha
    // would bring back into sight.
    config.exact = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return QStringLiteral("the WebP encoder cannot be used");
    // These three come before WebPPictureAlloc, which takes from them the kind and size of buffer
    // to allocate: ARGB here, which lossless encoding works on, not YUV.
    picture.use_argb = 1;
    picture.width = rgb.width();
    picture.height = rgb.height();
    if (!WebPPictureAlloc(&picture))
        return QStringLiteral("not enough memory to save it");
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        const uchar* a = alpha.isNull() ? nullptr : alpha.constScanLine(y);
        // argb_stride counts pixels, not bytes, as does the pointer arithmetic on `argb`.
        uint32_t* to = picture.argb + qsizetype(y) * picture.argb_stride;
        // The top byte of an RGB32 pixel is not alpha, so it is masked off and replaced. Pixel
        // 0xff102030 with alpha 0x80 becomes 0x80102030; without an alpha plane it gets 0xff and
        // is opaque.
        for (int x = 0; x < rgb.width(); ++x)
            to[x] = (line[x] & 0x00ffffffu) | (a ? uint32_t(a[x]) << 24 : 0xff000000u);
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &picture) != 0;
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!encoded) {
        WebPMemoryWriterClear(&writer);
        return error == VP8_ENC_ERROR_OUT_OF_MEMORY ? QStringLiteral("not enough memory to save it")
                                                    : QStringLiteral("the WebP encoder failed");
    }
    // Only a view of the writer's memory. The mux is given it uncopied (the 0 in WebPMuxSetImage),
    // so the writer must not be cleared until the file is assembled.
    const WebPData bitstream{writer.mem, writer.size};
    WebPData from{reinterpret_cast<const uint8_t*>(original.constData()), std::size_t(original.size())};
    // Also uncopied, so `original` must outlive `old`. If its bytes are not a WebP the mux is
    // null, and chunkOf then returns empty chunks.
    const Mux old(original.isEmpty() ? nullptr : WebPMuxCreate(&from, 0));
    std::string icc = chunkOf(old.get(), "ICCP");
    if (icc.empty())
        icc = profile.toStdString();
    // A WebP's pixels are RGB: no profile of another colour model goes with them.
    if (!profileFitsRgb(QByteArray::fromStdString(icc)))
        icc.clear();
    const std::string exif = uprightExif(chunkOf(old.get(), "EXIF"));
    const std::string xmp = chunkOf(old.get(), "XMP ");

    const Mux mux(WebPMuxNew());
    bool ok = mux && WebPMuxSetImage(mux.get(), &bitstream, 0) == WEBP_MUX_OK;
    // Skips empty chunks, and does nothing after a failure: `ok` stays false through the later
    // calls and the assembly.
    const auto put = [&](const char* fourcc, const std::string& bytes) {
        if (!ok || bytes.empty())
            return;
        const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        ok = WebPMuxSetChunk(mux.get(), fourcc, &data, 1) == WEBP_MUX_OK;
    };
    put("ICCP", icc);
    put("EXIF", exif);
    put("XMP ", xmp);
    WebPData assembled{};
    ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    WebPMemoryWriterClear(&writer);
    if (!ok)
        return QStringLiteral("not enough memory to save it");
    // WebPMuxAssemble allocates its result, so it is copied into `out` and then released here.
    out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return std::nullopt;
}

}  // namespace picture
