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

}  // namespace brush::detail

#endif  // LUMBRISCA_SOFTEN_LANES
