#pragma once
// Private to brush/: the soften blend on SSE2 16-bit lanes, each lane one colour channel of one
// block position (a pixel unpacked to four lanes B, G, R, A), and the same on AVX2's 256-bit
// registers. Only where SSE2 is, and not in a build with LUMBRISCA_NO_SIMD, which keeps the
// scalar blend built and tested on x86-64.

#if defined(__SSE2__) && !defined(LUMBRISCA_NO_SIMD)
#define LUMBRISCA_SOFTEN_LANES 1

#include <emmintrin.h>
#include <immintrin.h>

#include "brush/soften_window.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace brush::detail {

// blendLanes(own, sum, dv) gives, per lane, the blended channel of one block position:
// (W * own + the other three) / D rounded half to even, D = W + 3, where `sum` holds the sum of
// the block's four values of that lane's channel and `own` the position's own value, all
// 0..255 for the colour lanes. dv is built from blendDivisor(W). Alpha lanes give
// some value that callers discard or know to be 0xFF (all four alphas 0xFF).
//
// How: n = (W - 1) * own + sum is D * own + e with e = sum - 4 * own, |e| <= 1020 (765 for a
// colour channel). The numerator would not fit 16 bits for every weight; e does, and only e
// needs dividing. h = floor(e * m / 2^16) with m = ceil(2^16 / D) is floor(e / D) or off by
// one, so with q = own + h the rest e - h * D lies in (-D / 64, D + D / 64): the answer is
// q + 1 when 2 * rest > D, or 2 * rest == D and q is odd (a tie, only possible for an even D),
// and q otherwise.
struct LaneDivisor {
    __m128i magic;
    __m128i divisor;
    __m128i half;  // D / 2, rounded down
    __m128i one;

    explicit LaneDivisor(std::int32_t d)
        : magic(_mm_set1_epi16(static_cast<std::int16_t>((65536 + d - 1) / d))),
          divisor(_mm_set1_epi16(static_cast<std::int16_t>(d))),
          half(_mm_set1_epi16(static_cast<std::int16_t>(d / 2))),
          one(_mm_set1_epi16(1))
    {
    }
};

// Ties: D is even, so an exact half can occur.
template <bool Ties>
inline __m128i blendLanes(__m128i own, __m128i sum, const LaneDivisor& dv)
{
    const __m128i e = _mm_sub_epi16(sum, _mm_slli_epi16(own, 2));
    const __m128i h = _mm_mulhi_epi16(e, dv.magic);
    const __m128i q = _mm_add_epi16(own, h);
    __m128i rest = _mm_sub_epi16(e, _mm_mullo_epi16(h, dv.divisor));
    // Even D: 2 * rest > D, or == D with q odd, is rest + (q & 1) > D / 2. Odd D: rest > D / 2.
    if constexpr (Ties)
        rest = _mm_add_epi16(rest, _mm_and_si128(q, dv.one));
    return _mm_sub_epi16(q, _mm_cmpgt_epi16(rest, dv.half));  // true lanes are -1
}

// Marks code that uses AVX2. Only the AVX2 kernel's own functions carry it, and they run only
// where the processor reports AVX2 (soften_kernel.h), so the rest of the build stays SSE2.
#define LUMBRISCA_AVX2 __attribute__((target("avx2")))

// blendLanes on 256-bit registers: the same per-lane arithmetic, sixteen lanes at a time. (It
// repeats the SSE2 one line for line on purpose: the two differ only in register type.)
struct LaneDivisor256 {
    __m256i magic, divisor, half, one;

    LUMBRISCA_AVX2 explicit LaneDivisor256(const LaneDivisor& dv)
        : magic(_mm256_broadcastsi128_si256(dv.magic)),
          divisor(_mm256_broadcastsi128_si256(dv.divisor)),
          half(_mm256_broadcastsi128_si256(dv.half)),
          one(_mm256_broadcastsi128_si256(dv.one))
    {
    }
};

template <bool Ties>
LUMBRISCA_AVX2 inline __m256i blendLanes(__m256i own, __m256i sum, const LaneDivisor256& dv)
{
    const __m256i e = _mm256_sub_epi16(sum, _mm256_slli_epi16(own, 2));
    const __m256i h = _mm256_mulhi_epi16(e, dv.magic);
    const __m256i q = _mm256_add_epi16(own, h);
    __m256i rest = _mm256_sub_epi16(e, _mm256_mullo_epi16(h, dv.divisor));
    if constexpr (Ties)
        rest = _mm256_add_epi16(rest, _mm256_and_si256(q, dv.one));
    return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rest, dv.half));
}

