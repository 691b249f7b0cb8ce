#include "picture/png_writer.h"

#include "picture/exif_orientation.h"

#include <zlib.h>

#include <QDateTime>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace picture {

namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";

quint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

void putBe32(std::string& out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xff));
}

void putChunk(std::string& out, std::string_view type, std::string_view data)
{
    putBe32(out, quint32(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out.data() + typeAt), out.size() - typeAt);
    putBe32(out, quint32(crc));
}

struct Chunk {
    std::string_view type;
    std::string_view data;
};

// A picture written as palette indices.
struct Palette {
    std::vector<quint32> entries;  // ARGB, not premultiplied; at most 256
    std::vector<uchar> indices;    // one a pixel, row after row
    int depth = 8;                 // bits an index
};

// The chunks of a PNG up to IEND; those of a file that is not one, or is cut short, up to where
// it stops making sense (the file was read before, so that is where its picture ended too).
std::vector<Chunk> chunksOf(const QByteArray& png)
{
    std::vector<Chunk> chunks;
    if (png.size() < 8 || std::memcmp(png.constData(), Signature, 8) != 0)
        return chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = be32(png.constData() + at);
        if (length > quint32(png.size() - at - 12))
            break;
        Chunk c{std::string_view(png.constData() + at + 4, 4),
                std::string_view(png.constData() + at + 8, length)};
        at += 12 + qsizetype(length);
        if (c.type == "IEND")
            break;
        chunks.push_back(c);
    }
    return chunks;
}

struct Header {
    int bitDepth = 8;
    int colourType = 2;
};

// The 8-bit value of a sample `v` stored at `depth` bits.
int toEightBits(quint32 v, int depth)
{
    if (depth == 16)
        return int((v * 255 + 32895) >> 16);
    if (depth >= 8)
        return int(std::min<quint32>(v, 255));
    const quint32 top = (1u << depth) - 1;
    return int(std::min(v, top) * 255 / top);
}

