#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(SoftenStrokeSmoke, FastMatchesPerPixel)
{
    std::mt19937 rng(1);
    for (int trial = 0; trial < 2000; ++trial) {
        const int w = 1 + rng() % 40, h = 1 + rng() % 40;
        std::vector<std::uint32_t> a(w * h), b;
        for (auto& p : a) p = 0xFF000000u | (rng() & 0xFFFFFFu);
        b = a;
        platform::HDC da{a.data(), w, h, w}, db{b.data(), w, h, w};
        const float x = static_cast<float>(static_cast<int>(rng() % 120) - 40) / 2.0f;
        const float y = static_cast<float>(static_cast<int>(rng() % 120) - 40) / 2.0f;
        const int r = rng() % 26;
        const int n = 1 + rng() % 3;
        const std::int16_t wgt = rng() % 255;
        Module1::softenStrokePerPixel(da, x, y, r, n, wgt);
        Module1::SoftenStroke(db, x, y, r, n, wgt);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(a[i], b[i]) << "trial " << trial << " at " << i % w << "," << i / w
                                  << " x=" << x << " y=" << y << " r=" << r << " n=" << n;
    }
}

}  // namespace
