// Cost of one stroke step per offset of its disk, at the largest brush (radius 250, size 500)
// against the sample's largest (radius 25, size 50), in the same run: the batched step on a
// photo-sized canvas, pointer wandering over its inside so that the disk is never softened
// flat, with each blend kernel this machine runs and a few self weights. The pointer is on
// whole pixels, as the window system gives it; at the default weight also on exact halves
// ("half"), where the general path runs. Prints after the table, per kernel, weight and place,
// the time per offset at both radii and their ratio (target: at most 1.1).
//
// Usage: bench_large_brush [google-benchmark flags]; --benchmark_repetitions=N keeps the best
// repetition of each case, as the least disturbed by the rest of the machine.

#include "brush/brush_settings.h"
#include "brush/soften_kernel.h"
#include "brush/soften_stroke.h"
#include "platform/drawing_context.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A 12-megapixel photo's side, larger than any brush's reach.
constexpr int CanvasWidth = 4000;
constexpr int CanvasHeight = 3000;
constexpr int SmallRadius = 25;
constexpr int LargeRadius = 250;

struct Canvas {
    std::vector<std::uint32_t> pixels;
    platform::HDC hdc;

    Canvas() : pixels(static_cast<std::size_t>(CanvasWidth) * CanvasHeight)
    {
        std::mt19937 rng(7);
        for (auto& p : pixels)
            p = 0xFF000000u | (rng() & 0xFFFFFFu);
        hdc = {pixels.data(), CanvasWidth, CanvasHeight, CanvasWidth};
    }
};

Canvas& canvas()
{
    static Canvas c;
    return c;
}

// Offsets one step processes: the disk of its radius.
int offsetCount(int radius)
{
    int n = 0;
    for (int i = -radius; i <= radius; ++i)
        for (int j = -radius; j <= radius; ++j)
            n += i * i + j * j <= radius * radius;
    return n;
}

using brush::detail::Kernel;

const char* kernelName(Kernel k)
{
    return k == Kernel::Scalar ? "scalar" : k == Kernel::Sse2 ? "sse2" : "avx2";
}

void strokeStep(benchmark::State& state)
{
    const auto kernel = static_cast<Kernel>(state.range(0));
    const int radius = static_cast<int>(state.range(1));
    const auto weight = static_cast<std::int16_t>(state.range(2));
    const float fraction = state.range(3) != 0 ? 0.5f : 0.0f;
    const platform::HDC hdc = canvas().hdc;
    const Kernel widest = brush::detail::activeKernel();
    brush::detail::useKernel(kernel);
    // The first step at a radius works out its tables; a stroke pays that once, not per step.
    Module1::SoftenStroke(hdc, 1000, 1000, radius, brush::StrokePasses, weight);
    int n = 0;
    for (auto _ : state) {
        // Steps a few pixels apart, as a drag gives, kept inside with room for the reach.
        const float x = static_cast<float>(300 + (n * 7) % (CanvasWidth - 600)) + fraction;
        const float y = static_cast<float>(300 + (n * 5) % (CanvasHeight - 600)) + fraction;
        ++n;
        benchmark::DoNotOptimize(
            Module1::SoftenStroke(hdc, x, y, radius, brush::StrokePasses, weight));
        benchmark::ClobberMemory();
    }
    brush::detail::useKernel(widest);
    state.SetItemsProcessed(state.iterations() * offsetCount(radius));
    state.SetLabel(std::string(kernelName(kernel)) + " R " + std::to_string(radius) +
                   (fraction != 0 ? " half" : ""));
}

void registerAll()
{
    for (Kernel kernel : brush::detail::availableKernels())
        for (int radius : {SmallRadius, LargeRadius})
            // 127 is the default strength's; 0 and 254 the ends; 183 a divisor whose 16-bit
            // reciprocal needs the rounded-down form.
            for (int weight : {0, 127, 183, 254})
                for (int half : {0, 1})
                    if (half == 0 || weight == 127)
                        benchmark::RegisterBenchmark("LargeBrush", strokeStep)
                            ->Args({static_cast<int>(kernel), radius, weight, half})
                            ->Unit(benchmark::kMicrosecond);
}

// Collects the per-step times so that the ratios come from this very run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            int kernel, radius, weight, half;
            if (std::sscanf(run.benchmark_name().c_str(), "LargeBrush/%d/%d/%d/%d", &kernel,
                            &radius, &weight, &half) != 4)
                continue;
            // Nanoseconds per step, whatever unit the table shows.
            const double t = run.GetAdjustedRealTime() /
                             benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            auto& times = m_times[{kernel, half, weight}];
            if (!times.count(radius) || t < times[radius])
                times[radius] = t;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nThe step per offset of its disk at radius %d against radius %d (same run; "
                    "target: ratio at most 1.1):\n",
                    LargeRadius, SmallRadius);
        std::printf("%-7s %6s %-6s %12s %12s %12s %12s %7s\n", "kernel", "weight", "place",
                    "R25 us", "R25 ns/off", "R250 us", "R250 ns/off", "ratio");
        const double small = offsetCount(SmallRadius), large = offsetCount(LargeRadius);
        for (const auto& [key, times] : m_times) {
            const auto [kernel, half, weight] = key;
            if (!times.count(SmallRadius) || !times.count(LargeRadius))
                continue;
            const double a = times.at(SmallRadius), b = times.at(LargeRadius);
            std::printf("%-7s %6d %-6s %12.2f %12.3f %12.1f %12.3f %7.3f\n",
                        kernelName(static_cast<Kernel>(kernel)), weight, half ? "half" : "whole",
                        a / 1e3, a / small, b / 1e3, b / large, (b / large) / (a / small));
        }
    }

private:
    std::map<std::tuple<int, int, int>, std::map<int, double>> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