// bKGD for 8-bit RGB from the original's, which is written for its own colour type.
std::optional<std::string> backgroundFor(const Chunk& bkgd, const Header& h, std::string_view plte,
                                         bool grey)
{
    const auto* d = reinterpret_cast<const uchar*>(bkgd.data.data());
    std::array<int, 3> rgb{};
    if (h.colourType == 3) {
        if (bkgd.data.size() < 1 || std::size_t(d[0]) * 3 + 3 > plte.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(plte.data()) + d[0] * 3;
        rgb = {p[0], p[1], p[2]};
    } else if (h.colourType == 0 || h.colourType == 4) {
        if (bkgd.data.size() < 2)
            return std::nullopt;
        const int g = toEightBits(quint32(d[0]) << 8 | d[1], h.bitDepth);
        rgb = {g, g, g};
    } else {
        if (bkgd.data.size() < 6)
            return std::nullopt;
        for (int i = 0; i < 3; ++i)
            rgb[std::size_t(i)] = toEightBits(quint32(d[2 * i]) << 8 | d[2 * i + 1], h.bitDepth);
    }
    std::string out;
    for (int v : rgb) {
        out.push_back('\0');
        out.push_back(char(v));
        if (grey)
            break;
    }
    return out;
}

// sBIT for 8-bit RGB(A) from the original's: no channel claims more than 8 significant bits,
// and an alpha the original did not have is all significant.
std::optional<std::string> significantBitsFor(const Chunk& sbit, const Header& h, bool withAlpha,
                                              bool grey)
{
    const auto* d = reinterpret_cast<const uchar*>(sbit.data.data());
    std::array<int, 4> bits{8, 8, 8, 8};
    const std::size_t need = h.colourType == 0 ? 1 : h.colourType == 4 ? 2 : h.colourType == 6 ? 4 : 3;
    if (sbit.data.size() < need)
        return std::nullopt;
    if (h.colourType == 0 || h.colourType == 4) {
        bits = {d[0], d[0], d[0], h.colourType == 4 ? d[1] : 8};
    } else {
        bits = {d[0], d[1], d[2], h.colourType == 6 ? d[3] : 8};
    }
    std::string out;
    for (int i = 0; i < (grey ? 1 : 3); ++i)
        out.push_back(char(std::clamp(bits[std::size_t(i)], 1, 8)));
    if (withAlpha)
        out.push_back(char(std::clamp(bits[3], 1, 8)));
    return out;
}

// A text chunk holding EXIF as a "raw profile" (hexadecimal, as ImageMagick and libexiv2 write
// it) with its orientation set to 1; the chunk as it was where it holds none that is not 1.
std::string uprightRawProfile(std::string_view type, std::string_view data)
{
    const std::string unchanged(data);
    const std::size_t nameEnd = data.find('\0');
    if (nameEnd == std::string_view::npos)
        return unchanged;
    const std::string_view name = data.substr(0, nameEnd);
    if (name != "Raw profile type exif" && name != "Raw profile type APP1")
        return unchanged;
    std::string text;
    if (type == "tEXt") {
        text = std::string(data.substr(nameEnd + 1));
    } else {
        if (nameEnd + 2 > data.size() || data[nameEnd + 1] != '\0')
            return unchanged;
        const std::string_view packed = data.substr(nameEnd + 2);
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return unchanged;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z.avail_in = uInt(packed.size());
        char buffer[1 << 14];
        int r = Z_OK;
        while (r == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            r = inflate(&z, Z_NO_FLUSH);
            text.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
        if (r != Z_STREAM_END)
            return unchanged;
    }
    // "\nexif\n    LENGTH\n" and then the bytes in hexadecimal, over many lines.
    std::size_t at = text.find('\n', 1);
    if (at == std::string::npos)
        return unchanged;
    const std::size_t lengthEnd = text.find('\n', at + 1);
    if (lengthEnd == std::string::npos)
        return unchanged;
    const std::string head = text.substr(0, lengthEnd + 1);
    std::string bytes;
    int high = -1;
    for (std::size_t i = lengthEnd + 1; i < text.size(); ++i) {
        const char c = text[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    const std::string upright = uprightExif(bytes);
    if (upright == bytes)
        return unchanged;
    bytes = upright;
    text = head;
    static const char Hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 36 == 0)
            text.push_back('\n');
        text.push_back(Hex[uchar(bytes[i]) >> 4]);
        text.push_back(Hex[uchar(bytes[i]) & 15]);
    }
    text.push_back('\n');
    std::string out(name);
    out.push_back('\0');
    if (type == "tEXt")
        return out + text;
    uLongf packedSize = compressBound(uLong(text.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return unchanged;
    packed.resize(packedSize);
    out.push_back('\0');
    return out + packed;
}

bool isCopiedAsItIs(std::string_view type)
{
    for (const char* kept : {"tEXt", "zTXt", "iTXt", "iCCP", "sRGB", "gAMA", "cHRM", "pHYs"})
        if (type == kept)
            return true;
    // Ancillary (lower case first letter) and safe to copy (lower case last letter).
    return (type[0] & 0x20) != 0 && (type[3] & 0x20) != 0;
}

std::string timeNow()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::string t;
    const int year = now.date().year();
    t.push_back(char(year >> 8));
    t.push_back(char(year & 0xff));
    for (int v : {now.date().month(), now.date().day(), now.time().hour(), now.time().minute(),
                  now.time().second()})
        t.push_back(char(v));
    return t;
}

// --- palette ---

// The colour type and palette of a PNG, from its chunks.
struct OriginalPalette {
    bool indexed = false;  // colour type 3
    int depth = 8;
    std::string_view plte;
    std::string_view trns;
};

OriginalPalette paletteOf(const std::vector<Chunk>& chunks)
{
    OriginalPalette o;
    for (const Chunk& c : chunks) {
        if (c.type == "IHDR" && c.data.size() >= 13) {
            o.depth = uchar(c.data[8]);
            o.indexed = uchar(c.data[9]) == 3;
        } else if (c.type == "PLTE") {
            o.plte = c.data;
        } else if (c.type == "tRNS") {
            o.trns = c.data;
        }
    }
    if (o.plte.size() < 3)
        o.indexed = false;
    return o;
}

// The picture as indices into the original's palette, with the colours it lacks added after
// its own (so that every index the file had, and a bKGD chunk naming one, keeps its colour);
// nothing where that takes more than 256 entries.
std::optional<Palette> paletteFor(const QImage& rgb, const QImage& alpha, const OriginalPalette& o)
{
    Palette p;
    std::unordered_map<quint32, uchar> index;
    const auto* plte = reinterpret_cast<const uchar*>(o.plte.data());
    const std::size_t own = std::min<std::size_t>(o.plte.size() / 3, 256);
    for (std::size_t i = 0; i < own; ++i) {
        const uchar a = i < o.trns.size() ? uchar(o.trns[i]) : uchar(255);
        const quint32 argb = qRgba(plte[3 * i], plte[3 * i + 1], plte[3 * i + 2], a);
        p.entries.push_back(argb);
        index.emplace(argb, uchar(i));  // a colour listed twice keeps its first index
    }
    p.indices.resize(std::size_t(rgb.width()) * std::size_t(rgb.height()));
    uchar* to = p.indices.data();
    quint32 last = 0;
    uchar lastIndex = 0;
    bool any = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        const uchar* a = alpha.isNull() ? nullptr : alpha.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const quint32 argb = (line[x] & 0x00ffffffu) | (quint32(a ? a[x] : 255) << 24);
            if (!any || argb != last) {
                auto found = index.find(argb);
                if (found == index.end()) {
                    if (p.entries.size() == 256)
                        return std::nullopt;
                    found = index.emplace(argb, uchar(p.entries.size())).first;
                    p.entries.push_back(argb);
                }
                last = argb;
                lastIndex = found->second;
                any = true;
            }
            *to++ = lastIndex;
        }
    }
    p.depth = 8;
    for (int depth : {1, 2, 4})
        if (depth >= o.depth && p.entries.size() <= (std::size_t(1) << depth)) {
            p.depth = depth;
            break;
        }
    return p;
}

std::string plteOf(const Palette& p)
{
    std::string out;
    for (quint32 argb : p.entries) {
        out.push_back(char(qRed(argb)));
        out.push_back(char(qGreen(argb)));
        out.push_back(char(qBlue(argb)));
    }
    return out;
}

// The entries' alpha up to the last one not opaque; empty where all are.
std::string trnsOf(const Palette& p)
{
    std::string out;
    for (quint32 argb : p.entries)
        out.push_back(char(qAlpha(argb)));
    while (!out.empty() && uchar(out.back()) == 255)
        out.pop_back();
    return out;
}

// --- image data ---

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filters `row` (with `previous`, zeros above the first) into `out` (1 + row's bytes), by the
// filter whose bytes, read as signed, add up to the least: libpng's own choice.
void filterRow(const uchar* row, const uchar* previous, std::size_t bytes, int bpp, uchar* out,
               std::vector<uchar>& trial)
{
    trial.resize(bytes * 5);
    std::array<quint64, 5> cost{};
    for (std::size_t i = 0; i < bytes; ++i) {
        const int x = row[i];
        const int a = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
        const int b = previous[i];
        const int c = i >= std::size_t(bpp) ? previous[i - std::size_t(bpp)] : 0;
        const uchar f[5] = {uchar(x), uchar(x - a), uchar(x - b), uchar(x - ((a + b) >> 1)),
                            uchar(x - paeth(a, b, c))};
        for (int k = 0; k < 5; ++k) {
            trial[std::size_t(k) * bytes + i] = f[k];
            cost[std::size_t(k)] += f[k] < 128 ? f[k] : 256 - f[k];
        }
    }
    const int best = int(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out[0] = uchar(best);
    std::memcpy(out + 1, trial.data() + std::size_t(best) * bytes, bytes);
}

// What the image data holds: grey or R, G, B, each with alpha or not; or palette indices.
struct Samples {
    const QImage& rgb;
    const QImage& alpha;  // null for none
    bool grey = false;
    const Palette* palette = nullptr;  // where the pixels are written as its indices
    // The bytes of one pixel, as the filters take them (1 for indices of 8 bits or fewer).
    int channels() const
    {
        return palette ? 1 : (grey ? 1 : 3) + (alpha.isNull() ? 0 : 1);
    }
    std::size_t rowBytes() const
    {
        if (palette)
            return (std::size_t(rgb.width()) * std::size_t(palette->depth) + 7) / 8;
        return std::size_t(rgb.width()) * std::size_t(channels());
    }
};

// Row `y` of the picture as PNG samples.
void samplesOf(const Samples& samples, int y, uchar* out)
{
    if (samples.palette) {
        const Palette& p = *samples.palette;
        const uchar* index = p.indices.data() + std::size_t(y) * std::size_t(samples.rgb.width());
        if (p.depth == 8) {
            std::memcpy(out, index, std::size_t(samples.rgb.width()));
            return;
        }
        // Packed from the high bits of each byte down.
        std::memset(out, 0, samples.rowBytes());
        const int perByte = 8 / p.depth;
        for (int x = 0; x < samples.rgb.width(); ++x)
            out[x / perByte] |= uchar(index[x] << (8 - p.depth * (x % perByte + 1)));
        return;
    }
    const auto* line = reinterpret_cast<const QRgb*>(samples.rgb.constScanLine(y));
    const uchar* a = samples.alpha.isNull() ? nullptr : samples.alpha.constScanLine(y);
    for (int x = 0; x < samples.rgb.width(); ++x) {
        *out++ = uchar(qRed(line[x]));
        if (!samples.grey) {
            *out++ = uchar(qGreen(line[x]));
            *out++ = uchar(qBlue(line[x]));
        }
        if (a)
            *out++ = a[x];
    }
}

// Whether every pixel of `rgb` is grey (red, green and blue equal).
bool allGrey(const QImage& rgb)
{
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x]))
                return false;
    }
    return true;
}

