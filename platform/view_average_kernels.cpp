/*
 * Averages 32-bit pixels by weight, first along a row and then across up to three rows, in plain
 * code, SSE2 or AVX2. ColumnLanes::prepare lays the column weights out for one kernel; columnSums
 * turns a source row into channel sums, and averageRow weighs the sums of the rows together and
 * divides by the whole weight. Both follow the kernel kept in the ColumnLanes, not the
 * process-wide choice, because the plain and the vector kernels lay out the sums differently. The
 * same prepared object therefore has to serve both steps.
 */
#include "platform/view_average_kernels.h"

#if defined(__SSE2__) && !defined(LUMBRISCA_NO_SIMD)
#define LUMBRISCA_AVERAGE_LANES 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace platform::detail {

namespace {

// The lanes of one pair of columns (SSE2) and of four (AVX2), in 32-bit words: for each of the
// three taps the weights as 16-bit lanes, one a channel of each column; each column's whole
// weight in the low half of four words; and the taps' source pixels, a missing tap pointing at
// the first with weight 0. A column past the last is such a column with every weight 0.
constexpr int PairWords = 28;   // weights 0, 4, 8; whole weights 12, 16; sources 20 (a), 23 (b)
constexpr int QuadWords = 56;   // weights 0, 8, 16; whole weights 24 (a, c), 32 (b, d); sources 40

// Asks the processor the program runs on. The AVX2 functions are compiled in through their target
// attribute whatever the build's baseline, and calling one on a processor without AVX2 would stop
// on an illegal instruction.
bool avx2Available()
{
#if defined(LUMBRISCA_AVERAGE_LANES)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

AverageKernel widestAvailable()
{
    if (avx2Available())
        return AverageKernel::Avx2;
#if defined(LUMBRISCA_AVERAGE_LANES)
    return AverageKernel::Sse2;
#else
    return AverageKernel::Scalar;
#endif
}

// A process-wide choice on purpose, as the brush's: only tests change it.
std::atomic<AverageKernel>& chosen()
{
    // Set once, on the first call, even if several threads arrive together. Relaxed access is
    // enough, as the value guards no other memory.
    static std::atomic<AverageKernel> kernel{widestAvailable()};
    return kernel;
}

// Stores two words a column: alpha above green, then red above blue. The vector kernels store
// 16-bit lanes in the order blue, green, red, alpha instead, so only averageRowScalar can read
// these sums.
void columnSumsScalar(std::span<const Taps> columns, const std::uint32_t* row,
                      std::uint32_t opaque, std::uint32_t* s)
{
    // Two channels a word: with at most three weights summing to at most 32, a channel's sum
    // stays below 2^16.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Taps& t = columns[i];
        std::uint32_t ag = 0, rb = 0;
        for (int c = 0; c < t.count; ++c) {
            // A mask of 0xff000000 makes the source alpha count as 255; 0 leaves it as stored.
            const std::uint32_t p = row[t.first + c] | opaque;
            const std::uint32_t w = t.weight[static_cast<std::size_t>(c)];
            // With p = 0x80402010 and w = 3 this adds 0x00800020 * 3 = 0x01800060: alpha 384 and
            // green 96, with no carry between them.
            ag += ((p >> 8) & 0x00ff00ffu) * w;
            rb += (p & 0x00ff00ffu) * w;
        }
        s[2 * i] = ag;
        s[2 * i + 1] = rb;
    }
}

void averageRowScalar(std::span<const Taps> columns, const Taps& rows,
                      const std::uint32_t* const sums[3], std::uint32_t opaque, std::uint32_t* dst)
{
    // A multiply for the division by a pixel's whole weight: exact for every sum these
    // weights can give. The weight is the same for nearly every pixel.
    std::uint64_t lastTotal = 0, reciprocal = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::uint64_t total = std::uint64_t{columns[i].sum} * rows.sum;
        // Both start at 0, so a first column of total 0 needs no division: its channels come out 0
        // and the pixel is opaque alone.
        if (total != lastTotal) {
            lastTotal = total;
            // Rounded up, since a truncated reciprocal would lose exact quotients. For total 3 it
            // is 1431655766: a sum of 11 plus half 1 gives 12 * 1431655766 >> 32 = 4, where
            // 1431655765 would give 3.
            reciprocal = total == 0 ? 0 : ((std::uint64_t{1} << 32) + total - 1) / total;
        }
        std::uint64_t a = 0, g = 0, r = 0, b = 0;
        for (int c = 0; c < rows.count; ++c) {
            const std::uint64_t w = rows.weight[static_cast<std::size_t>(c)];
            const std::uint32_t ag = sums[c][2 * i], rb = sums[c][2 * i + 1];
            a += (ag >> 16) * w;
            g += (ag & 0xffff) * w;
            r += (rb >> 16) * w;
            b += (rb & 0xffff) * w;
        }
        // Rounds to the nearest, ties upward: a sum of 10 over a total of 4 gives (10 + 2) / 4 =
        // 3.
        const std::uint64_t half = total / 2;
        const auto channel = [&](std::uint64_t sum) {
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>(((sum + half) * reciprocal) >> 32, 255));
        };
        dst[i] = ((channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b)) | opaque;
    }
}

