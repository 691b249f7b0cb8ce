// Cost of one stroke step on a canvas the size of the editor's, batched against pixel by
// pixel and against the batched step of the baseline commit (where it is built), measured in
// the same run. Prints after the table, per case, the batched cost per offset (so that its
// growth can be read against the offset count), its cost as a share of the baseline's (also
// with the SSE2 kernel, where the widest kernel is another) and the speed-up over the
// per-pixel step.
//
// Places: interior (whole-pixel pointer, the usual case), corner (pointer on the canvas's
// top-left pixel, three quarters of the disk off the canvas) and half (interior, pointer on
// an exact half pixel, where rounding ties make blocks share columns: the general path).
//
// The program counts every operator new, so that each case also reports the allocations of
// one step, averaged over the measured steps.

#include "brush/soften_kernel.h"
#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"
#include "platform/drawing_context.h"
#if defined(LUMBRISCA_SOFTEN_HAS_BASELINE)
#include "soften_baseline.h"
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {
std::atomic<long long> allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The window's drawing area.
constexpr int CanvasWidth = 453;
constexpr int CanvasHeight = 315;

struct Canvas {
    std::vector<std::uint32_t> pixels;
    platform::HDC hdc;

    Canvas() : pixels(CanvasWidth * CanvasHeight)
    {
        std::mt19937 rng(7);
        for (auto& p : pixels)
            p = 0xFF000000u | (rng() & 0xFFFFFFu);
        hdc = {pixels.data(), CanvasWidth, CanvasHeight, CanvasWidth};
    }
};

// BatchedSse2 is the batched step held to its SSE2 kernel, measured where the widest kernel is
// another.
enum Path { Batched = 0, PerPixel = 1, Baseline = 2, BatchedSse2 = 3 };
enum Place { Interior = 0, Corner = 1, Half = 2 };

const char* pathName(int path)
{
    switch (path) {
    case Batched:
        return "batched";
    case PerPixel:
        return "per-pixel";
    case Baseline:
        return "baseline";
    default:
        return "batched-sse2";
    }
}

const char* placeName(int place)
{
    return place == Interior ? "interior" : place == Corner ? "corner" : "half";
}

// Offsets one step processes: the disk of the last ring, whose radius is the brush radius.
int offsetCount(int radius)
{
    int n = 0;
    for (int i = -radius; i <= radius; ++i)
        for (int j = -radius; j <= radius; ++j)
            n += i * i + j * j <= radius * radius;
    return n;
}

void strokeStep(benchmark::State& state)
{
    const auto path = static_cast<Path>(state.range(0));
    const auto place = static_cast<Place>(state.range(1));
    const int radius = static_cast<int>(state.range(2));
    const auto weight = static_cast<std::int16_t>(state.range(3));
    Canvas canvas;
    const brush::detail::Kernel widest = brush::detail::activeKernel();
    if (path == BatchedSse2)
        brush::detail::useKernel(brush::detail::Kernel::Sse2);
    // Interior positions wander so that the step does not soften one spot flat.
    int n = 0;
    long long allocated = 0;
    for (auto _ : state) {
        float x = 0, y = 0;
        if (place != Corner) {
            x = 60.0f + static_cast<float>((n * 37) % 330);
            y = 60.0f + static_cast<float>((n * 23) % 200);
        }
        if (place == Half) {
            x += 0.5f;
            y += 0.5f;
        }
        ++n;
        const long long before = allocations.load(std::memory_order_relaxed);
        if (path == Batched || path == BatchedSse2) {
            benchmark::DoNotOptimize(Module1::SoftenStroke(canvas.hdc, x, y, radius, 3, weight));
        } else if (path == PerPixel) {
            brush::softenStrokePerPixel(canvas.hdc, x, y, radius, 3, weight);
        } else {
#if defined(LUMBRISCA_SOFTEN_HAS_BASELINE)
            softenStrokeBaseline(canvas.pixels.data(), CanvasWidth, CanvasHeight, CanvasWidth, x,
                                 y, radius, 3, weight);
#endif
        }
        benchmark::ClobberMemory();
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    brush::detail::useKernel(widest);
    state.counters["allocs/step"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations());
    state.SetLabel(std::string(pathName(path)) + " " + placeName(place));
}

void registerAll()
{
    std::vector<int> paths = {Batched, PerPixel};
#if defined(LUMBRISCA_SOFTEN_HAS_BASELINE)
    paths.push_back(Baseline);
#endif
    if (brush::detail::activeKernel() != brush::detail::Kernel::Sse2 &&
        brush::detail::kernelAvailable(brush::detail::Kernel::Sse2))
        paths.push_back(BatchedSse2);
    for (int path : paths)
        for (int place : {Interior, Corner, Half})
            for (int radius : {5, 10, 25})
                // 183, 193 and 197: divisors whose 16-bit reciprocal needs the rounded-down
                // form.
                for (int weight : {0, 127, 183, 193, 197, 254})
                    benchmark::RegisterBenchmark("SoftenStroke", strokeStep)
                        ->Args({path, place, radius, weight});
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
            // Name: SoftenStroke/path/place/radius/weight. With --benchmark_repetitions the
            // best repetition counts, as the least disturbed by the rest of the machine.
            int path, place, radius, weight;
            if (std::sscanf(run.benchmark_name().c_str(), "SoftenStroke/%d/%d/%d/%d", &path,
                            &place, &radius, &weight) == 4) {
                auto& times = m_times[{place, radius, weight}];
                const double t = run.GetAdjustedRealTime();
                if (!times.count(path) || t < times[path])
                    times[path] = t;
                m_allocations[{place, radius, weight}][path] = run.counters.at("allocs/step");
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nThe batched step against the baseline's and the per-pixel step (same "
                    "run; 'of base' is batched / baseline, 'speed-up' per-pixel / batched):\n");
        std::printf("%-9s %6s %6s %8s %11s %10s %11s %8s %8s %8s %12s %9s %14s\n", "place",
                    "radius", "weight", "offsets", "batched ns", "ns/offset", "baseline ns",
                    "of base", "sse2 ns", "of base", "per-pixel ns", "speed-up",
                    "batched allocs");
        for (const auto& [key, times] : m_times) {
            const auto [place, radius, weight] = key;
            if (!times.count(Batched) || !times.count(PerPixel))
                continue;
            const int offsets = offsetCount(radius);
            const double batched = times.at(Batched);
            std::printf("%-9s %6d %6d %8d %11.0f %10.2f ", placeName(place), radius, weight,
                        offsets, batched, batched / offsets);
            const double base = times.count(Baseline) ? times.at(Baseline) : 0;
            if (base > 0)
                std::printf("%11.0f %8.2f ", base, batched / base);
            else
                std::printf("%11s %8s ", "-", "-");
            if (base > 0 && times.count(BatchedSse2))
                std::printf("%8.0f %8.2f ", times.at(BatchedSse2), times.at(BatchedSse2) / base);
            else
                std::printf("%8s %8s ", "-", "-");
            std::printf("%12.0f %8.1fx %14.2f\n", times.at(PerPixel), times.at(PerPixel) / batched,
                        m_allocations.at(key).at(Batched));
        }
    }

private:
    std::map<std::tuple<int, int, int>, std::map<int, double>> m_times;
    std::map<std::tuple<int, int, int>, std::map<int, double>> m_allocations;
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
