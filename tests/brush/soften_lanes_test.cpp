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

using brush::detail::DirectForm;

// The blend of 16 lanes: own[lane] and sum[lane] in, one row of the divisor's multipliers.
template <DirectForm Form>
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
                        brush::detail::blendLanesDirect<Form>(o, biasedSum, weights, dv));
    return out;
}

LUMBRISCA_AVX2 std::array<std::uint16_t, 16> blend16(const std::array<std::uint16_t, 16>& own,
                                                    const std::array<std::uint16_t, 16>& sum,
                                                    const DirectDivisor256& dv, int row)
{
    switch (dv.form) {
    case DirectForm::Odd:
        return blend16<DirectForm::Odd>(own, sum, dv, row);
    case DirectForm::Even:
        return blend16<DirectForm::Even>(own, sum, dv, row);
    case DirectForm::EvenHalved:
        return blend16<DirectForm::EvenHalved>(own, sum, dv, row);
    case DirectForm::OddSaturated:
        return blend16<DirectForm::OddSaturated>(own, sum, dv, row);
    }
    return {};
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
            // Row 3: every lane is a ring's block, so every sum is blended. Row 0: lanes 0..3
            // are, lanes 4..15 are kept whatever their sum.
            for (const int row : {3, 0}) {
                const auto out = blend16(own, sum, dv, row);
                for (int lane = 0; lane < 16; ++lane) {
                    const std::int32_t s = sum[lane];
                    const bool blended = lane < 4 * (row + 1);
                    const std::int32_t expected =
                        blended
                            ? brush::roundToInt16(static_cast<double>(weight * o + s - o) / d)
                            : o;
                    if (out[lane] != expected) {
                        wrong << "D=" << d << " own=" << o << " sum=" << s << " row " << row
                              << " lane " << lane << (blended ? " (blended)" : " (kept)")
                              << ": expected " << expected << ", got " << out[lane];
                        return wrong.str();
                    }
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
    // Every weight the strength slider gives (0..254) must be taken; larger divisors go the
    // other way.
    int taken = 0;
    for (std::int32_t d = 3; d <= brush::detail::LargestDirectDivisor + 8; ++d) {
        const DirectDivisor256 dv(d);
        EXPECT_EQ(dv.exact, d <= brush::detail::LargestDirectDivisor) << "D=" << d;
        if (!dv.exact)
            continue;
        ++taken;
        const std::string wrong = firstWrongLane(d);
        EXPECT_TRUE(wrong.empty()) << wrong;
        if (!wrong.empty())
            break;
    }
    EXPECT_EQ(taken, brush::detail::LargestDirectDivisor - 2);
    std::printf("direct division takes %d of the divisors 3..%d\n", taken,
                brush::detail::LargestDirectDivisor);
}

// Where each form is used: the forms past 16 bits only for the two largest divisors, and the
// rounded-down reciprocal (an increment in the bias) for some divisor of each parity.
TEST(SoftenLanesDirect, FormsAndIncrementsGoWhereTheNumeratorNeedsThem)
{
    if (!brush::detail::kernelAvailable(brush::detail::Kernel::Avx2))
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case {
        std::int32_t d;
        DirectForm form;
        std::int32_t increment;
    };
    const Case cases[] = {
        {3, DirectForm::Odd, 0},          {4, DirectForm::Even, 0},
        {130, DirectForm::Even, 0},       {186, DirectForm::Even, 1},
        {196, DirectForm::Even, 1},       {200, DirectForm::Even, 1},
        {203, DirectForm::Odd, 1},        {255, DirectForm::Odd, 0},
        {256, DirectForm::EvenHalved, 0}, {257, DirectForm::OddSaturated, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(DirectDivisor256(c.d).form), static_cast<int>(c.form))
            << "D=" << c.d;
        const bool even = c.d % 2 == 0;
        const std::int32_t bound = 255 * c.d + (even ? c.d / 2 : (c.d - 1) / 2);
        const std::int32_t limit = c.form == DirectForm::Even ? bound + c.d - 1 : bound;
        const auto f = brush::detail::floorDivision(even ? 2 * c.d : c.d, std::min(limit, 0xFFFF));
        EXPECT_TRUE(f.exact) << "D=" << c.d;
        EXPECT_EQ(f.increment, c.increment) << "D=" << c.d;
    }
}

}  // namespace
}  // namespace brush_test

#endif  // LUMBRISCA_SOFTEN_LANES