// A second way to the same blended channel, for the divisors 3..LargestDirectDivisor, where
// the divisor is exactly W + 3 (none of them is clamped): T = (W - 1) * own + sum =
// D * own + e lies in 0..255 * D, so the quotient can be taken as it stands, by one
// multiplication by a reciprocal, instead of dividing e and correcting the rest. Rounding to
// nearest with odd D is floor((T + (D - 1) / 2) / D). With even D, u = T + D / 2 = 2D a + b
// (0 <= b < 2D): the nearest integer is 2a + 1 for b > D, and 2a otherwise (b = 0 is no tie,
// b = D the tie whose even neighbour is 2a), which is floor(u / 2D) + floor((u + D - 1) / 2D).
// The largest is the divisor of weight 254, the largest the strength slider gives.
inline constexpr std::int32_t LargestDirectDivisor = 257;

// floor(x / d) for 0 <= x <= limit as floor(hi16((x + increment) * magic) / 2^shift), hi16 the
// upper half of the 32-bit product; the callers fold the increment into a bias they add anyway.
// With n = 2^(16 + shift) and x = q d + r, the magic is tried rounded up first:
// magic = ceil(n / d) = (n + delta) / d, no increment, and x * magic / n =
// q + (r + x * delta / n) / d, whose floor is q while x * delta < n, as r + 1 <= d. Where
// that fails, it is rounded down: magic = (n - eps) / d, 0 < eps < d, increment 1, and
// (x + 1) * magic / n = q + (r + 1 - (x + 1) * eps / n) / d, whose floor is q while
// (x + 1) * eps <= n, as 1 <= r + 1 <= d and eps > 0. One of the two holds for every divisor
// here. The largest shift that keeps magic within 16 bits makes delta / n and eps / n
// smallest: it is floor(log2 d), or one less for a power of two (whose magic is exact).
struct FloorDivision {
    std::uint16_t magic = 0;
    std::int32_t shift = 0;
    std::int32_t increment = 0;
    bool exact = false;  // the quotient is floor(x / d) for every x up to the limit
};

inline FloorDivision floorDivision(std::int32_t d, std::int32_t limit)
{
    FloorDivision f;
    const auto log2d =
        static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(d))) - 1;
    const auto divisor = static_cast<std::uint64_t>(d);
    const auto top = static_cast<std::uint64_t>(limit);
    for (std::int32_t s = std::min(15, log2d); s >= 0; --s) {
        const std::uint64_t n = std::uint64_t{1} << (16 + s);
        const std::uint64_t up = (n + divisor - 1) / divisor;
        if (up > 0xFFFF)
            continue;
        const std::uint64_t delta = up * divisor - n;
        if (top * delta < n && top <= 0xFFFF) {
            f = {static_cast<std::uint16_t>(up), s, 0, true};
        } else {
            const std::uint64_t down = n / divisor;
            const std::uint64_t eps = n - down * divisor;
            f = {static_cast<std::uint16_t>(down), s, 1,
                 eps > 0 && (top + 1) * eps <= n && top + 1 <= 0xFFFF};
        }
        break;
    }
    return f;
}

// How the direct division goes for a divisor. Odd and Even are the two forms above, with both
// numerators of Even within 16 bits. From D = 256 up they are not: for D = 256, u still is, and
// the second numerator is halved on the way, floor((u + D - 1) / 2D) =
// floor(floor((u + D - 1) / 2) / D), the inner floor being the rounding average of u and D - 2;
// for D = 257 the numerator is summed with saturation, which only cuts u down to 65535 =
// 255 * 257 where the quotient is 255 anyway (no lane's quotient is more).
enum class DirectForm { Odd, Even, EvenHalved, OddSaturated };

// A lane can also be made to give its own value back: with a multiplier of D instead of
// W - 1 and no sum, u = D * own + bias, and every form gives own (bias < D; for even D,
// own = 2a + p gives a + (a + p)). So the lanes of blocks that are not the ring's are kept by
// their multiplier and a mask on the sum, not by blending the result with what was read.
//
// The lanes of that way for divisor D (3..LargestDirectDivisor); `exact` false when the
// division would not be exact, and then the blend must take blendLanes.
struct DirectDivisor256 {
    // Row n - 1 for the first n (1..4) of four blocks, one 16-bit lane per channel of each:
    // the multiplier (W - 1 as 16 bits, 0xFFFF for W = 0, where the sum makes up for it; D in
    // the lanes to keep) and the mask on the sum.
    alignas(32) std::int16_t weights[4][16];
    alignas(32) static constexpr std::int16_t SumMask[4][16] = {
        {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
    __m256i bias;  // (D - 1) / 2 for odd D, D / 2 for even D, plus the first increment
    // The second numerator's offset for even D: D - 1 to add, or for EvenHalved the other
    // value of the rounding average.
    __m256i step;
    __m256i magic, halvedMagic;  // the second is EvenHalved's divisor D
    __m128i shift, halvedShift;
    DirectForm form = DirectForm::Odd;
    bool exact = false;

    LUMBRISCA_AVX2 static __m256i sumMaskRow(int n)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(SumMask[n]));
    }