#if defined(LUMBRISCA_AVERAGE_LANES)

// The division of four channel sums by their whole weights, as the plain one rounds it:
// (sum + total / 2) / total, truncated. Single floats divide exactly enough: the sum is below
// 2^19 and the total at most 1024, so a quotient that is not whole lies at least 1/1024 from
// the whole numbers about it, far beyond the rounding of a division correct to half a unit in
// 2^-24 of at most 256.
inline __m128i divideSse2(__m128i sum, __m128i total)
{
    const __m128i one = _mm_set1_epi32(1);
    // A padding column has total 0; the compare makes its divisor 1, so it yields 0 / 1 = 0 and
    // not the NaN of 0 / 0.
    const __m128i divisor = _mm_or_si128(total, _mm_and_si128(_mm_cmpeq_epi32(total, _mm_setzero_si128()), one));
    const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(sum, _mm_srli_epi32(total, 1))),
                                _mm_cvtepi32_ps(divisor));
    return _mm_cvttps_epi32(q);
}

// Writes four words for each pair, even for a lone last column, so sums needs room for the columns
// rounded up to two, and to four with AVX2. For 5 columns that is 12 words here and 16 there,
// against 10 in the plain code.
void columnSumsSse2(const ColumnLanes& lanes, const std::uint32_t* row, std::uint32_t opaque,
                    std::uint32_t* sums)
{
    const std::int32_t* l = lanes.lanes().data();
    const std::size_t pairs = (lanes.columns().size() + 1) / 2;
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t p = 0; p < pairs; ++p, l += PairWords) {
        __m128i acc = zero;
        for (int c = 0; c < 3; ++c) {
            // All three taps are loaded without a look at the count, so each index must lie within
            // row even where its weight is 0.
            const __m128i a = _mm_cvtsi32_si128(static_cast<int>(row[l[20 + c]] | opaque));
            const __m128i b = _mm_cvtsi32_si128(static_cast<int>(row[l[23 + c]] | opaque));
            const __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi32(a, b), zero);
            // Keeping the low 16 bits of the products loses nothing: a channel reaches at most 255
            // * 32 = 8160, which also stays positive in the signed multiply of averageRowSse2.
            acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 4 * c))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * p), acc);
    }
}

void averageRowSse2(const ColumnLanes& lanes, const Taps& rows, const std::uint32_t* const sums[3],
                    std::uint32_t opaque, std::uint32_t* dst)
{
    const std::int32_t* l = lanes.lanes().data();
    const std::size_t width = lanes.columns().size(), pairs = (width + 1) / 2;
    const __m128i zero = _mm_setzero_si128();
    // Two weights share a word so that one madd over the interleaved sums gives s0 * w0 + s1 * w1
    // for a channel. All three weights are used whatever rows.count is, so those past the count
    // must be 0 to agree with averageRowScalar.
    const __m128i w01 = _mm_set1_epi32(static_cast<int>(rows.weight[0] | (rows.weight[1] << 16)));
    const __m128i w2 = _mm_set1_epi32(static_cast<int>(rows.weight[2]));
    const __m128i rowWeight = _mm_set1_epi32(static_cast<int>(rows.sum));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    const std::uint32_t* s0 = sums[0];
    // A row past the count borrows sums[0], so its own pointer is not read.
    const std::uint32_t* s1 = rows.count > 1 ? sums[1] : sums[0];
    const std::uint32_t* s2 = rows.count > 2 ? sums[2] : sums[0];
    for (std::size_t p = 0; p < pairs; ++p, l += PairWords) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 4 * p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 4 * p));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + 4 * p));
        // Column a's four channels; hi holds column b's. A channel reaches at most 8160 * 32 =
        // 261120, hence 32-bit lanes.
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), w2));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), w2));
        // The high half of each stored word is 0, so madd gives column weight times row weight,
        // once for each channel.
        const __m128i totalLo = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 12)), rowWeight);
        const __m128i totalHi = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16)), rowWeight);
        const __m128i words = _mm_packs_epi32(divideSse2(lo, totalLo), divideSse2(hi, totalHi));
        const __m128i pixels = _mm_or_si128(_mm_packus_epi16(words, zero), alpha);
        // With an odd width the last pair is half padding, which must not be written past dst. For
        // width 5, p = 2 gives 5 < 5, false, and only dst[4] is set.
        if (2 * p + 1 < width)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * p), pixels);
        else
            dst[2 * p] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixels));
    }
}

