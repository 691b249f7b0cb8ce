// The soften step on canvases and arguments chosen by the fuzzer's bytes, batched against the
// pixel-by-pixel definition. A fault aborts with what differed: the paths disagree on
// accepting the arguments or on the exception's text, a refused call touched a pixel, the
// images differ (first differing pixel named), a pixel changed outside the returned rectangle,
// the rectangle reaches outside the image, or a guard pixel around the image was written.
//
// Costs are kept to what the pixel-by-pixel side can do thousands of times a second: most
// canvases are small, most radii at most 30, and many rings only with a small radius.

#include "brush/soften_kernel.h"
#include "brush/soften_stroke.h"
#include "fuzz/reference_stroke.h"
#include "platform/drawing_context.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// The image inside a frame of guard pixels that no stroke step can write (not opaque).
class Canvas {
public:
    static constexpr int Margin = 2;
    static constexpr std::uint32_t Guard = 0x3C123456u;

    Canvas(int width, int height)
        : m_width(width), m_height(height), m_stride(width + 2 * Margin),
          m_buffer(static_cast<std::size_t>(m_stride) * (height + 2 * Margin), Guard)
    {
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool inImage(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    platform::HDC hdc()
    {
        return {m_buffer.data() + Margin * m_stride + Margin, m_width, m_height, m_stride};
    }
    // x, y may lie in the guard frame.
    std::uint32_t pixel(int x, int y) const { return m_buffer[index(x, y)]; }
    void setPixel(int x, int y, std::uint32_t p) { m_buffer[index(x, y)] = p; }

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y + Margin) * m_stride + (x + Margin);
    }

    int m_width;
    int m_height;
    int m_stride;
    std::vector<std::uint32_t> m_buffer;
};

struct Arguments {
    float x = 0;
    float y = 0;
    std::int32_t radius = 0;
    std::int32_t passes = 0;
    std::int16_t weight = 0;
};

[[noreturn]] void fault(const Arguments& a, const Canvas& c, const std::string& what)
{
    std::fprintf(stderr,
                 "fuzz_soften_stroke: %s\n  canvas %dx%d, x %.9g, y %.9g, radius %d, passes %d, "
                 "weight %d\n",
                 what.c_str(), c.width(), c.height(), static_cast<double>(a.x),
                 static_cast<double>(a.y), a.radius, a.passes, a.weight);
    std::abort();
}

std::string at(int x, int y)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string hex(std::uint32_t p)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(p));
    return text;
}

// The canvas's size and its four colours; the pixels come last (paint), from whatever bytes
// are left, so that they cannot starve the other choices. The top byte of a colour is
// anything, since a pixel read ignores it; the colours differ even when the bytes run out.
struct CanvasChoice {
    int width = 1;
    int height = 1;
    std::uint32_t palette[4]{};
};

CanvasChoice makeCanvasChoice(FuzzedDataProvider& in, std::int32_t radius)
{
    CanvasChoice c;
    const bool large = in.ConsumeIntegralInRange(0, 15) == 15;
    // A large canvas can hold the whole reach of the largest brushes, where the batched step
    // takes another path than at an edge.
    const std::int32_t r = radius >= 0 && radius <= brush::MaxRadius ? radius : 0;
    const int maxSide = large ? std::max(300, 2 * r + 8) : 24;
    c.width = in.ConsumeIntegralInRange(1, maxSide);
    c.height = in.ConsumeIntegralInRange(1, maxSide);
    const std::uint32_t spread[4] = {0xFF204060u, 0xFF8090A0u, 0x00C0E010u, 0x7F102030u};
    for (int k = 0; k < 4; ++k)
        c.palette[k] = in.ConsumeIntegral<std::uint32_t>() ^ spread[k];
    return c;
}