// The colour space an iCCP chunk's profile says it is for ("RGB ", "GRAY", ...), from its
// header; empty where it cannot be read.
std::string profileSpace(std::string_view iccp)
{
    const std::size_t nameEnd = iccp.find('\0');
    if (nameEnd == std::string_view::npos || nameEnd + 2 > iccp.size())
        return {};
    const std::string_view packed = iccp.substr(nameEnd + 2);
    char header[20];
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(header);
    z.avail_out = sizeof header;
    while (z.avail_out > 0 && inflate(&z, Z_NO_FLUSH) == Z_OK) {
    }
    const bool whole = z.avail_out == 0;
    inflateEnd(&z);
    return whole ? std::string(header + 16, 4) : std::string();
}

struct Block {
    int firstRow = 0;
    int endRow = 0;
    std::string deflated;  // raw deflate, ending on a byte boundary (the last one final)
    uLong adler = 0;
    std::size_t inputBytes = 0;
    bool failed = false;
};

void deflateBlock(const Samples& samples, Block& block, bool last)
{
    const int bpp = samples.channels();
    const std::size_t bytes = samples.rowBytes();
    try {
        std::vector<uchar> previous(bytes, 0), current(bytes), filtered(bytes + 1), trial;
        std::vector<uchar> out(1 << 18);
        z_stream z{};
        // Raw deflate: the blocks are joined into one stream under one zlib header.
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
            block.failed = true;
            return;
        }
        block.adler = adler32(0, nullptr, 0);
        if (block.firstRow > 0)
            samplesOf(samples, block.firstRow - 1, previous.data());
        bool ok = true;
        const auto drain = [&](int flush) {
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                const int r = deflate(&z, flush);
                if (r == Z_STREAM_ERROR) {
                    ok = false;
                    return;
                }
                block.deflated.append(reinterpret_cast<const char*>(out.data()),
                                      out.size() - z.avail_out);
            } while (z.avail_out == 0);
        };
        for (int y = block.firstRow; y < block.endRow && ok; ++y) {
            samplesOf(samples, y, current.data());
            filterRow(current.data(), previous.data(), bytes, bpp, filtered.data(), trial);
            block.adler = adler32_z(block.adler, filtered.data(), filtered.size());
            block.inputBytes += filtered.size();
            z.next_in = filtered.data();
            z.avail_in = uInt(filtered.size());
            drain(Z_NO_FLUSH);
            std::swap(previous, current);
        }
        // A sync flush ends the block on a byte boundary without ending the stream; the last
        // block ends it.
        if (ok)
            drain(last ? Z_FINISH : Z_SYNC_FLUSH);
        deflateEnd(&z);
        block.failed = !ok;
    } catch (const std::bad_alloc&) {
        block.failed = true;
    }
}