    LUMBRISCA_AVX2 explicit DirectDivisor256(std::int32_t d)
    {
        const bool even = d % 2 == 0;
        const std::int32_t bound = 255 * d + (even ? d / 2 : (d - 1) / 2);  // of u
        FloorDivision f, halved;
        std::int32_t next = d - 1;
        if (!even) {
            form = bound <= 0xFFFF ? DirectForm::Odd : DirectForm::OddSaturated;
            f = floorDivision(d, std::min(bound, 0xFFFF));
            // A saturated sum would lose the increment.
            exact = f.exact && (form == DirectForm::Odd || (f.increment == 0 && 255 * d <= 0xFFFF));
        } else if (bound + d - 1 <= 0xFFFF) {
            form = DirectForm::Even;
            f = floorDivision(2 * d, bound + d - 1);
            exact = f.exact;
        } else {
            form = DirectForm::EvenHalved;
            f = floorDivision(2 * d, bound);
            halved = floorDivision(d, (bound + d - 1) / 2);
            // avg(u + i, c) = floor((u + i + c + 1) / 2) is to be floor((u + D - 1) / 2) plus
            // the second increment.
            next = d - 2 + 2 * halved.increment - f.increment;
            exact = f.exact && halved.exact && bound + f.increment <= 0xFFFF;
        }
        exact = exact && d >= 3 && d <= LargestDirectDivisor;
        const __m256i keep = _mm256_set1_epi16(static_cast<std::int16_t>(d));
        const __m256i blend = _mm256_set1_epi16(static_cast<std::int16_t>(d - 4));
        for (int n = 0; n < 4; ++n)
            _mm256_store_si256(reinterpret_cast<__m256i*>(weights[n]),
                               _mm256_blendv_epi8(keep, blend, sumMaskRow(n)));
        bias = _mm256_set1_epi16(
            static_cast<std::int16_t>((even ? d / 2 : (d - 1) / 2) + f.increment));
        step = _mm256_set1_epi16(static_cast<std::int16_t>(next));
        magic = _mm256_set1_epi16(static_cast<std::int16_t>(f.magic));
        shift = _mm_cvtsi32_si128(f.shift);
        halvedMagic = _mm256_set1_epi16(static_cast<std::int16_t>(halved.magic));
        halvedShift = _mm_cvtsi32_si128(halved.shift);
    }
};

// The blended channel of each lane from the position's own value, the biased sum (sum + bias,
// shared by the four positions of a block, masked) and the multipliers, in the divisor's form.
template <DirectForm Form>
LUMBRISCA_AVX2 inline __m256i blendLanesDirect(__m256i own, __m256i biasedSum, __m256i weights,
                                               const DirectDivisor256& dv)
{
    const __m256i product = _mm256_mullo_epi16(own, weights);
    // Only OddSaturated may saturate: for W = 0 the sum must wrap around the multiplier 0xFFFF.
    const __m256i u = Form == DirectForm::OddSaturated ? _mm256_adds_epu16(product, biasedSum)
                                                       : _mm256_add_epi16(product, biasedSum);
    const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(u, dv.magic), dv.shift);
    if constexpr (Form == DirectForm::Odd || Form == DirectForm::OddSaturated) {
        return q;
    } else if constexpr (Form == DirectForm::Even) {
        const __m256i v = _mm256_add_epi16(u, dv.step);
        return _mm256_add_epi16(q, _mm256_srl_epi16(_mm256_mulhi_epu16(v, dv.magic), dv.shift));
    } else {
        const __m256i v = _mm256_avg_epu16(u, dv.step);
        return _mm256_add_epi16(
            q, _mm256_srl_epi16(_mm256_mulhi_epu16(v, dv.halvedMagic), dv.halvedShift));
    }
}

}  // namespace brush::detail

#endif  // LUMBRISCA_SOFTEN_LANES
