// Cost of one stroke step on a canvas the size of the editor's, batched against pixel by
// pixel, measured in the same run. Prints the speed-up of each case after the table, with the
// batched cost per offset so that its growth can be read against the offset count.
//
// Places: interior (whole-pixel pointer, the usual case), corner (pointer on the canvas's
// top-left pixel, three quarters of the disk off the canvas) and half (interior, pointer on
// an exact half pixel, where rounding ties make blocks share columns: the general path).

#include "brush/soften_stroke.h"
#include "brush/soften_stroke_per_pixel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int CanvasWidth = 457;
constexpr int CanvasHeight = 319;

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
        if (path == Batched)
            benchmark::DoNotOptimize(Module1::SoftenStroke(canvas.hdc, x, y, radius, 3, weight));
        else
            Module1::softenStrokePerPixel(canvas.hdc, x, y, radius, 3, weight);
        benchmark::ClobberMemory();
    }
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
                            &place, &radius, &weight) == 4)
                m_times[{place, radius, weight}][path] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nSpeed-up of the batched step over the per-pixel step (same run):\n");
        std::printf("%-9s %6s %6s %8s %12s %10s %12s %8s\n", "place", "radius", "weight",
                    "offsets", "batched ns", "ns/offset", "per-pixel ns", "ratio");
        for (const auto& [key, times] : m_times) {
            const auto [place, radius, weight] = key;
            if (times.count(Batched) && times.count(PerPixel)) {
                const int offsets = offsetCount(radius);
                std::printf("%-9s %6d %6d %8d %12.0f %10.2f %12.0f %7.1fx\n", placeName(place),
                            radius, weight, offsets, times.at(Batched),
                            times.at(Batched) / offsets, times.at(PerPixel),
                            times.at(PerPixel) / times.at(Batched));
            }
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
