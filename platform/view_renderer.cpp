#include "platform/view_renderer.h"

#include "platform/row_bands.h"
#include "platform/view_average_kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace platform {

namespace {

using document::Zoom;

using detail::Taps;

// Output pixels u of a grid whose pixel is `n` units long over source pixels `d` units long
// (n >= d, n < 2d), the source `length` pixels long and the picture under it ending at
// `pictureEnd` units (its last source pixel may cover less than a whole one).
Taps tapsOf(std::int64_t u, std::int64_t n, std::int64_t d, int length, std::int64_t pictureEnd)
{
    Taps t;
    const std::int64_t begin = u * n, end = std::min((u + 1) * n, pictureEnd);
    t.first = static_cast<int>(begin / d);
    for (std::int64_t i = t.first; i * d < end && t.count < 3 && i < length; ++i) {
        // A pixel over the picture's edge weighs only what of it lies on the picture.
        const std::int64_t w = std::min((i + 1) * d, end) - std::max(i * d, begin);
        t.weight[static_cast<std::size_t>(t.count++)] = static_cast<std::uint32_t>(w);
        t.sum += static_cast<std::uint32_t>(w);
    }
    return t;
}

// The taps of every output pixel along one axis of the device grid, worked out once for a
// zoom, a level and a picture: a stroke step's repaint takes the few it needs, which would
// otherwise cost a division each on every step.
class TapsLine {
public:
    // The taps of output pixels [first, first + count), which lie on the picture.
    const Taps* taps(int first, int count, std::int64_t n, std::int64_t d, int length,
                     std::int64_t pictureEnd)
    {
        if (n != m_n || d != m_d || length != m_length || pictureEnd != m_pictureEnd) {
            m_n = n;
            m_d = d;
            m_length = length;
            m_pictureEnd = pictureEnd;
            m_taps.clear();
        }
        const auto need = static_cast<std::size_t>(first) + static_cast<std::size_t>(count);
        for (std::size_t u = m_taps.size(); u < need; ++u)
            m_taps.push_back(tapsOf(static_cast<std::int64_t>(u), n, d, length, pictureEnd));
        return m_taps.data() + first;
    }

private:
    std::int64_t m_n = 0, m_d = 0, m_pictureEnd = 0;
    int m_length = 0;
    std::vector<Taps> m_taps;
};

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

// Where the rendered pixels go: the output image, and how each premultiplied pixel is shown.
struct Output {
    uchar* pixels;  // the output's top-left pixel
    qsizetype bytesPerLine;
    QPoint canvasDevice;  // the output's top-left in canvas device pixels
    int scale;
    bool overChecker;

    std::uint32_t* row(int y) const { return reinterpret_cast<std::uint32_t*>(pixels + y * bytesPerLine); }

    // Pixel (x, y) of the output as shown: opaque as it is, else over the checkerboard.
    std::uint32_t shown(int x, int y, std::uint32_t argb) const
    {
        if (!overChecker)
            return argb | 0xff000000u;
        const int cx = (canvasDevice.x() + x) / scale / CheckerSquare;
        const int cy = (canvasDevice.y() + y) / scale / CheckerSquare;
        return over(argb, ((cx + cy) & 1) ? CheckerDark : CheckerLight);
    }
};

// The pyramid level the average at device zoom `z` (below 1) is taken from: the coarsest whose
// pixel is no longer than a device pixel.
int levelFor(Zoom z, const ViewPyramid& pyramid)
{
    int k = 0;
    while (k < pyramid.levelCount() && (std::int64_t{z.num} << (k + 1)) <= z.den)
        ++k;
    return k;
}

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
        std::uint32_t* dst = out.row(at.y() + j) + at.x();
        if (a == nullptr && z.num == z.den) {
            std::copy_n(rgb + grid.left(), grid.width(), dst);
            continue;
        }
        for (int i = 0; i < grid.width(); ++i) {
            const int x = column[static_cast<std::size_t>(i)];
            dst[i] = out.shown(at.x() + i, at.y() + j, pictureArgb(rgb[x], a, x));
        }
    }
}

// What a render's rows share, worked out once before its bands.
struct Average {
    const document::PictureDocument& document;
    const QImage& source;
    bool premultiply;
    std::uint32_t sourceOpaque;  // ORed into each source pixel
    int reachLeft, reachRight;   // the source pixels the columns reach
    const detail::ColumnLanes& lanes;
    const Taps* rows;  // of the grid's rows
    QRect grid;
    QPoint at;
    const Output& out;
};

