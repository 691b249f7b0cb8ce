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

// A second way to the same blended channel, for the divisors up to SmallDivisorLimit, where
// the divisor is exactly W + 3 (none of them is clamped) and the whole numerator fits 16
// unsigned bits: T = (W - 1) * own + sum = D * own + e lies in 0..255 * D, so the quotient
// can be taken as it stands, by one multiplication by a reciprocal, instead of dividing e and
// correcting the rest. Rounding to nearest with odd D is floor((T + (D - 1) / 2) / D). With
// even D, u = T + D / 2 = 2D a + b (0 <= b < 2D): the nearest integer is 2a + 1 for b > D,
// and 2a otherwise (b = 0 is no tie, b = D the tie whose even neighbour is 2a), which is
// floor(u / 2D) + floor((u + D - 1) / 2D).
inline constexpr std::int32_t SmallDivisorLimit = 255;

// floor(x / d) for 0 <= x <= limit as floor(hi16(x * magic) / 2^shift), hi16 the upper half
// of the 32-bit product. With n = 2^(16 + shift), magic = ceil(n / d) = (n + delta) / d, and
// x = q d + r: x * magic / n = q + (r + x * delta / n) / d, whose floor is q while
// x * delta < n, as r + 1 <= d. The largest shift that keeps magic within 16 bits makes
// delta / n smallest: it is floor(log2 d), or one less for a power of two.
struct FloorDivision {
    std::uint16_t magic = 0;
    std::int32_t shift = 0;
    bool exact = false;  // x * delta < n for every x up to the limit
};

inline FloorDivision floorDivision(std::int32_t d, std::int32_t limit)
{
    FloorDivision f;
    const auto log2d =
        static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(d))) - 1;
    const auto divisor = static_cast<std::uint64_t>(d);
    for (std::int32_t s = std::min(15, log2d); s >= 0; --s) {
        const std::uint64_t n = std::uint64_t{1} << (16 + s);
        const std::uint64_t magic = (n + divisor - 1) / divisor;
        if (magic > 0xFFFF)
            continue;
        const std::uint64_t delta = magic * divisor - n;
        f = {static_cast<std::uint16_t>(magic), s,
             static_cast<std::uint64_t>(limit) * delta < n && limit <= 0xFFFF};
        break;
    }
    return f;
}

// A lane can also be made to give its own value back: with a multiplier of D instead of
// W - 1 and no sum, u = D * own + bias, and both forms give own (bias < D; for even D,
// own = 2a + p gives a + (a + p)). So the lanes of blocks that are not the ring's are kept by
// their multiplier and a mask on the sum, not by blending the result with what was read.
//
// The lanes of that way for divisor D (4..SmallDivisorLimit or 3); `exact` false when the
// reciprocal would not be exact, and then the blend must take blendLanes.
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
    __m256i bias;  // (D - 1) / 2 for odd D, D / 2 for even D
    __m256i step;  // D - 1, the second numerator's offset for even D
    __m256i magic;
    __m128i shift;
    bool exact = false;

    LUMBRISCA_AVX2 static __m256i sumMaskRow(int n)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(SumMask[n]));
    }

    LUMBRISCA_AVX2 explicit DirectDivisor256(std::int32_t d)
    {
        const bool even = d % 2 == 0;
        const std::int32_t bound = 255 * d + (even ? d / 2 + d - 1 : (d - 1) / 2);
        const FloorDivision f = floorDivision(even ? 2 * d : d, bound);
        exact = d >= 3 && d <= SmallDivisorLimit && f.exact;
        const __m256i keep = _mm256_set1_epi16(static_cast<std::int16_t>(d));
        const __m256i blend = _mm256_set1_epi16(static_cast<std::int16_t>(d - 4));
        for (int n = 0; n < 4; ++n)
            _mm256_store_si256(reinterpret_cast<__m256i*>(weights[n]),
                               _mm256_blendv_epi8(keep, blend, sumMaskRow(n)));
        bias = _mm256_set1_epi16(static_cast<std::int16_t>(even ? d / 2 : (d - 1) / 2));
        step = _mm256_set1_epi16(static_cast<std::int16_t>(d - 1));
        magic = _mm256_set1_epi16(static_cast<std::int16_t>(f.magic));
        shift = _mm_cvtsi32_si128(f.shift);
    }
};

// The blended channel of each lane from the position's own value, the biased sum (sum + bias,
// shared by the four positions of a block, masked) and the multipliers; Ties for even D.
template <bool Ties>
LUMBRISCA_AVX2 inline __m256i blendLanesDirect(__m256i own, __m256i biasedSum, __m256i weights,
                                               const DirectDivisor256& dv)
{
    const __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(own, weights), biasedSum);
    const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(u, dv.magic), dv.shift);
    if constexpr (!Ties)
        return q;
    const __m256i v = _mm256_add_epi16(u, dv.step);
    return _mm256_add_epi16(q, _mm256_srl_epi16(_mm256_mulhi_epu16(v, dv.magic), dv.shift));
}

}  // namespace brush::detail

#endif  // LUMBRISCA_SOFTEN_LANES