// Two bits of the remaining bytes choose each pixel's colour, the bytes repeating over the
// image, so that equal blocks (ties in the blend) and edges between colours are both common.
Canvas paint(const CanvasChoice& c, FuzzedDataProvider& in)
{
    std::vector<std::uint8_t> pattern = in.ConsumeRemainingBytes<std::uint8_t>();
    if (pattern.empty())
        pattern.push_back(0x1B);  // colours 3, 2, 1, 0 in turn
    Canvas canvas(c.width, c.height);
    std::size_t n = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x, ++n)
            canvas.setPixel(x, y, c.palette[(pattern[(n / 4) % pattern.size()] >> (2 * (n % 4))) & 3]);
    return canvas;
}

// A pointer coordinate for a canvas side of `side` pixels: mostly on or near the canvas,
// whole, at an exact half or a hair off one, sometimes far off, at the accepted limits for
// `radius`, or not a number at all.
float makeCoordinate(FuzzedDataProvider& in, int side, std::int32_t radius)
{
    const std::int32_t r = radius >= 0 && radius <= brush::MaxRadius ? radius : 0;
    // From r + 3 left of (above) the canvas to r + 2 beyond it, the middle when out of bytes.
    const auto near = [&] {
        const int span = side + 2 * r + 6;
        const int v = in.ConsumeIntegralInRange(0, span - 1);
        return static_cast<float>((v + side / 2 + r + 3) % span - r - 3);
    };
    switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0:
    case 1:
    case 2:
        return near();
    case 3:
    case 4:
        return near() + 0.5f;
    case 5: {
        const float half = near() + 0.5f;
        return in.ConsumeBool() ? std::nextafter(half, -INFINITY) : std::nextafter(half, INFINITY);
    }
    case 6:
        return in.ConsumeFloatingPointInRange(-2.0f - r, static_cast<float>(side + r + 1));
    case 7: {
        const float far[] = {-1e6f, 1e6f, -3e9f, 3e9f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::lowest()};
        return in.PickValueInArray(far);
    }
    case 8: {
        // The last accepted values are Int32Max - r and Int32Min + r + 1; floats there are
        // 128 apart, so step a few floats either way.
        double limit = in.ConsumeBool() ? static_cast<double>(Int32Max) - r
                                        : static_cast<double>(Int32Min) + r + 1;
        float v = static_cast<float>(limit);
        for (int steps = in.ConsumeIntegralInRange(-2, 2); steps != 0;
             steps += steps > 0 ? -1 : 1)
            v = std::nextafter(v, steps > 0 ? INFINITY : -INFINITY);
        return v;
    }
    case 9: {
        const float odd[] = {NAN, -NAN, INFINITY, -INFINITY, -0.0f,
                             std::numeric_limits<float>::denorm_min()};
        return in.PickValueInArray(odd);
    }
    default: {
        const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    }
}

// Each choice below takes its common case when the bytes run out (FuzzedDataProvider then
// gives the lowest value), so that short inputs stay cheap.
std::int32_t makeRadius(FuzzedDataProvider& in)
{
    const int kind = in.ConsumeIntegralInRange(0, 31);
    if (kind == 31) {
        // 182 is the first radius whose square leaves 16 bits.
        const std::int32_t odd[] = {brush::MaxRadius, brush::MaxRadius + 1, 181, 182, 1000, -1,
                                    Int32Min, Int32Max};
        return in.PickValueInArray(odd);
    }
    if (kind == 30)
        return in.ConsumeIntegralInRange<std::int32_t>(31, brush::MaxRadius);
    return kind >= 16 ? in.ConsumeIntegralInRange(9, 30) : in.ConsumeIntegralInRange(0, 8);
}

std::int32_t makePasses(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 15)) {
    case 13:
        return in.ConsumeIntegralInRange(6, 40);
    case 14:
        return in.ConsumeIntegralInRange(-40, 0);
    case 15: {
        const std::int32_t limits[] = {brush::MinPasses, brush::MinPasses - 1, brush::MaxPasses,
                                       brush::MaxPasses + 1, Int32Min, Int32Max, 1000};
        return in.PickValueInArray(limits);
    }
    default:
        // The program always takes 3.
        return in.ConsumeIntegralInRange(1, 5);
    }
}

