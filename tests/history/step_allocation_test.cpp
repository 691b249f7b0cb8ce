// A step over tiles the stroke has saved already allocates nothing: the history's cost per
// step stays a lookup, whatever the stroke's length. A step over tiles no stroke has saved
// takes its buffers from the reserve, not from the system, while the reserve lasts. Counts
// every operator new of this test program, which is a program of its own so that no other
// test runs with its operators.

#include "history/stroke_history.h"

#include "tests/brush/test_canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_tileSized{0};  // of a tile buffer's size or more

void count(std::size_t size)
{
    ++g_allocations;
    if (size >= history::StrokeHistory::TileBytes)
        ++g_tileSized;
}
}  // namespace

// Out of line, so that the compiler does not pair an inlined delete's free with the new of
// the caller and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    count(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    count(size);
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& n) noexcept
{
    return operator new(size, n);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(StrokeHistoryAllocation, NoneForAStepOverSavedTiles)
{
    brush_test::TestCanvas canvas(300, 300);
    history::StrokeHistory h;
    h.beginStroke(canvas.hdc());
    // The first pass touches every tile of the band; the passes after it, none anew.
    for (int pass = 0; pass < 3; ++pass) {
        const long before = g_allocations.load();
        for (int x = 30; x < 270; x += 3)
            h.saveStep(canvas.hdc(),
                       history::stepReach(canvas.hdc(), static_cast<float>(x), 150, 25));
        if (pass == 0)
            EXPECT_GT(g_allocations.load(), before);
        else
            EXPECT_EQ(g_allocations.load(), before) << "pass " << pass;
    }
    h.endStroke(canvas.hdc());
}

// Strokes across tiles no stroke has touched, each topped up after its release as the window
// does: none of their steps takes a new tile buffer. Without a reserve, the same steps do.
TEST(StrokeHistoryAllocation, NoNewTileBufferWhileTheReserveLasts)
{
    brush_test::TestCanvas canvas(1000, 400);
    history::StrokeHistory h;
    history::StrokeHistory none(history::StrokeHistory::DefaultBound, 0);
    for (int stroke = 0; stroke < 3; ++stroke) {
        const float y = static_cast<float>(60 + 120 * stroke);
        for (history::StrokeHistory* history : {&h, &none}) {
            const long before = g_tileSized.load();
            history->beginStroke(canvas.hdc());
            for (int x = 30; x < 970; x += 3)
                history->saveStep(canvas.hdc(),
                                  history::stepReach(canvas.hdc(), static_cast<float>(x), y, 25));
            if (history == &h)
                EXPECT_EQ(g_tileSized.load(), before) << "stroke " << stroke;
            else
                EXPECT_GT(g_tileSized.load(), before) << "stroke " << stroke;
            history->endStroke(canvas.hdc());
            history->refillReserve();
        }
    }
}

}  // namespace
