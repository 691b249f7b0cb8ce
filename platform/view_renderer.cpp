#include "platform/view_renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

using document::Zoom;

// One output pixel's share of a source axis: up to three source pixels from `first`, with
// whole-number weights (the overlap in units of 1 / (the source pixel's length)).
struct Taps {
    int first = 0;
    int count = 0;
    std::array<std::uint32_t, 3> weight{};
    std::uint32_t sum = 0;
};

// Output pixels u of a grid whose pixel is `n` units long over source pixels `d` units long
// (n >= d, n < 2d), the source `length` pixels long.
Taps tapsOf(std::int64_t u, std::int64_t n, std::int64_t d, int length)
{
    Taps t;
    const std::int64_t begin = u * n, end = (u + 1) * n;
    t.first = static_cast<int>(begin / d);
    for (std::int64_t i = t.first; i * d < end && t.count < 3; ++i) {
        if (i >= length)
            break;
        const std::int64_t w = std::min((i + 1) * d, end) - std::max(i * d, begin);
        t.weight[static_cast<std::size_t>(t.count++)] = static_cast<std::uint32_t>(w);
        t.sum += static_cast<std::uint32_t>(w);
    }
    return t;
}

inline std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a)
{
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

inline std::uint32_t pictureArgb(std::uint32_t rgb, const uchar* alphaRow, int x)
{
    if (alphaRow == nullptr)
        return rgb | 0xff000000u;
    const std::uint32_t a = alphaRow[x];
    return (a << 24) | (premultiplied((rgb >> 16) & 0xff, a) << 16) |
           (premultiplied((rgb >> 8) & 0xff, a) << 8) | premultiplied(rgb & 0xff, a);
}

// Premultiplied `src` over the opaque `dst`.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst)
{
    const std::uint32_t inverse = 255 - (src >> 24);
    std::uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = ((src >> shift) & 0xff) + premultiplied((dst >> shift) & 0xff, inverse);
        out |= std::min<std::uint32_t>(c, 255) << shift;
    }
    return out;
}

// Fills `inside` (in the output's own coordinates) of `out` with premultiplied pixels from
// `fill(row pointer, x, y)` and composites them as the document asks.
struct Output {
    QImage& image;
    QPoint canvasDevice;  // the output's top-left in canvas device pixels
    int scale;
    bool overChecker;

    void put(int x, int y, std::uint32_t argb) const
    {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        if (!overChecker) {
            row[x] = argb | 0xff000000u;
            return;
        }
        const int cx = (canvasDevice.x() + x) / scale / CheckerSquare;
        const int cy = (canvasDevice.y() + y) / scale / CheckerSquare;
        row[x] = over(argb, ((cx + cy) & 1) ? CheckerDark : CheckerLight);
    }
};

// Nearest picture pixel: at or above one device pixel a picture pixel.
void renderNearest(const document::PictureDocument& document, Zoom z, const QRect& grid,
                   const QPoint at, const Output& out)
{
    const QImage& image = document.image();
    const QImage& alpha = document.alpha();
    std::vector<int> column(static_cast<std::size_t>(grid.width()));
    for (int i = 0; i < grid.width(); ++i)
        column[static_cast<std::size_t>(i)] = static_cast<int>(
            std::int64_t{grid.left() + i} * z.den / z.num);
    for (int j = 0; j < grid.height(); ++j) {
        const int y = static_cast<int>(std::int64_t{grid.top() + j} * z.den / z.num);
        const auto* rgb = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        const uchar* a = alpha.isNull() ? nullptr : alpha.constScanLine(y);
        if (a == nullptr && !out.overChecker && z.num == z.den) {
            std::copy_n(rgb + grid.left(), grid.width(),
                        reinterpret_cast<std::uint32_t*>(out.image.scanLine(at.y() + j)) + at.x());
            continue;
        }
        for (int i = 0; i < grid.width(); ++i) {
            const int x = column[static_cast<std::size_t>(i)];
            out.put(at.x() + i, at.y() + j, pictureArgb(rgb[x], a, x));
        }
    }
}