// Output rows [first, last) of the grid.
void averageRows(const Average& a, int first, int last)
{
    const int width = a.grid.width();
    // Each source row's sums across the columns, kept for the next output row, which shares up
    // to two of them. Scratch kept from call to call on each thread: a step's repaint is
    // small, and its allocations would cost as much as its pixels.
    struct Row {
        int index = -1;
        std::vector<std::uint32_t> sums;
    };
    thread_local std::array<Row, 4> cache;
    for (Row& r : cache)
        r.index = -1;
    thread_local std::vector<std::uint32_t> premultipliedRow;
    if (a.premultiply)
        premultipliedRow.resize(static_cast<std::size_t>(a.source.width()));
    const auto rowSums = [&](int y) -> const std::uint32_t* {
        for (Row& r : cache)
            if (r.index == y)
                return r.sums.data();
        Row& r = cache[static_cast<std::size_t>(y) % cache.size()];
        r.index = y;
        r.sums.resize(detail::sumWords(static_cast<std::size_t>(width)));
        const auto* row = reinterpret_cast<const std::uint32_t*>(a.source.constScanLine(y));
        if (a.premultiply) {
            const uchar* alpha = a.document.alpha().constScanLine(y);
            for (int x = a.reachLeft; x < a.reachRight; ++x)
                premultipliedRow[static_cast<std::size_t>(x)] = pictureArgb(row[x], alpha, x);
            row = premultipliedRow.data();
        }
        detail::columnSums(a.lanes, row, a.sourceOpaque, r.sums.data());
        return r.sums.data();
    };
    const std::uint32_t opaque = a.out.overChecker ? 0u : 0xff000000u;
    for (int j = first; j < last; ++j) {
        const Taps& rows = a.rows[j];
        const std::uint32_t* sums[3] = {};
        for (int c = 0; c < rows.count; ++c)
            sums[c] = rowSums(rows.first + c);
        std::uint32_t* dst = a.out.row(a.at.y() + j) + a.at.x();
        detail::averageRow(a.lanes, rows, sums, opaque, dst);
        if (a.out.overChecker)
            for (int i = 0; i < width; ++i)
                dst[i] = a.out.shown(a.at.x() + i, a.at.y() + j, dst[i]);
    }
}

// Area average from the pyramid.
void renderAverage(const document::PictureDocument& document, const ViewPyramid& pyramid,
                   Zoom z, const QRect& grid, const QPoint at, const Output& out)
{
    // A device pixel is den / num picture pixels long; a level-k pixel 2^k. In units of
    // 1 / num picture pixels: n = den, d = 2^k * num, with the largest k for which d <= n.
    const std::int64_t n = z.den;
    const int k = levelFor(z, pyramid);
    const std::int64_t d = std::int64_t{z.num} << k;
    const QImage& source = k == 0 ? document.image() : pyramid.level(k);
    const bool premultiply = k == 0 && !document.alpha().isNull();
    const int width = source.width();

    if (n == d) {
        // Whole level pixels: a copy.
        for (int j = 0; j < grid.height(); ++j) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(source.constScanLine(grid.top() + j));
            std::uint32_t* dst = out.row(at.y() + j) + at.x();
            const int first = grid.left();
            if (!out.overChecker) {
                std::copy_n(row + first, grid.width(), dst);
                continue;
            }
            for (int i = 0; i < grid.width(); ++i)
                dst[i] = out.shown(at.x() + i, at.y() + j, row[first + i]);
        }
        return;
    }

    // Kept from call to call on the painting thread, as the rows' scratch is.
    thread_local TapsLine columnLine, rowLine;
    const Taps* columnTaps = columnLine.taps(grid.left(), grid.width(), n, d, width,
                                             std::int64_t{document.image().width()} * z.num);
    const Taps* rowTaps = rowLine.taps(grid.top(), grid.height(), n, d, source.height(),
                                       std::int64_t{document.image().height()} * z.num);
    thread_local detail::ColumnLanes lanes;
    lanes.prepare(detail::activeAverageKernel(),
                  std::span<const Taps>(columnTaps, static_cast<std::size_t>(grid.width())));
    const Average a{document, source, premultiply, (premultiply || k > 0) ? 0u : 0xff000000u,
                    columnTaps[0].first, std::min(width, columnTaps[grid.width() - 1].first + 3), lanes, rowTaps,
                    grid, at, out};
    forRowBands(grid.height(), grid.width(), [&a](int first, int last) { averageRows(a, first, last); });
}

}  // namespace

