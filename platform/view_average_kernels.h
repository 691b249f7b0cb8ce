#pragma once
// Private to platform/: the two passes of the view's area average (platform/view_renderer.h)
// over one row, in plain C++ (the reference) and on SSE2 or AVX2 vectors, which give the same
// pixels to the bit. The renderer keeps the scaffold (the taps, the rows kept, the bands);
// these are its inner loops.
//
// Units: a source pixel's share of an output pixel along an axis is a whole weight (Taps).
// The first pass sums a source row's pixels under each output column, weighted; the second
// weighs up to three such rows and divides by the output pixel's whole weight, rounding half
// up: (sum + total / 2) / total, at most 255. The sums of one column take 8 bytes in a
// kernel's own layout, so that only its own second pass reads them.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::detail {

// One output pixel's share of a source axis: up to three source pixels from `first`, with
// whole-number weights (the overlap in units of 1 / (the source pixel's length)), summing to
// at most 32.
struct Taps {
    int first = 0;
    int count = 0;
    std::array<std::uint32_t, 3> weight{};
    std::uint32_t sum = 0;
};

enum class AverageKernel { Scalar, Sse2, Avx2 };

// The kernels this machine and build can run, the plain one first.
std::vector<AverageKernel> availableAverageKernels();
// The one the renderer uses: the widest available, unless a test chose another.
AverageKernel activeAverageKernel();
// Throws std::invalid_argument for one not available.
void useAverageKernel(AverageKernel kernel);

// The columns' taps laid out as `kernel` reads them, worked out once for a render.
class ColumnLanes {
public:
    // `columns` is read by the kernels until the next prepare: the caller keeps it.
    void prepare(AverageKernel kernel, std::span<const Taps> columns);
    AverageKernel kernel() const { return m_kernel; }
    std::span<const Taps> columns() const { return m_columns; }
    const std::vector<std::int32_t>& lanes() const { return m_lanes; }

private:
    AverageKernel m_kernel = AverageKernel::Scalar;
    std::span<const Taps> m_columns;
    std::vector<std::int32_t> m_lanes;
};

// The first pass: `row` (premultiplied ARGB32 pixels, each ORed with `opaque`, indexed as the
// taps' sources) summed under every column into `sums` (8 bytes a column; room for one more
// column than there are, rounded up to four).
void columnSums(const ColumnLanes& lanes, const std::uint32_t* row, std::uint32_t opaque,
                std::uint32_t* sums);

// The second pass: rows.count rows of `sums` (from columnSums) weighed by `rows` into `dst`,
// one premultiplied ARGB32 pixel a column, ORed with `opaque`.
void averageRow(const ColumnLanes& lanes, const Taps& rows, const std::uint32_t* const sums[3],
                std::uint32_t opaque, std::uint32_t* dst);

// The words of room a row's sums take for `columns` columns.
inline std::size_t sumWords(std::size_t columns) { return 2 * ((columns + 4) & ~std::size_t{3}); }

}  // namespace platform::detail
