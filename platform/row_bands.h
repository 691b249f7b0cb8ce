#pragma once
// Work over the rows of a large image split in bands that the machine's cores take at once.
// Used by the view's renderer (platform/view_renderer.h) for a repaint of a whole canvas; never
// includes editor headers.

#include <cstdint>
#include <functional>

namespace platform {

// Calls work(first, last) for bands of rows [first, last) that together are [0, rows), each
// row in exactly one band, and returns once all are done. Bands run on the calling thread and,
// where there are more cores than one and the job is large (rows x pixelsPerRow), at once on a
// pool of helper threads; on one core, or for a small job, it is one call on the calling
// thread. ASSUMPTION: work may run for different bands at once and throws nothing.
void forRowBands(int rows, std::int64_t pixelsPerRow, const std::function<void(int, int)>& work);

// The helper threads forRowBands may use besides the calling one: the cores it may run on less
// one, at most 7.
int rowBandHelpers();

}  // namespace platform