int averagedBlock(document::Zoom zoom, const ViewPyramid& pyramid)
{
    return zoom.minifies() ? 1 << levelFor(zoom, pyramid) : 1;
}

QImage sharedLevelView(const document::PictureDocument& document, const ViewPyramid& pyramid,
                       const QRect& rect, int deviceScale)
{
    const Zoom zoom = document.zoom();
    const Zoom z{zoom.num * deviceScale, zoom.den};
    if (z.num >= z.den || !document.alpha().isNull() || !pyramid.built())
        return {};
    const int k = levelFor(z, pyramid);
    if (k == 0 || (std::int64_t{z.num} << k) != z.den)
        return {};
    const QImage& level = pyramid.level(k);
    const QRect at = rect.translated(document.viewOffset() * deviceScale);
    if (!level.rect().contains(at))
        return {};
    // An opaque picture's premultiplied level holds the very bytes of its RGB32 view.
    return QImage(level.constScanLine(at.top()) + std::size_t(at.left()) * 4, at.width(),
                  at.height(), level.bytesPerLine(), QImage::Format_RGB32);
}

namespace {

// renderZoomedView's pixels of `rect` written to the rect.width() x rect.height() pixels from
// `pixels`, whose rows are `bytesPerLine` apart.
void renderInto(const document::PictureDocument& document, const ViewPyramid& pyramid,
                const QRect& rect, int deviceScale, const QColor& background, uchar* pixels,
                qsizetype bytesPerLine)
{
    const Zoom zoom = document.zoom();
    const Zoom z{zoom.num * deviceScale, zoom.den};
    const QImage& image = document.image();
    const Output out{pixels, bytesPerLine, rect.topLeft(), deviceScale, !document.alpha().isNull()};
    const QRect whole(QPoint(0, 0), rect.size());
    // The whole picture in the device grid, and the part of it the output shows.
    const QRect picture(0, 0, static_cast<int>(document::zoomedLength(image.width(), z)),
                        static_cast<int>(document::zoomedLength(image.height(), z)));
    const QRect grid = rect.translated(document.viewOffset() * deviceScale);
    const QRect shown = grid & picture;
    // Only what lies beyond the picture: where it covers the view, every pixel is the
    // picture's, and a fill first would cost a whole pass over the view's memory.
    const QRect inView = shown.isEmpty() ? QRect() : shown.translated(-grid.topLeft());
    if (inView != whole) {
        const std::uint32_t back = background.rgb() | 0xff000000u;
        for (int y = 0; y < whole.height(); ++y) {
            std::uint32_t* row = out.row(y);
            if (inView.isEmpty() || y < inView.top() || y > inView.bottom()) {
                std::fill_n(row, whole.width(), back);
                continue;
            }
            std::fill_n(row, inView.left(), back);
            std::fill(row + inView.right() + 1, row + whole.width(), back);
        }
    }
    if (shown.isEmpty())
        return;
    const QPoint at = shown.topLeft() - grid.topLeft();
    if (z.num >= z.den)
        renderNearest(document, z, shown, at, out);
    else
        renderAverage(document, pyramid, z, shown, at, out);
}

}  // namespace

QImage renderZoomedView(const document::PictureDocument& document, const ViewPyramid& pyramid,
                        const QRect& rect, int deviceScale, const QColor& background,
                        QImage reuse)
{
    QImage view = std::move(reuse);
    if (view.size() != rect.size() || view.format() != QImage::Format_RGB32)
        view = QImage(rect.size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    if (view.isNull())
        return view;
    renderInto(document, pyramid, rect, deviceScale, background, view.bits(), view.bytesPerLine());
    return view;
}

bool renderZoomedViewInto(const document::PictureDocument& document, const ViewPyramid& pyramid,
                          const QRect& rect, int deviceScale, const QColor& background,
                          QImage& into)
{
    if (rect.isEmpty() || into.format() != QImage::Format_RGB32 || into.width() < rect.width() ||
        into.height() < rect.height())
        return false;
    renderInto(document, pyramid, rect, deviceScale, background, into.bits(), into.bytesPerLine());
    return true;
}

}  // namespace platform