// The zlib stream of the picture's filtered rows, deflated by blocks of rows in parallel.
std::optional<std::string> imageData(const Samples& samples)
{
    const QImage& rgb = samples.rgb;
    const std::size_t rowBytes = samples.rowBytes() + 1;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // Blocks of at least a few MB, so that what a block cannot refer back to costs nothing.
    const int rowsPerBlockAtLeast = int(std::max<std::size_t>(1, (std::size_t(4) << 20) / rowBytes));
    const int count = std::max(1, std::min(cores * 2, rgb.height() / rowsPerBlockAtLeast));
    std::vector<Block> blocks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        blocks[std::size_t(i)].firstRow = int(qint64(rgb.height()) * i / count);
        blocks[std::size_t(i)].endRow = int(qint64(rgb.height()) * (i + 1) / count);
    }
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            deflateBlock(samples, blocks[std::size_t(i)], i == count - 1);
    };
    std::vector<std::thread> threads;
    try {
        for (int t = 1; t < std::min(cores, count); ++t)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than cores: the ones started and this one do the rest.
    }
    work();
    for (std::thread& t : threads)
        t.join();

    std::string stream;
    std::size_t total = 2 + 4;
    for (const Block& b : blocks) {
        if (b.failed)
            return std::nullopt;
        total += b.deflated.size();
    }
    stream.reserve(total);
    stream.push_back(char(0x78));
    stream.push_back(char(0x9c));
    uLong adler = adler32(0, nullptr, 0);
    for (Block& b : blocks) {
        stream.append(b.deflated);
        std::string().swap(b.deflated);
        adler = adler32_combine(adler, b.adler, z_off_t(b.inputBytes));
    }
    putBe32(stream, quint32(adler));
    return stream;
}

}  // namespace