std::int16_t makeWeight(FuzzedDataProvider& in)
{
    if (in.ConsumeIntegralInRange(0, 7) == 7)
        return in.ConsumeIntegral<std::int16_t>();
    return in.ConsumeIntegralInRange<std::int16_t>(0, 254);
}

// The exception text of one path, or nothing when it accepted the arguments.
template <class Step>
std::optional<std::string> refusal(Step step)
{
    try {
        step();
        return std::nullopt;
    } catch (const std::invalid_argument& e) {
        return std::string(e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Every blend kernel this processor runs must give the reference's pixels.
    static const std::vector<brush::detail::Kernel> kernels = brush::detail::availableKernels();
    brush::detail::useKernel(
        kernels[in.ConsumeIntegralInRange<std::size_t>(0, kernels.size() - 1)]);
    Arguments a;
    a.radius = makeRadius(in);
    a.passes = makePasses(in);
    a.weight = makeWeight(in);
    // Hundreds of rings over a large disk take the pixel-by-pixel side seconds; many rings
    // are tried with small radii only.
    if (a.passes > 40 && a.radius >= 0 && a.radius <= brush::MaxRadius)
        a.radius %= 4;
    const CanvasChoice choice = makeCanvasChoice(in, a.radius);
    a.x = makeCoordinate(in, choice.width, a.radius);
    a.y = makeCoordinate(in, choice.height, a.radius);
    const Canvas original = paint(choice, in);

    Canvas perPixel = original;
    Canvas batched = original;
    brush::PixelRect changed;
    const std::optional<std::string> perPixelRefusal = refusal([&] {
        fuzz::referenceStroke(perPixel.hdc(), a.x, a.y, a.radius, a.passes, a.weight);
    });
    const std::optional<std::string> batchedRefusal = refusal(
        [&] { changed = Module1::SoftenStroke(batched.hdc(), a.x, a.y, a.radius, a.passes, a.weight); });

    if (perPixelRefusal.has_value() != batchedRefusal.has_value())
        fault(a, original,
              std::string("only the ") + (perPixelRefusal ? "pixel-by-pixel" : "batched") +
                  " path refused the arguments: " + perPixelRefusal.value_or(*batchedRefusal));
    if (perPixelRefusal && *perPixelRefusal != *batchedRefusal)
        fault(a, original,
              "the paths refused with different texts:\n  pixel-by-pixel: " +
                  *perPixelRefusal + "\n  batched:        " + *batchedRefusal);

    const int w = original.width();
    const int h = original.height();
    if (!changed.isEmpty() &&
        (changed.left < 0 || changed.top < 0 || changed.width > w - changed.left ||
         changed.height > h - changed.top))
        fault(a, original,
              "returned rectangle " + at(changed.left, changed.top) + " " +
                  std::to_string(changed.width) + "x" + std::to_string(changed.height) +
                  " reaches outside the image");

    const int m = Canvas::Margin;
    for (int y = -m; y < h + m; ++y) {
        for (int x = -m; x < w + m; ++x) {
            const std::uint32_t before = original.pixel(x, y);
            const std::uint32_t reference = perPixel.pixel(x, y);
            const std::uint32_t got = batched.pixel(x, y);
            if (got != reference)
                fault(a, original,
                      "first differing pixel " + at(x, y) + ": batched " + hex(got) +
                          ", pixel by pixel " + hex(reference) + ", before " + hex(before));
            if (got == before)
                continue;
            if (!original.inImage(x, y))
                fault(a, original, "guard pixel " + at(x, y) + " outside the image was written");
            if (perPixelRefusal)
                fault(a, original,
                      "pixel " + at(x, y) + " changed although the call was refused: " +
                          *perPixelRefusal);
            if (!changed.contains(x, y))
                fault(a, original,
                      "pixel " + at(x, y) + " changed outside the returned rectangle " +
                          at(changed.left, changed.top) + " " + std::to_string(changed.width) +
                          "x" + std::to_string(changed.height));
        }
    }
    return 0;
}
