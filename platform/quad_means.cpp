#include "platform/quad_means.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#if defined(__SSE2__) && !defined(LUMBRISCA_NO_SIMD)
#define LUMBRISCA_QUAD_LANES 1
#include <immintrin.h>
#endif

namespace platform {

namespace {

// The reference: channel by channel, as the mean is defined: a half goes to the even
// neighbour, so that the cascaded levels gain no bias. The vector kernels are checked
// against it, and leave it the runs shorter than one of their passes.
std::uint32_t meanOfFour(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t sum = ((p0 >> shift) & 0xff) + ((p1 >> shift) & 0xff) +
                                  ((p2 >> shift) & 0xff) + ((p3 >> shift) & 0xff);
        out |= ((sum + 1 + ((sum >> 2) & 1)) >> 2) << shift;
    }
    return out;
}

void meanOfQuadsScalar(const std::uint32_t* row0, const std::uint32_t* row1, std::uint32_t* out,
                       int count, bool opaque)
{
    const std::uint32_t set = opaque ? 0xff000000u : 0u;
    for (int i = 0; i < count; ++i)
        out[i] = meanOfFour(row0[2 * i] | set, row0[2 * i + 1] | set, row1[2 * i] | set,
                            row1[2 * i + 1] | set);
}

void meanOfQuadsPremultipliedScalar(const std::uint32_t* row0, const std::uint32_t* row1,
                                    const std::uint8_t* alpha0, const std::uint8_t* alpha1,
                                    std::uint32_t* out, int count)
{
    for (int i = 0; i < count; ++i) {
        const int l = 2 * i, r = 2 * i + 1;
        out[i] = meanOfFour(premultipliedPixel(row0[l], alpha0[l]), premultipliedPixel(row0[r], alpha0[r]),
                            premultipliedPixel(row1[l], alpha1[l]), premultipliedPixel(row1[r], alpha1[r]));
    }
}

#if defined(LUMBRISCA_QUAD_LANES)

// Marks code that uses AVX2. Only the AVX2 kernel's own functions carry it, and they run only
// where the processor reports AVX2, so the rest of the build stays SSE2.
#define LUMBRISCA_QUAD_AVX2 __attribute__((target("avx2")))

// In 16-bit lanes, each a channel of a pixel: c * a is at most 65025, and with the rounding
// terms stays below 2^16, so round(c * a / 255) needs no wider lane.
inline __m128i premultiplied16(__m128i c, __m128i a)
{
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(c, a), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Four means from eight pixels a row, unpacked to 16-bit lanes two pixels a register: pixels
// 0-1, 2-3, 4-5, 6-7 of the top row (t) and of the bottom row (b).
// Sums of four in 16-bit lanes to their means, halves to even.
inline __m128i quarterToEven(__m128i sum)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i odd = _mm_and_si128(_mm_srli_epi16(sum, 2), one);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, one), odd), 2);
}

inline __m128i meansOfUnpacked(const __m128i (&t)[4], const __m128i (&b)[4])
{
    __m128i s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = _mm_add_epi16(t[i], b[i]);
    // Pairs side by side: a register holds pixels 2j and 2j + 1, so the halves of two
    // registers meet.
    const __m128i u0 = _mm_add_epi16(_mm_unpacklo_epi64(s[0], s[1]), _mm_unpackhi_epi64(s[0], s[1]));
    const __m128i u1 = _mm_add_epi16(_mm_unpacklo_epi64(s[2], s[3]), _mm_unpackhi_epi64(s[2], s[3]));
    return _mm_packus_epi16(quarterToEven(u0), quarterToEven(u1));
}

inline void unpack(__m128i p0, __m128i p1, __m128i (&out)[4])
{
    const __m128i z = _mm_setzero_si128();
    out[0] = _mm_unpacklo_epi8(p0, z);
    out[1] = _mm_unpackhi_epi8(p0, z);
    out[2] = _mm_unpacklo_epi8(p1, z);
    out[3] = _mm_unpackhi_epi8(p1, z);
}

inline __m128i load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight alphas as eight pixels, each alpha in all four bytes of its pixel.
inline void alphaPixels(const std::uint8_t* alpha, __m128i& first, __m128i& second)
{
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha));
    const __m128i twice = _mm_unpacklo_epi8(a, a);
    first = _mm_unpacklo_epi16(twice, twice);
    second = _mm_unpackhi_epi16(twice, twice);
}

// Eight picture pixels with their alphas, premultiplied, unpacked as unpack gives them.
inline void premultipliedRow(const std::uint32_t* rgb, const std::uint8_t* alpha, __m128i (&lanes)[4])
{
    // The alpha byte set to 0xff premultiplies to the alpha itself.
    const __m128i set = _mm_set1_epi32(static_cast<int>(0xff000000u));
    __m128i a0, a1, alphas[4];
    alphaPixels(alpha, a0, a1);
    unpack(a0, a1, alphas);
    unpack(_mm_or_si128(load(rgb), set), _mm_or_si128(load(rgb + 4), set), lanes);
    for (int j = 0; j < 4; ++j)
        lanes[j] = premultiplied16(lanes[j], alphas[j]);
}

