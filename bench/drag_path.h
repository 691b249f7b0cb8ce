#pragma once
// The pointer path the window benchmarks drag along, in canvas pixels, and the median they
// report of their timings. Header-only; Qt core types only.

#include <QPoint>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// Position of motion `n` of a brisk drag over a canvas of `canvas` pixels: 3 pixels per
// motion, sweeping left and right and moving down a little at each turn, staying 30 pixels
// (more than the largest brush radius used) clear of the edges. Consecutive positions always
// differ, so every one of them is a real pointer motion.
inline QPoint dragPoint(int n, QSize canvas)
{
    const int margin = 30;
    const int span = std::max(1, canvas.width() - 2 * margin);
    const int rows = std::max(1, canvas.height() - 2 * margin);
    const int travel = n * 3;
    const int along = travel % (2 * span);
    const int sweep = travel / (2 * span);
    return {margin + (along < span ? along : 2 * span - along),
            margin + (sweep * 17 + along / 40) % rows};
}

// The median of `v` (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace bench
