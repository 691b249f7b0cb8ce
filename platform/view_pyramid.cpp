#include "platform/view_pyramid.h"

#include "platform/quad_means.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// One level's making from the one below: raw rows, taken on the calling thread, so that the
// threads of a rebuild touch no QImage (whose non-const access is not thread-safe).
struct Halving {
    int side = 1;  // the picture pixels a pixel below covers a side
    const uchar* below = nullptr;
    qsizetype belowStride = 0;
    int belowWidth = 0, belowHeight = 0;
    bool fromPicture = false;
    const uchar* alpha = nullptr;  // the picture's alpha plane, for level 1 of a picture with one
    qsizetype alphaStride = 0;
    uchar* out = nullptr;
    qsizetype outStride = 0;
    int pictureWidth = 0, pictureHeight = 0;

    const std::uint32_t* belowRow(int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(below + y * belowStride);
    }
    const uchar* alphaRow(int y) const { return alpha != nullptr ? alpha + y * alphaStride : nullptr; }
    // The picture pixels pixel `index` below covers along an axis of `pictureLength`.
    int covered(int index, int pictureLength) const
    {
        return std::min(side, pictureLength - index * side);
    }
};

// Pixel x of a row below as a premultiplied ARGB word.
inline std::uint32_t pixelBelow(const Halving& h, const std::uint32_t* row, const uchar* alphaRow, int x)
{
    if (!h.fromPicture)
        return row[x];
    return alphaRow != nullptr ? premultipliedPixel(row[x], alphaRow[x]) : row[x] | 0xff000000u;
}

// Pixel (x, y) of the level `h` makes at the picture's far edges: the mean of what exists
// below, each pixel weighted by the picture pixels it covers.
std::uint32_t edgeMean(const Halving& h, int x, int y)
{
    const int x0 = 2 * x, columns = std::min(2, h.belowWidth - x0);
    const int y0 = 2 * y, rows = std::min(2, h.belowHeight - y0);
    std::uint32_t sum[4] = {}, total = 0;
    for (int dy = 0; dy < rows; ++dy) {
        const std::uint32_t* row = h.belowRow(y0 + dy);
        const uchar* alphaRow = h.alphaRow(y0 + dy);
        for (int dx = 0; dx < columns; ++dx) {
            const std::uint32_t p = pixelBelow(h, row, alphaRow, x0 + dx);
            const auto w = static_cast<std::uint32_t>(h.covered(x0 + dx, h.pictureWidth) *
                                                      h.covered(y0 + dy, h.pictureHeight));
            for (int c = 0; c < 4; ++c)
                sum[c] += ((p >> (8 * c)) & 0xff) * w;
            total += w;
        }
    }
    // Halves to even, as the kernels round (platform/quad_means.h).
    std::uint32_t value = 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t whole = sum[c] / total, twiceLeft = 2 * (sum[c] % total);
        const bool up = twiceLeft > total || (twiceLeft == total && (whole & 1) != 0);
        value |= (whole + (up ? 1 : 0)) << (8 * c);
    }
    return value;
}

// Works out `rect` of the level `h` makes (in its coordinates, inside it).
void halve(const Halving& h, const QRect& rect)
{
    // The pixels with four whole pixels below them, nearly all, go to the kernel in one block:
    // both pixels below inside the level below, and the second covering all its side.
    const int lastColumn = std::min(h.belowWidth / 2, h.pictureWidth / h.side / 2) - 1;
    const int lastRow = std::min(h.belowHeight / 2, h.pictureHeight / h.side / 2) - 1;
    const QRect whole = rect & QRect(QPoint(0, 0), QPoint(lastColumn, lastRow));
    if (!whole.isEmpty()) {
        const int x = whole.left(), y = whole.top();
        const auto* below = reinterpret_cast<const std::uint32_t*>(h.below + 2 * y * h.belowStride) + 2 * x;
        auto* out = reinterpret_cast<std::uint32_t*>(h.out + y * h.outStride) + x;
        const std::ptrdiff_t belowStride = h.belowStride / 4, outStride = h.outStride / 4;
        if (h.alpha != nullptr)
            meanOfQuadsPremultiplied(below, belowStride, h.alpha + 2 * y * h.alphaStride + 2 * x,
                                     h.alphaStride, out, outStride, whole.width(), whole.height());
        else
            meanOfQuads(below, belowStride, out, outStride, whole.width(), whole.height(),
                        h.fromPicture);
    }
    // What is left: the pixels at the picture's far edges, which a stroke step seldom reaches.
    if (whole == rect)
        return;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto* target = reinterpret_cast<std::uint32_t*>(h.out + y * h.outStride);
        const bool rowWhole = y >= whole.top() && y <= whole.bottom();
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (rowWhole && x == whole.left()) {
                x = whole.right();
                continue;
            }
            target[x] = edgeMean(h, x, y);
        }
    }
}

