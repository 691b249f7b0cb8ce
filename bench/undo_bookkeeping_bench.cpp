// Cost of the undo history per stroke step, against the stroke step itself, measured in the
// same run: the saving before each step (history::StrokeHistory::saveStep on the step's
// reach) and the close of each stroke spread over its steps, against Module1::SoftenStroke,
// at R = 25, on a picture the size of the window's canvas and on one of 16384 x 16384
// pixels. The saving depends on the tiles the brush touches, not on the picture's size: the
// two ratios should be alike.
//
// Each motion of a drag is timed twice, the bookkeeping and the step apart, so that a change
// in the machine's load falls on both. Times include the clock's own cost, which the table
// gives too. Drags of StrokeMotions motions each, Strokes of them, along the path the window
// benchmarks drag (3 pixels a motion, sweeping left and right), on noise so that every tile
// a stroke touches stays changed. After the drags, one undo and one redo of the last stroke
// are timed, for scale.
//
// Three cases: the window's canvas; the large picture with the same drags (at its top-left),
// which only its size tells apart from the first; and the large picture with drags that sweep
// its whole width, so that nearly every step reaches tiles no stroke has touched: the saving's
// worst case, which would be mostly the cost of memory new to the process (the tile's pages
// faulted in on first write), not of the copy, were the tiles not taken from the history's
// reserve of ready buffers. The reserve is topped up after each stroke's close, as the window
// does on the release; that is timed on its own ("refill", per stroke), as no step waits on it.
//
// The large picture's memory is taken lazily from the system: only the pages the drags and
// the noise touch are ever backed, about 1 % of its 1 GiB.

#include "bench/drag_path.h"
#include "brush/brush_settings.h"
#include "brush/soften_stroke.h"
#include "history/stroke_history.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int StrokeMotions = 1000;
constexpr int Strokes = 8;
constexpr std::int16_t Size = 50;  // R = 25

double nanoseconds(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / static_cast<double>(v.size());
}

// A picture in memory mapped from the system, so that untouched pages cost nothing.
class Picture {
public:
    Picture(int width, int height)
        : m_bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    {
        void* p = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        m_view = {static_cast<std::uint32_t*>(p), width, height, width};
    }
    ~Picture() { ::munmap(m_view.bits, m_bytes); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    const brush::PixelView& view() const { return m_view; }

    // Noise in rows [top, bottom), so that the brush changes every pixel it reaches there.
    void fillNoise(int top, int bottom)
    {
        std::mt19937 rng(16);
        for (int y = std::max(top, 0); y < std::min(bottom, m_view.height); ++y)
            for (int x = 0; x < m_view.width; ++x)
                m_view.bits[static_cast<std::ptrdiff_t>(y) * m_view.stride + x] =
                    0xFF000000u | (rng() & 0xFFFFFFu);
    }

private:
    std::size_t m_bytes;
    brush::PixelView m_view;
};

struct Result {
    const char* name;
    int width;
    int height;
    QSize path;  // the drags sweep a picture of this size from the top-left
    double stepMedian = 0, stepMean = 0;
    double savedMedian = 0, savedMean = 0;  // saveStep alone
    double closeMean = 0;                   // endStroke, spread over the stroke's steps
    double perStepMean = 0;                 // both
    double refillMicroseconds = 0;          // refillReserve, a stroke
    double tilesPerStroke = 0;
    double undoMicroseconds = 0, redoMicroseconds = 0;
};

Result measure(const char* name, int width, int height, QSize size, double clockCost)
{
    Result r{name, width, height, size};
    Picture picture(width, height);
    // The rows the drags reach, with the brush's reach either side.
    int lowest = height, highest = 0;
    for (int n = 0; n < StrokeMotions * Strokes; ++n) {
        lowest = std::min(lowest, bench::dragPoint(n, size).y());
        highest = std::max(highest, bench::dragPoint(n, size).y());
    }
    // Whole tile rows: a real picture has every page backed, and a tile row read where only
    // the system's zero pages lay would time their faults, not the saving.
    const int tile = history::StrokeHistory::TileSize;
    picture.fillNoise((lowest - 30) / tile * tile, (highest + 30 + tile) / tile * tile);

    const brush::StrokeParameters p = brush::strokeParameters(Size, brush::DefaultStrength);
    history::StrokeHistory h;
    const brush::PixelView& view = picture.view();
    std::vector<double> step, saved;
    double closing = 0, refilling = 0;
    std::size_t tiles = 0;
    int n = 0;
    for (int s = 0; s < Strokes; ++s) {
        const std::size_t before = h.savedBytes();
        h.beginStroke(view);
        for (int m = 0; m < StrokeMotions; ++m, ++n) {
            const QPoint at = bench::dragPoint(n, size);
            const float x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
            const auto t0 = Clock::now();
            h.saveStep(view, history::stepReach(view, x, y, p.radius));
            const auto t1 = Clock::now();
            Module1::SoftenStroke(view, x, y, p.radius, p.passes, p.weight);
            const auto t2 = Clock::now();
            saved.push_back(nanoseconds(t1 - t0));
            step.push_back(nanoseconds(t2 - t1));
        }
        tiles += (h.savedBytes() - before) / history::StrokeHistory::TileBytes;
        const auto t0 = Clock::now();
        h.endStroke(view);
        closing += nanoseconds(Clock::now() - t0) - clockCost;
        const auto t1 = Clock::now();
        h.refillReserve();
        refilling += nanoseconds(Clock::now() - t1) - clockCost;
    }
    r.stepMedian = bench::median(step) - clockCost;
    r.stepMean = mean(step) - clockCost;
    r.savedMedian = bench::median(saved) - clockCost;
    r.savedMean = mean(saved) - clockCost;
    r.closeMean = closing / n;
    r.perStepMean = r.savedMean + r.closeMean;
    r.tilesPerStroke = static_cast<double>(tiles) / Strokes;
    r.refillMicroseconds = refilling / 1000 / Strokes;

    auto t0 = Clock::now();
    h.undo(view);
    r.undoMicroseconds = nanoseconds(Clock::now() - t0) / 1000;
    t0 = Clock::now();
    h.redo(view);
    r.redoMicroseconds = nanoseconds(Clock::now() - t0) / 1000;
    return r;
}

double clockCost()
{
    std::vector<double> v;
    for (int i = 0; i < 10000; ++i) {
        const auto t0 = Clock::now();
        v.push_back(nanoseconds(Clock::now() - t0));
    }
    return bench::median(v);
}

}  // namespace

