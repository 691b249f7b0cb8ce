// Cost of one stroke step on a canvas the size of the editor's, batched against pixel by
// pixel, measured in the same run. Prints the speed-up of each case after the table, with the
// batched cost per offset so that its growth can be read against the offset count.
//
// Places: interior (whole-pixel pointer, the usual case), corner (pointer on the canvas's
// top-left pixel, three quarters of the disk off the canvas) and half (interior, pointer on
// an exact half pixel, where rounding ties make blocks share columns: the general path).
//
// The program counts every operator new, so that each case also reports the allocations of
// one step, averaged over the measured steps.

#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"
#include "platform/drawing_context.h"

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

enum Path { Batched = 0, PerPixel = 1 };
enum Place { Interior = 0, Corner = 1, Half = 2 };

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
        if (path == Batched)
            benchmark::DoNotOptimize(Module1::SoftenStroke(canvas.hdc, x, y, radius, 3, weight));
        else
            brush::softenStrokePerPixel(canvas.hdc, x, y, radius, 3, weight);
        benchmark::ClobberMemory();
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs/step"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations());
    state.SetLabel(std::string(path == Batched ? "batched" : "per-pixel") + " " +
                   placeName(place));
}

void registerAll()
{
    for (int path : {Batched, PerPixel})
        for (int place : {Interior, Corner, Half})
            for (int radius : {5, 10, 25})
                for (int weight : {0, 127, 254})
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
            // Name: SoftenStroke/path/place/radius/weight
            int path, place, radius, weight;
            if (std::sscanf(run.benchmark_name().c_str(), "SoftenStroke/%d/%d/%d/%d", &path,
                            &place, &radius, &weight) == 4) {
                m_times[{place, radius, weight}][path] = run.GetAdjustedRealTime();
                m_allocations[{place, radius, weight}][path] = run.counters.at("allocs/step");
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSpeed-up of the batched step over the per-pixel step (same run):\n");
        std::printf("%-9s %6s %6s %8s %12s %10s %12s %8s %14s %16s\n", "place", "radius",
                    "weight", "offsets", "batched ns", "ns/offset", "per-pixel ns", "ratio",
                    "batched allocs", "per-pixel allocs");
        for (const auto& [key, times] : m_times) {
            const auto [place, radius, weight] = key;
            if (times.count(Batched) && times.count(PerPixel)) {
                const int offsets = offsetCount(radius);
                const auto& allocs = m_allocations.at(key);
                std::printf("%-9s %6d %6d %8d %12.0f %10.2f %12.0f %7.1fx %14.2f %16.2f\n",
                            placeName(place), radius, weight, offsets, times.at(Batched),
                            times.at(Batched) / offsets, times.at(PerPixel),
                            times.at(PerPixel) / times.at(Batched), allocs.at(Batched),
                            allocs.at(PerPixel));
            }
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