// Level k's making from `below` into `out`, for picture `image` / `alpha`.
Halving halvingOf(int k, const QImage& image, const QImage& alpha, const QImage& below, QImage& out)
{
    Halving h;
    h.side = 1 << (k - 1);
    h.below = below.constBits();
    h.belowStride = below.bytesPerLine();
    h.belowWidth = below.width();
    h.belowHeight = below.height();
    h.fromPicture = k == 1;
    if (k == 1 && !alpha.isNull()) {
        h.alpha = alpha.constBits();
        h.alphaStride = alpha.bytesPerLine();
    }
    h.out = out.bits();
    h.outStride = out.bytesPerLine();
    h.pictureWidth = image.width();
    h.pictureHeight = image.height();
    return h;
}

// Below this many picture pixels a rebuild stays on one thread: starting more would cost about
// what they save.
constexpr qsizetype ThreadedRebuildPixels = qsizetype{1} << 20;

int rebuildThreads(const QImage& image)
{
    if (qsizetype{image.width()} * image.height() < ThreadedRebuildPixels)
        return 1;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

}  // namespace

int ViewPyramid::levelDrawnAt(document::Zoom zoom)
{
    int k = 0;
    while (k < MaxLevels && (std::int64_t{zoom.num} << (k + 1)) <= zoom.den)
        ++k;
    return k;
}

void ViewPyramid::clear()
{
    m_levels.clear();
    m_owed.fill(QRect());
    m_built = false;
}

void ViewPyramid::rebuild(const QImage& image, const QImage& alpha)
{
    rebuild(image, alpha, rebuildThreads(image));
}

void ViewPyramid::prepare(QSize size)
{
    clear();
    m_built = true;
    for (int k = 1; k <= MaxLevels && (size.width() > 1 || size.height() > 1); ++k) {
        size = QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
        m_levels.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
        if (m_levels.back().isNull()) {
            // Out of memory for a level: the view then draws from the finer ones it has.
            m_levels.pop_back();
            break;
        }
    }
}

void ViewPyramid::rebuild(const QImage& image, const QImage& alpha, int threads)
{
    prepare(image.size());
    if (m_levels.empty())
        return;
    // Bands of 2^levels picture rows: each level's rows of a band come from the band's rows of
    // the level below alone, so a thread takes a band through every level on its own.
    const int levels = levelCount();
    const int bandRows = 1 << levels;
    const int bands = (image.height() + bandRows - 1) / bandRows;
    std::vector<Halving> halvings;
    for (int k = 1; k <= levels; ++k)
        halvings.push_back(halvingOf(k, image, alpha, k == 1 ? image : level(k - 1),
                                     m_levels[static_cast<std::size_t>(k - 1)]));
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int band = next.fetch_add(1); band < bands; band = next.fetch_add(1))
            for (int k = 1; k <= levels; ++k) {
                const int rows = bandRows >> k;
                const QRect rect = QRect(0, band * rows, level(k).width(), rows) & level(k).rect();
                if (!rect.isEmpty())
                    halve(halvings[static_cast<std::size_t>(k - 1)], rect);
            }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(threads, bands); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those started and this one share the bands.
            break;
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

void ViewPyramid::update(const QImage& image, const QImage& alpha, const QRect& changed,
                         int through)
{
    if (!m_built)
        return;
    const QRect rect = changed & image.rect();
    for (int k = 1; k <= levelCount(); ++k) {
        QRect& owed = m_owed[static_cast<std::size_t>(k - 1)];
        if (k > through) {
            owed |= rect;
            continue;
        }
        const QRect picture = owed | rect;
        owed = QRect();
        if (picture.isEmpty())
            continue;
        // The level pixels any changed pixel below lies under.
        const QRect above = QRect(QPoint(picture.left() >> k, picture.top() >> k),
                                  QPoint(picture.right() >> k, picture.bottom() >> k)) &
                            level(k).rect();
        if (!above.isEmpty())
            reduce(k, image, alpha, above);
    }
}

int ViewPyramid::levelsUpToDate() const
{
    int k = 0;
    while (k < levelCount() && m_owed[static_cast<std::size_t>(k)].isEmpty())
        ++k;
    return k;
}

void ViewPyramid::reduce(int k, const QImage& image, const QImage& alpha, const QRect& rect)
{
    halve(halvingOf(k, image, alpha, k == 1 ? image : level(k - 1),
                    m_levels[static_cast<std::size_t>(k - 1)]),
          rect);
}

}  // namespace platform
