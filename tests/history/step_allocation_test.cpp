// A step over tiles the stroke has saved already allocates nothing: the history's cost per
// step stays a lookup, whatever the stroke's length. Counts every operator new of this test
// program, which is a program of its own so that no other test runs with its operators.

#include "history/stroke_history.h"

#include "tests/brush/test_canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}

// Out of line, so that the compiler does not pair an inlined delete's free with the new of
// the caller and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    ++g_allocations;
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
    ++g_allocations;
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

}  // namespace