// Does for eight sums what divideSse2 does for four, with the same rounding and the same guard
// against a total of 0.
__attribute__((target("avx2"))) inline __m256i divideAvx2(__m256i sum, __m256i total)
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i divisor = _mm256_or_si256(
        total, _mm256_and_si256(_mm256_cmpeq_epi32(total, _mm256_setzero_si256()), one));
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(sum, _mm256_srli_epi32(total, 1))),
                                   _mm256_cvtepi32_ps(divisor));
    return _mm256_cvttps_epi32(q);
}

__attribute__((target("avx2"))) void columnSumsAvx2(const ColumnLanes& lanes,
                                                   const std::uint32_t* row, std::uint32_t opaque,
                                                   std::uint32_t* sums)
{
    const std::int32_t* l = lanes.lanes().data();
    const std::size_t quads = (lanes.columns().size() + 3) / 4;
    for (std::size_t q = 0; q < quads; ++q, l += QuadWords) {
        __m256i acc = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            const std::int32_t* at = l + 40 + c;
            // Indices lie three to a column, so the first tap's four are words 40, 43, 46 and 49.
            // Widening keeps the order a, b, c, d, which is also that of the weights.
            const __m128i v = _mm_setr_epi32(static_cast<int>(row[at[0]] | opaque), static_cast<int>(row[at[3]] | opaque),
                                             static_cast<int>(row[at[6]] | opaque), static_cast<int>(row[at[9]] | opaque));
            acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(v),
                                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 8 * c))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 8 * q), acc);
    }
}

__attribute__((target("avx2"))) void averageRowAvx2(const ColumnLanes& lanes, const Taps& rows,
                                                   const std::uint32_t* const sums[3],
                                                   std::uint32_t opaque, std::uint32_t* dst)
{
    const std::int32_t* l = lanes.lanes().data();
    const std::size_t width = lanes.columns().size(), quads = (width + 3) / 4;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w01 = _mm256_set1_epi32(static_cast<int>(rows.weight[0] | (rows.weight[1] << 16)));
    const __m256i w2 = _mm256_set1_epi32(static_cast<int>(rows.weight[2]));
    const __m256i rowWeight = _mm256_set1_epi32(static_cast<int>(rows.sum));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    const std::uint32_t* s0 = sums[0];
    const std::uint32_t* s1 = rows.count > 1 ? sums[1] : sums[0];
    const std::uint32_t* s2 = rows.count > 2 ? sums[2] : sums[0];
    for (std::size_t q = 0; q < quads; ++q, l += QuadWords) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 8 * q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 8 * q));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s2 + 8 * q));
        // Per 128-bit half: the low words columns a and c, the high ones b and d.
        const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w01),
                                            _mm256_madd_epi16(_mm256_unpacklo_epi16(c, zero), w2));
        const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w01),
                                            _mm256_madd_epi16(_mm256_unpackhi_epi16(c, zero), w2));
        // Ordered a, c and then b, d to match lo and hi, since the 256-bit unpacks work within
        // each 128-bit half.
        const __m256i totalLo = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 24)), rowWeight);
        const __m256i totalHi = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 32)), rowWeight);
        const __m256i words = _mm256_packs_epi32(divideAvx2(lo, totalLo), divideAvx2(hi, totalHi));
        // The packs also stay within their halves, leaving pixels a, b in quadword 0 and c, d in
        // quadword 2; 0x08 brings those two together in the low half.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, zero), 0x08);
        const __m128i pixels = _mm_or_si128(_mm256_castsi256_si128(bytes), alpha);
        const std::size_t first = 4 * q;
        if (first + 4 <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + first), pixels);
            continue;
        }
        // A group that is partly padding goes through a buffer so that only real pixels reach dst:
        // for width 6 the second group has first = 4 and copies 2.
        alignas(16) std::uint32_t last[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(last), pixels);
        std::copy(last, last + (width - first), dst + first);
    }
}

#endif

}  // namespace

std::vector<AverageKernel> availableAverageKernels()
{
    std::vector<AverageKernel> kernels{AverageKernel::Scalar};
#if defined(LUMBRISCA_AVERAGE_LANES)
    kernels.push_back(AverageKernel::Sse2);
#endif
    if (avx2Available())
        kernels.push_back(AverageKernel::Avx2);
    return kernels;
}