bool outgrowsPalette(const QImage& rgb, const QImage& alpha, const QByteArray& original)
{
    const OriginalPalette palette = paletteOf(chunksOf(original));
    try {
        return palette.indexed && !paletteFor(rgb, alpha, palette);
    } catch (const std::bad_alloc&) {
        return false;  // the save itself tells that there is not memory enough
    }
}

std::optional<QString> encodePng(const QImage& rgb, const QImage& alpha,
                                 const QByteArray& original, const QByteArray& profile,
                                 QByteArray& out)
{
    const QString noMemory = QStringLiteral("not enough memory to save it");
    try {
        const std::vector<Chunk> chunks = chunksOf(original);
        Header header;
        std::string_view plte;
        for (const Chunk& c : chunks) {
            if (c.type == "IHDR" && c.data.size() >= 13) {
                header.bitDepth = uchar(c.data[8]);
                header.colourType = uchar(c.data[9]);
            } else if (c.type == "PLTE") {
                plte = c.data;
            }
        }
        const bool withAlpha = !alpha.isNull();
        // A grey original stays grey while the picture is (the soften brush keeps it so), which
        // keeps its profile, made for grey, true.
        const bool grey = (header.colourType == 0 || header.colourType == 4) && allGrey(rgb);
        const std::string space = grey ? "GRAY" : "RGB ";
        // A palette original stays one while its colours and those the brush made fit in it.
        const OriginalPalette originalPalette = paletteOf(chunks);
        const std::optional<Palette> palette =
            originalPalette.indexed ? paletteFor(rgb, alpha, originalPalette) : std::nullopt;
        const Samples samples{rgb, alpha, grey, palette ? &*palette : nullptr};
        const bool hasColourChunk = std::any_of(chunks.begin(), chunks.end(), [](const Chunk& c) {
            return c.type == "iCCP" || c.type == "sRGB";
        });

        std::string png(Signature, 8);
        std::string ihdr;
        putBe32(ihdr, quint32(rgb.width()));
        putBe32(ihdr, quint32(rgb.height()));
        const char colourType =
            char(palette ? 3 : grey ? (withAlpha ? 4 : 0) : (withAlpha ? 6 : 2));
        ihdr += {char(palette ? palette->depth : 8), colourType, '\0', '\0', '\0'};
        putChunk(png, "IHDR", ihdr);
        if (!hasColourChunk && profile.mid(16, 4).toStdString() == space) {
            // Name, its terminator, the compression method (deflate), the deflated profile.
            uLongf packedSize = compressBound(uLong(profile.size()));
            std::string packed(packedSize, '\0');
            if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                          reinterpret_cast<const Bytef*>(profile.constData()), uLong(profile.size()),
                          Z_BEST_COMPRESSION) != Z_OK)
                return noMemory;
            packed.resize(packedSize);
            putChunk(png, "iCCP", std::string("ICC Profile\0\0", 13) + packed);
        }

        std::optional<std::string> data = imageData(samples);
        if (!data)
            return noMemory;
        bool dataWritten = false;
        const auto writeData = [&] {
            constexpr std::size_t Piece = std::size_t(1) << 20;
            for (std::size_t at = 0; at < data->size(); at += Piece)
                putChunk(png, "IDAT", std::string_view(*data).substr(at, Piece));
            std::string().swap(*data);
            dataWritten = true;
        };
        bool trnsWritten = false;
        const auto writeTrns = [&] {
            if (const std::string trns = trnsOf(*palette); !trns.empty())
                putChunk(png, "tRNS", trns);
            trnsWritten = true;
        };
        for (const Chunk& c : chunks) {
            if (c.type == "IDAT") {
                if (palette && !trnsWritten)
                    writeTrns();
                if (!dataWritten)
                    writeData();
            } else if (palette && c.type == "PLTE") {
                putChunk(png, c.type, plteOf(*palette));
            } else if (palette && c.type == "tRNS") {
                writeTrns();
            } else if (palette && (c.type == "sBIT" || c.type == "bKGD")) {
                // The palette's own: its entries kept their indices.
                putChunk(png, c.type, c.data);
            } else if (c.type == "sBIT") {
                if (const auto sbit = significantBitsFor(c, header, withAlpha, grey))
                    putChunk(png, c.type, *sbit);
            } else if (c.type == "bKGD") {
                if (const auto bkgd = backgroundFor(c, header, plte, grey))
                    putChunk(png, c.type, *bkgd);
            } else if (c.type == "tIME") {
                putChunk(png, c.type, timeNow());
            } else if (c.type == "eXIf") {
                putChunk(png, c.type, uprightExif(c.data));
            } else if (c.type == "iCCP") {
                // No profile goes with pixels of another colour model.
                if (profileSpace(c.data) == space)
                    putChunk(png, c.type, c.data);
            } else if (c.type == "tEXt" || c.type == "zTXt") {
                putChunk(png, c.type, uprightRawProfile(c.type, c.data));
            } else if (c.type == "tRNS" || c.type == "hIST") {
                // Their meaning is the old palette's or the old colour key's.
            } else if (c.type == "acTL" || c.type == "fcTL" || c.type == "fdAT") {
                // The animation's other frames are not kept (the save asks first); its control
                // chunks over the one picture written would make a broken animation.
            } else if (isCopiedAsItIs(c.type)) {
                putChunk(png, c.type, c.data);
            }
        }
        if (!dataWritten)
            writeData();
        putChunk(png, "IEND", {});
        out = QByteArray(png.data(), qsizetype(png.size()));
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
    return std::nullopt;
}

}  // namespace picture
