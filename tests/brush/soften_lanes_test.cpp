// The direct AVX2 lane blend against the definition: for every divisor it takes, every own
// value and every sum of four channel values that holds it, the blended channel must be the
// per-pixel step's quotient rounded half to even; and a lane outside a group's blocks must give
// its own value back whatever the sum. Where the processor has no AVX2 there is nothing to run.

#include "brush/rounding.h"
#include "brush/soften_kernel.h"
#include "brush/soften_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#if defined(LUMBRISCA_SOFTEN_LANES)

namespace brush_test {
namespace {

using brush::detail::DirectDivisor256;

// The blend of 16 lanes: own[lane] and sum[lane] in, one row of the divisor's multipliers.
template <bool Ties>
LUMBRISCA_AVX2 std::array<std::uint16_t, 16> blend16(const std::array<std::uint16_t, 16>& own,
                                                    const std::array<std::uint16_t, 16>& sum,
                                                    const DirectDivisor256& dv, int row)
{
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own.data()));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum.data()));
    const __m256i biasedSum =
        _mm256_add_epi16(_mm256_and_si256(s, DirectDivisor256::sumMaskRow(row)), dv.bias);
    const __m256i weights = _mm256_load_si256(reinterpret_cast<const __m256i*>(dv.weights[row]));
    std::array<std::uint16_t, 16> out{};
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data()),
                        brush::detail::blendLanesDirect<Ties>(o, biasedSum, weights, dv));
    return out;
}

// The first wrong lane over all own values and sums for divisor d, or an empty string.
LUMBRISCA_AVX2 std::string firstWrongLane(std::int32_t d)
{
    const DirectDivisor256 dv(d);
    const std::int32_t weight = d - 3;
    std::array<std::uint16_t, 16> own{}, sum{};
    std::ostringstream wrong;
    for (std::int32_t o = 0; o <= 255; ++o) {
        // The other three channels add 0..765 to the block's own.
        for (std::int32_t others = 0; others <= 765; others += 16) {
            for (int lane = 0; lane < 16; ++lane) {
                own[lane] = static_cast<std::uint16_t>(o);
                sum[lane] = static_cast<std::uint16_t>(o + std::min(765, others + lane));
            }
            // Row 1: lanes 0..7 are the ring's blocks, lanes 8..15 are kept.
            const auto out = d % 2 == 0 ? blend16<true>(own, sum, dv, 1)
                                        : blend16<false>(own, sum, dv, 1);
            for (int lane = 0; lane < 16; ++lane) {
                const std::int32_t s = sum[lane];
                const std::int32_t expected =
                    lane < 8 ? brush::roundToInt16(static_cast<double>(weight * o + s - o) / d)
                             : o;
                if (out[lane] != expected) {
                    wrong << "D=" << d << " own=" << o << " sum=" << s << " lane " << lane
                          << (lane < 8 ? " (blended)" : " (kept)") << ": expected " << expected
                          << ", got " << out[lane];
                    return wrong.str();
                }
            }
        }
    }
    return {};
}

TEST(SoftenLanesDirect, EveryDivisorItTakesMatchesTheDefinitionAndKeepsOtherLanes)
{
    if (!brush::detail::kernelAvailable(brush::detail::Kernel::Avx2))
        GTEST_SKIP() << "no AVX2 on this processor";
    // Divisors past the limit, and those whose reciprocal is not shown exact, go the other
    // way; the smallest weights and the middle one of the benchmarks must not be among them.
    int taken = 0;
    for (std::int32_t d = 3; d <= brush::detail::SmallDivisorLimit + 2; ++d) {
        if (!DirectDivisor256(d).exact)
            continue;
        EXPECT_LE(d, brush::detail::SmallDivisorLimit);
        ++taken;
        const std::string wrong = firstWrongLane(d);
        EXPECT_TRUE(wrong.empty()) << wrong;
        if (!wrong.empty())
            break;
    }
    EXPECT_GT(taken, 0);
    for (std::int32_t weight : {0, 1, 2, 127})
        EXPECT_TRUE(DirectDivisor256(weight + 3).exact) << "weight " << weight;
    std::printf("direct division takes %d of the divisors 3..%d\n", taken,
                brush::detail::SmallDivisorLimit);
}

}  // namespace
}  // namespace brush_test

#endif  // LUMBRISCA_SOFTEN_LANES