// Area average from the pyramid.
void renderAverage(const document::PictureDocument& document, const ViewPyramid& pyramid,
                   Zoom z, const QRect& grid, const QPoint at, const Output& out)
{
    // A device pixel is den / num picture pixels long; a level-k pixel 2^k. In units of
    // 1 / num picture pixels: n = den, d = 2^k * num, with the largest k for which d <= n.
    const std::int64_t n = z.den;
    int k = 0;
    while (k < pyramid.levelCount() && (std::int64_t{z.num} << (k + 1)) <= n)
        ++k;
    const std::int64_t d = std::int64_t{z.num} << k;
    const QImage& source = k == 0 ? document.image() : pyramid.level(k);
    const bool premultiply = k == 0 && !document.alpha().isNull();
    const int width = source.width(), height = source.height();

    std::vector<Taps> columns(static_cast<std::size_t>(grid.width()));
    for (int i = 0; i < grid.width(); ++i)
        columns[static_cast<std::size_t>(i)] = tapsOf(grid.left() + i, n, d, width);

    if (n == d) {
        // Whole level pixels: a copy.
        for (int j = 0; j < grid.height(); ++j) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(source.constScanLine(grid.top() + j));
            for (int i = 0; i < grid.width(); ++i)
                out.put(at.x() + i, at.y() + j, row[columns[static_cast<std::size_t>(i)].first]);
        }
        return;
    }

    // Each source row's weighted sums across the columns, four channels a column, kept for
    // the next output row, which shares up to two of them.
    struct Row {
        int index = -1;
        std::vector<std::uint32_t> sums;
    };
    std::array<Row, 4> cache;
    std::vector<std::uint32_t> premultipliedRow(premultiply ? static_cast<std::size_t>(width) : 0);
    const auto rowSums = [&](int y) -> const std::vector<std::uint32_t>& {
        for (Row& r : cache)
            if (r.index == y)
                return r.sums;
        Row& r = cache[static_cast<std::size_t>(y) % cache.size()];
        r.index = y;
        r.sums.assign(static_cast<std::size_t>(grid.width()) * 4, 0);
        const auto* row = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y));
        if (premultiply) {
            const uchar* a = document.alpha().constScanLine(y);
            for (int x = 0; x < width; ++x)
                premultipliedRow[static_cast<std::size_t>(x)] = pictureArgb(row[x], a, x);
            row = premultipliedRow.data();
        }
        for (int i = 0; i < grid.width(); ++i) {
            const Taps& t = columns[static_cast<std::size_t>(i)];
            std::uint32_t b = 0, g = 0, rr = 0, aa = 0;
            for (int c = 0; c < t.count; ++c) {
                const std::uint32_t p = row[t.first + c] | (premultiply || k > 0 ? 0u : 0xff000000u);
                const std::uint32_t w = t.weight[static_cast<std::size_t>(c)];
                b += (p & 0xff) * w;
                g += ((p >> 8) & 0xff) * w;
                rr += ((p >> 16) & 0xff) * w;
                aa += (p >> 24) * w;
            }
            std::uint32_t* s = &r.sums[static_cast<std::size_t>(i) * 4];
            s[0] = b;
            s[1] = g;
            s[2] = rr;
            s[3] = aa;
        }
        return r.sums;
    };

    for (int j = 0; j < grid.height(); ++j) {
        const Taps rows = tapsOf(grid.top() + j, n, d, height);
        const std::vector<std::uint32_t>* sums[3] = {};
        for (int c = 0; c < rows.count; ++c)
            sums[c] = &rowSums(rows.first + c);
        for (int i = 0; i < grid.width(); ++i) {
            const std::uint64_t total =
                std::uint64_t{columns[static_cast<std::size_t>(i)].sum} * rows.sum;
            if (total == 0)
                continue;
            // A multiply for the division: exact for every sum these weights can give.
            const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + total - 1) / total;
            std::uint32_t argb = 0;
            for (int channel = 0; channel < 4; ++channel) {
                std::uint64_t sum = 0;
                for (int c = 0; c < rows.count; ++c)
                    sum += std::uint64_t{(*sums[c])[static_cast<std::size_t>(i) * 4 + channel]} *
                           rows.weight[static_cast<std::size_t>(c)];
                const std::uint64_t value = ((sum + total / 2) * reciprocal) >> 32;
                argb |= static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 255)) << (8 * channel);
            }
            out.put(at.x() + i, at.y() + j, argb);
        }
    }
}

}  // namespace

QImage renderZoomedView(const document::PictureDocument& document, const ViewPyramid& pyramid,
                        const QRect& rect, int deviceScale, const QColor& background)
{
    QImage view(rect.size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    if (view.isNull())
        return view;
    const Zoom zoom = document.zoom();
    const Zoom z{zoom.num * deviceScale, zoom.den};
    const QImage& image = document.image();
    // The whole picture in the device grid, and the part of it the output shows.
    const QRect picture(0, 0, static_cast<int>(document::zoomedLength(image.width(), z)),
                        static_cast<int>(document::zoomedLength(image.height(), z)));
    const QRect grid = rect.translated(document.viewOffset() * deviceScale);
    const QRect shown = grid & picture;
    if (shown != grid)
        view.fill(background);
    if (shown.isEmpty())
        return view;
    const Output out{view, rect.topLeft(), deviceScale, !document.alpha().isNull()};
    const QPoint at = shown.topLeft() - grid.topLeft();
    if (z.num >= z.den)
        renderNearest(document, z, shown, at, out);
    else
        renderAverage(document, pyramid, z, shown, at, out);
    return view;
}

}  // namespace platform