int main()
{
    const double clock = clockCost();
    const QSize canvas(453, 315), large(16384, 16384);
    const Result results[] = {
        measure("window's canvas", canvas.width(), canvas.height(), canvas, clock),
        measure("large picture", large.width(), large.height(), canvas, clock),
        measure("large picture", large.width(), large.height(), large, clock),
    };
    std::printf("Undo bookkeeping per stroke step at R = 25, %d strokes of %d motions each, "
                "clock's own cost (%.0f ns) taken off; us a step unless said:\n",
                Strokes, StrokeMotions, clock);
    std::printf("%-16s %13s %13s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s %8s\n", "picture",
                "size", "drags over", "step", "(mean)", "saving", "(mean)", "close", "both",
                "both /", "tiles a", "undo", "redo", "refill");
    std::printf("%-16s %13s %13s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s %8s\n", "", "", "",
                "median", "", "median", "", "mean", "mean", "step", "stroke", "us", "us",
                "us/strk");
    for (const Result& r : results) {
        char size[32], path[32];
        std::snprintf(size, sizeof size, "%d x %d", r.width, r.height);
        std::snprintf(path, sizeof path, "%d x %d", r.path.width(), r.path.height());
        std::printf("%-16s %13s %13s %8.2f %8.2f %8.3f %8.3f %8.3f %8.3f %7.1f%% %7.0f %7.0f "
                    "%7.0f %8.0f\n",
                    r.name, size, path, r.stepMedian / 1000, r.stepMean / 1000,
                    r.savedMedian / 1000, r.savedMean / 1000, r.closeMean / 1000,
                    r.perStepMean / 1000, 100 * r.perStepMean / r.stepMean, r.tilesPerStroke,
                    r.undoMicroseconds, r.redoMicroseconds, r.refillMicroseconds);
    }
    std::printf("Bookkeeping per step on the same drags, large picture against the window's "
                "canvas: %.2f\n",
                results[1].perStepMean / results[0].perStepMean);
    return 0;
}
