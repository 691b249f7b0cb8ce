#include "platform/view_pyramid.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// `c` (one 8-bit channel) times alpha `a`, rounded: what a premultiplied pixel holds.
inline std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a)
{
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Picture pixel (x, y) as a premultiplied ARGB32 value.
inline std::uint32_t pictureArgb(const std::uint32_t* rgbRow, const uchar* alphaRow, int x)
{
    const std::uint32_t rgb = rgbRow[x];
    if (alphaRow == nullptr)
        return rgb | 0xff000000u;
    const std::uint32_t a = alphaRow[x];
    return (a << 24) | (premultiplied((rgb >> 16) & 0xff, a) << 16) |
           (premultiplied((rgb >> 8) & 0xff, a) << 8) | premultiplied(rgb & 0xff, a);
}

// The rounded mean of `count` (1, 2 or 4) ARGB values, channel by channel.
inline std::uint32_t mean(const std::uint32_t* p, int count)
{
    std::uint32_t ag = 0, rb = 0;
    for (int i = 0; i < count; ++i) {
        ag += (p[i] >> 8) & 0x00ff00ffu;
        rb += p[i] & 0x00ff00ffu;
    }
    // Two channels a word: a sum of four 8-bit values fits in the 16 bits each has.
    const std::uint32_t half = static_cast<std::uint32_t>(count / 2);
    const auto divide = [count, half](std::uint32_t pair) {
        const std::uint32_t hi = (((pair >> 16) & 0xffff) + half) / static_cast<std::uint32_t>(count);
        const std::uint32_t lo = ((pair & 0xffff) + half) / static_cast<std::uint32_t>(count);
        return (hi << 16) | lo;
    };
    return (divide(ag) << 8) | divide(rb);
}

}  // namespace

void ViewPyramid::rebuild(const QImage& image, const QImage& alpha)
{
    m_levels.clear();
    m_built = true;
    QSize size = image.size();
    for (int k = 1; k <= MaxLevels && (size.width() > 1 || size.height() > 1); ++k) {
        size = QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
        m_levels.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
        if (m_levels.back().isNull()) {
            // Out of memory for a level: the view then draws from the finer ones it has.
            m_levels.pop_back();
            break;
        }
        reduce(k, image, alpha, QRect(QPoint(0, 0), size));
    }
}

void ViewPyramid::update(const QImage& image, const QImage& alpha, const QRect& changed)
{
    if (!m_built)
        return;
    QRect rect = changed & image.rect();
    for (int k = 1; k <= levelCount() && !rect.isEmpty(); ++k) {
        // The level pixels any changed pixel below lies under.
        const int left = rect.left() >> 1, top = rect.top() >> 1;
        rect = QRect(QPoint(left, top), QPoint(rect.right() >> 1, rect.bottom() >> 1)) &
               level(k).rect();
        reduce(k, image, alpha, rect);
    }
}

void ViewPyramid::reduce(int k, const QImage& image, const QImage& alpha, const QRect& rect)
{
    QImage& out = m_levels[static_cast<std::size_t>(k - 1)];
    const bool fromPicture = k == 1;
    const QImage& below = fromPicture ? image : level(k - 1);
    const int belowWidth = below.width(), belowHeight = below.height();
    const bool hasAlpha = fromPicture && !alpha.isNull();
    // The picture pixels a pixel below covers a side: all of them but at the picture's far
    // edge, where the last may cover fewer; there the mean weighs each by what it covers.
    const int side = 1 << (k - 1);
    const auto covered = [side](int index, int pictureLength) {
        return std::min(side, pictureLength - index * side);
    };
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int y0 = 2 * y, rows = std::min(2, belowHeight - y0);
        const auto* row0 = reinterpret_cast<const std::uint32_t*>(below.constScanLine(y0));
        const auto* row1 = rows > 1 ? reinterpret_cast<const std::uint32_t*>(below.constScanLine(y0 + 1))
                                    : nullptr;
        const uchar* alpha0 = hasAlpha ? alpha.constScanLine(y0) : nullptr;
        const uchar* alpha1 = hasAlpha && rows > 1 ? alpha.constScanLine(y0 + 1) : nullptr;
        const bool rowsEven = rows == 1 || covered(y0 + 1, image.height()) == side;
        auto* target = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        int x = rect.left();
        if (rows == 2 && rowsEven) {
            // The pixels with four whole pixels below them, without a test each: nearly all.
            // Both pixels below inside the level below, and the second covering all its side.
            const int last = std::min({rect.right(), (belowWidth - 2) / 2,
                                       (image.width() / side - 2) / 2});
            for (; x <= last; ++x) {
                std::uint32_t p[4];
                if (hasAlpha) {
                    p[0] = pictureArgb(row0, alpha0, 2 * x);
                    p[1] = pictureArgb(row0, alpha0, 2 * x + 1);
                    p[2] = pictureArgb(row1, alpha1, 2 * x);
                    p[3] = pictureArgb(row1, alpha1, 2 * x + 1);
                } else {
                    const std::uint32_t opaque = fromPicture ? 0xff000000u : 0u;
                    p[0] = row0[2 * x] | opaque;
                    p[1] = row0[2 * x + 1] | opaque;
                    p[2] = row1[2 * x] | opaque;
                    p[3] = row1[2 * x + 1] | opaque;
                }
                target[x] = mean(p, 4);
            }
        }
        for (; x <= rect.right(); ++x) {
            const int x0 = 2 * x, columns = std::min(2, belowWidth - x0);
            std::uint32_t p[4];
            int n = 0;
            for (int dx = 0; dx < columns; ++dx) {
                p[n++] = fromPicture ? pictureArgb(row0, alpha0, x0 + dx) : row0[x0 + dx];
                if (row1 != nullptr)
                    p[n++] = fromPicture ? pictureArgb(row1, alpha1, x0 + dx) : row1[x0 + dx];
            }
            const bool columnsEven = columns == 1 || covered(x0 + 1, image.width()) == side;
            if (rowsEven && columnsEven) {
                target[x] = mean(p, n);
                continue;
            }
            // The far edge: weights by the picture pixels each covers.
            std::uint32_t sum[4] = {}, total = 0;
            int at = 0;
            for (int dx = 0; dx < columns; ++dx)
                for (int dy = 0; dy < rows; ++dy) {
                    const std::uint32_t w = static_cast<std::uint32_t>(
                        covered(x0 + dx, image.width()) * covered(y0 + dy, image.height()));
                    for (int c = 0; c < 4; ++c)
                        sum[c] += ((p[at] >> (8 * c)) & 0xff) * w;
                    total += w;
                    ++at;
                }
            std::uint32_t value = 0;
            for (int c = 0; c < 4; ++c)
                value |= ((sum[c] + total / 2) / total) << (8 * c);
            target[x] = value;
        }
    }
}

}  // namespace platform