// The vector kernels take a run's last few pixels as one more pass over the last whole
// pass's width, which works out some pixels twice (to the same values) instead of one by one.
void meanOfQuadsSse2(const std::uint32_t* row0, const std::uint32_t* row1, std::uint32_t* out,
                     int count, bool opaque)
{
    if (count < 4)
        return meanOfQuadsScalar(row0, row1, out, count, opaque);
    const __m128i set = _mm_set1_epi32(opaque ? static_cast<int>(0xff000000u) : 0);
    for (int i = 0;; i += 4) {
        i = std::min(i, count - 4);
        __m128i t[4], b[4];
        unpack(_mm_or_si128(load(row0 + 2 * i), set), _mm_or_si128(load(row0 + 2 * i + 4), set), t);
        unpack(_mm_or_si128(load(row1 + 2 * i), set), _mm_or_si128(load(row1 + 2 * i + 4), set), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), meansOfUnpacked(t, b));
        if (i == count - 4)
            return;
    }
}

void meanOfQuadsPremultipliedSse2(const std::uint32_t* row0, const std::uint32_t* row1,
                                  const std::uint8_t* alpha0, const std::uint8_t* alpha1,
                                  std::uint32_t* out, int count)
{
    if (count < 4)
        return meanOfQuadsPremultipliedScalar(row0, row1, alpha0, alpha1, out, count);
    for (int i = 0;; i += 4) {
        i = std::min(i, count - 4);
        __m128i t[4], b[4];
        premultipliedRow(row0 + 2 * i, alpha0 + 2 * i, t);
        premultipliedRow(row1 + 2 * i, alpha1 + 2 * i, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), meansOfUnpacked(t, b));
        if (i == count - 4)
            return;
    }
}

// The AVX2 kernel: the SSE2 one on 256-bit registers, eight means a pass. Its unpacking works
// within each 128-bit half, so a register of pixels 0-7 unpacks to pixels 0-1 | 4-5 and
// 2-3 | 6-7, and the packed means come out as 0-1 | 4-5 | 2-3 | 6-7: one permute puts them
// in order. (It repeats the SSE2 kernel line for line on purpose: the two differ only in
// register type.)
LUMBRISCA_QUAD_AVX2 inline __m256i premultiplied16x2(__m256i c, __m256i a)
{
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(c, a), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

LUMBRISCA_QUAD_AVX2 inline __m256i quarterToEvenx2(__m256i sum)
{
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(sum, 2), one);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(sum, one), odd), 2);
}

LUMBRISCA_QUAD_AVX2 inline __m256i meansOfUnpackedx2(const __m256i (&t)[4], const __m256i (&b)[4])
{
    __m256i s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = _mm256_add_epi16(t[i], b[i]);
    const __m256i u0 = _mm256_add_epi16(_mm256_unpacklo_epi64(s[0], s[1]), _mm256_unpackhi_epi64(s[0], s[1]));
    const __m256i u1 = _mm256_add_epi16(_mm256_unpacklo_epi64(s[2], s[3]), _mm256_unpackhi_epi64(s[2], s[3]));
    // quads 0, 2, 1, 3
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(quarterToEvenx2(u0), quarterToEvenx2(u1)), 0xd8);
}

LUMBRISCA_QUAD_AVX2 inline void unpackx2(__m256i p0, __m256i p1, __m256i (&out)[4])
{
    const __m256i z = _mm256_setzero_si256();
    out[0] = _mm256_unpacklo_epi8(p0, z);
    out[1] = _mm256_unpackhi_epi8(p0, z);
    out[2] = _mm256_unpacklo_epi8(p1, z);
    out[3] = _mm256_unpackhi_epi8(p1, z);
}

LUMBRISCA_QUAD_AVX2 inline __m256i loadx2(const std::uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight alphas as eight pixels, each alpha in all four bytes of its pixel.
LUMBRISCA_QUAD_AVX2 inline __m256i alphaPixelsx2(const std::uint8_t* alpha)
{
    const __m256i spread = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)));
    const __m256i everyByte = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                               0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    return _mm256_shuffle_epi8(spread, everyByte);
}

LUMBRISCA_QUAD_AVX2 void meanOfQuadsAvx2(const std::uint32_t* row0, const std::uint32_t* row1,
                                         std::uint32_t* out, int count, bool opaque)
{
    if (count < 8)
        return meanOfQuadsSse2(row0, row1, out, count, opaque);
    const __m256i set = _mm256_set1_epi32(opaque ? static_cast<int>(0xff000000u) : 0);
    for (int i = 0;; i += 8) {
        i = std::min(i, count - 8);
        __m256i t[4], b[4];
        unpackx2(_mm256_or_si256(loadx2(row0 + 2 * i), set), _mm256_or_si256(loadx2(row0 + 2 * i + 8), set), t);
        unpackx2(_mm256_or_si256(loadx2(row1 + 2 * i), set), _mm256_or_si256(loadx2(row1 + 2 * i + 8), set), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), meansOfUnpackedx2(t, b));
        if (i == count - 8)
            return;
    }
}

