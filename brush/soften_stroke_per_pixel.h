#pragma once
// The soften step of soften_stroke.h done literally: one GetPixel per block pixel read and
// one SetPixelV per block pixel written, in the documented order, with double-precision
// quotients. It is the project's reference: the definition the batched Module1::SoftenStroke
// is checked against.
//
// `Dc` is any drawing context for which GetPixel(dc, x, y) and SetPixelV(dc, x, y, colour)
// are found by argument-dependent lookup (platform::HDC, or a test's recording context).

#include "brush/rounding.h"
#include "brush/soften_stroke.h"

#include <array>
#include <cstdint>
#include <vector>

namespace brush {

template <class Dc>
void softenStrokePerPixel(Dc& hdc, float x, float y, std::int32_t radius, std::int32_t passes,
                          std::int16_t weight)
{
    checkStrokeArguments(x, y, radius, passes, weight);

    const std::int32_t r = radius;
    const std::int32_t side = 2 * r + 1;
    const auto cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::vector<bool> doneMask(cells, false);  // [i + r][j + r]
    std::array<std::int32_t, 4> colors{};
    std::array<std::int32_t, 4> red{}, green{}, blue{};
    std::array<std::int32_t, 4> blended{};
    std::array<std::int32_t, 4> px{}, py{};
    const double divisor = static_cast<double>(static_cast<std::int32_t>(weight) + 3);

    const auto blend = [&](const std::array<std::int32_t, 4>& ch, std::size_t m) {
        const std::int32_t numerator =
            weight * ch[m] + (ch[0] + ch[1] + ch[2] + ch[3] - ch[m]);
        return roundToInt16(static_cast<double>(numerator) / divisor);
    };

    const std::int16_t p = static_cast<std::int16_t>(passes);
    // An int counter: a 16-bit one would wrap before passing 32767.
    for (std::int32_t c = 1; c <= p; ++c) {
        const std::int16_t d = ringRadius(r, passes, c);
        const std::int32_t d2 = d * d;
        for (std::int32_t i = -d; i <= d; ++i) {
            for (std::int32_t j = -d; j <= d; ++j) {
                const auto cell = static_cast<std::size_t>((i + r) * side + (j + r));
                if (doneMask[cell])
                    continue;
                if (i * i + j * j > d2)
                    continue;

                const double bx = static_cast<double>(x) + i;
                const double by = static_cast<double>(y) + j;
                px = {roundToInt32(bx), roundToInt32(bx), roundToInt32(bx - 1),
                      roundToInt32(bx - 1)};
                py = {roundToInt32(by), roundToInt32(by - 1),
                      roundToInt32(by - 1), roundToInt32(by)};
                for (std::size_t k = 0; k < 4; ++k)
                    colors[k] = GetPixel(hdc, px[k], py[k]);
                for (std::size_t k = 0; k < 4; ++k) {
                    blue[k] = colors[k] / 65536;
                    green[k] = (colors[k] - blue[k] * 65536) / 256;
                    red[k] = colors[k] - blue[k] * 65536 - green[k] * 256;
                    red[k] = red[k] < 0 ? 0 : (red[k] > 255 ? 255 : red[k]);
                    green[k] = green[k] < 0 ? 0 : (green[k] > 255 ? 255 : green[k]);
                    blue[k] = blue[k] < 0 ? 0 : (blue[k] > 255 ? 255 : blue[k]);
                }
                for (std::size_t m = 0; m < 4; ++m)
                    blended[m] = blend(red, m) + 256 * blend(green, m) + 65536 * blend(blue, m);
                for (std::size_t k = 0; k < 4; ++k)
                    SetPixelV(hdc, px[k], py[k], blended[k]);

                doneMask[cell] = true;
            }
        }
    }
}

}  // namespace brush