AverageKernel activeAverageKernel() { return chosen().load(std::memory_order_relaxed); }

void useAverageKernel(AverageKernel kernel)
{
    // Checked before the store, so a refused kernel leaves the choice as it was. Lanes already
    // prepared keep the kernel they were given.
    const std::vector<AverageKernel> available = availableAverageKernels();
    if (std::find(available.begin(), available.end(), kernel) == available.end())
        throw std::invalid_argument("useAverageKernel: that kernel is not available here");
    chosen().store(kernel, std::memory_order_relaxed);
}

// Takes the kernel as given, without a check, so it must be one that this processor can run.
void ColumnLanes::prepare(AverageKernel kernel, std::span<const Taps> columns)
{
    m_kernel = kernel;
    m_columns = columns;
    // The plain code reads the columns themselves and needs no lanes. Returning on no columns also
    // keeps columns.size() - 1 below from wrapping round.
    if (kernel == AverageKernel::Scalar || columns.empty())
        return;
    const int group = kernel == AverageKernel::Sse2 ? 2 : 4;
    const int words = kernel == AverageKernel::Sse2 ? PairWords : QuadWords;
    const std::size_t groups = (columns.size() + std::size_t(group) - 1) / std::size_t(group);
    // Whole groups only: 5 columns with AVX2 make (5 + 3) / 4 = 2 groups, or 112 words, of which
    // the last three columns are padding.
    m_lanes.assign(groups * std::size_t(words), 0);
    for (std::size_t i = 0; i < groups * std::size_t(group); ++i) {
        // A column past the last reads the last's first pixel, weighing it 0.
        const bool real = i < columns.size();
        const Taps& t = columns[std::min(i, columns.size() - 1)];
        std::int32_t* l = m_lanes.data() + (i / std::size_t(group)) * std::size_t(words);
        const int at = int(i % std::size_t(group));
        for (int c = 0; c < 3; ++c) {
            // Four 16-bit lanes, one a channel, in the tap's vector of the group's weights.
            const std::int16_t w = real && c < t.count ? static_cast<std::int16_t>(t.weight[std::size_t(c)]) : 0;
            const std::int16_t lanes[4] = {w, w, w, w};
            // A tap's vector is 2 * group words long and a column takes 8 bytes of it. In a quad,
            // tap 1 of column c starts 8 words and 16 bytes in.
            std::memcpy(reinterpret_cast<unsigned char*>(l + 2 * group * c) + 8 * at, lanes, sizeof lanes);
            l[(group == 2 ? 20 : 40) + 3 * at + c] = c < t.count ? t.first + c : t.first;
        }
        // Whole weights: the pair's a in 12.., b in 16..; the quad's a, c in 24.., b, d in 32..
        const std::int32_t sum = real ? static_cast<std::int32_t>(t.sum) : 0;
        // For a quad, columns a, b, c, d land at words 24, 32, 28 and 36, the order averageRowAvx2
        // needs after its unpacks.
        const int wholeAt = group == 2 ? 12 + 4 * at : 24 + 8 * (at % 2) + 4 * (at / 2);
        for (int ch = 0; ch < 4; ++ch)
            l[wholeAt + ch] = sum;
    }
}

void columnSums(const ColumnLanes& lanes, const std::uint32_t* row, std::uint32_t opaque,
                std::uint32_t* sums)
{
    // The kernel comes from the lanes, as their layout fits no other; averageRow switches on the
    // same value and so reads the sums as they were written.
    switch (lanes.kernel()) {
#if defined(LUMBRISCA_AVERAGE_LANES)
    case AverageKernel::Sse2:
        return columnSumsSse2(lanes, row, opaque, sums);
    case AverageKernel::Avx2:
        return columnSumsAvx2(lanes, row, opaque, sums);
#endif
    default:
        return columnSumsScalar(lanes.columns(), row, opaque, sums);
    }
}

void averageRow(const ColumnLanes& lanes, const Taps& rows, const std::uint32_t* const sums[3],
                std::uint32_t opaque, std::uint32_t* dst)
{
    switch (lanes.kernel()) {
#if defined(LUMBRISCA_AVERAGE_LANES)
    case AverageKernel::Sse2:
        return averageRowSse2(lanes, rows, sums, opaque, dst);
    case AverageKernel::Avx2:
        return averageRowAvx2(lanes, rows, sums, opaque, dst);
#endif
    default:
        return averageRowScalar(lanes.columns(), rows, sums, opaque, dst);
    }
}

}  // namespace platform::detail