LUMBRISCA_QUAD_AVX2 inline void premultipliedRowx2(const std::uint32_t* rgb, const std::uint8_t* alpha,
                                                   __m256i (&lanes)[4])
{
    const __m256i set = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    __m256i alphas[4];
    unpackx2(alphaPixelsx2(alpha), alphaPixelsx2(alpha + 8), alphas);
    unpackx2(_mm256_or_si256(loadx2(rgb), set), _mm256_or_si256(loadx2(rgb + 8), set), lanes);
    for (int j = 0; j < 4; ++j)
        lanes[j] = premultiplied16x2(lanes[j], alphas[j]);
}

LUMBRISCA_QUAD_AVX2 void meanOfQuadsPremultipliedAvx2(const std::uint32_t* row0,
                                                      const std::uint32_t* row1,
                                                      const std::uint8_t* alpha0,
                                                      const std::uint8_t* alpha1,
                                                      std::uint32_t* out, int count)
{
    if (count < 8)
        return meanOfQuadsPremultipliedSse2(row0, row1, alpha0, alpha1, out, count);
    for (int i = 0;; i += 8) {
        i = std::min(i, count - 8);
        __m256i t[4], b[4];
        premultipliedRowx2(row0 + 2 * i, alpha0 + 2 * i, t);
        premultipliedRowx2(row1 + 2 * i, alpha1 + 2 * i, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), meansOfUnpackedx2(t, b));
        if (i == count - 8)
            return;
    }
}

#endif  // LUMBRISCA_QUAD_LANES

QuadMeanKernel widestAvailable()
{
#if defined(LUMBRISCA_QUAD_LANES)
    if (quadMeanKernelAvailable(QuadMeanKernel::Avx2))
        return QuadMeanKernel::Avx2;
    return QuadMeanKernel::Sse2;
#else
    return QuadMeanKernel::Scalar;
#endif
}

// A process-wide choice on purpose: the view has one pyramid a window, and only tests change it.
std::atomic<QuadMeanKernel>& chosen()
{
    static std::atomic<QuadMeanKernel> kernel{widestAvailable()};
    return kernel;
}

}  // namespace

bool quadMeanKernelAvailable(QuadMeanKernel kernel)
{
    switch (kernel) {
    case QuadMeanKernel::Scalar:
        return true;
    case QuadMeanKernel::Sse2:
#if defined(LUMBRISCA_QUAD_LANES)
        return true;
#else
        return false;
#endif
    case QuadMeanKernel::Avx2:
#if defined(LUMBRISCA_QUAD_LANES)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

std::vector<QuadMeanKernel> availableQuadMeanKernels()
{
    std::vector<QuadMeanKernel> kernels;
    for (const QuadMeanKernel k : {QuadMeanKernel::Scalar, QuadMeanKernel::Sse2, QuadMeanKernel::Avx2})
        if (quadMeanKernelAvailable(k))
            kernels.push_back(k);
    return kernels;
}

QuadMeanKernel activeQuadMeanKernel() { return chosen().load(std::memory_order_relaxed); }

void useQuadMeanKernel(QuadMeanKernel kernel)
{
    if (!quadMeanKernelAvailable(kernel))
        throw std::invalid_argument("useQuadMeanKernel: that kernel is not available here");
    chosen().store(kernel, std::memory_order_relaxed);
}

void meanOfQuads(const std::uint32_t* below, std::ptrdiff_t belowStride, std::uint32_t* out,
                 std::ptrdiff_t outStride, int count, int rows, bool opaque)
{
    auto run = meanOfQuadsScalar;
    switch (activeQuadMeanKernel()) {
#if defined(LUMBRISCA_QUAD_LANES)
    case QuadMeanKernel::Avx2:
        run = meanOfQuadsAvx2;
        break;
    case QuadMeanKernel::Sse2:
        run = meanOfQuadsSse2;
        break;
#endif
    default:
        break;
    }
    for (int r = 0; r < rows; ++r) {
        const std::uint32_t* row0 = below + 2 * r * belowStride;
        run(row0, row0 + belowStride, out + r * outStride, count, opaque);
    }
}

void meanOfQuadsPremultiplied(const std::uint32_t* below, std::ptrdiff_t belowStride,
                              const std::uint8_t* alpha, std::ptrdiff_t alphaStride,
                              std::uint32_t* out, std::ptrdiff_t outStride, int count, int rows)
{
    auto run = meanOfQuadsPremultipliedScalar;
    switch (activeQuadMeanKernel()) {
#if defined(LUMBRISCA_QUAD_LANES)
    case QuadMeanKernel::Avx2:
        run = meanOfQuadsPremultipliedAvx2;
        break;
    case QuadMeanKernel::Sse2:
        run = meanOfQuadsPremultipliedSse2;
        break;
#endif
    default:
        break;
    }
    for (int r = 0; r < rows; ++r) {
        const std::uint32_t* row0 = below + 2 * r * belowStride;
        const std::uint8_t* alpha0 = alpha + 2 * r * alphaStride;
        run(row0, row0 + belowStride, alpha0, alpha0 + alphaStride, out + r * outStride, count);
    }
}

}  // namespace platform
