#pragma once
// The view pyramid's inner loop (platform/view_pyramid.h): each output pixel the rounded mean
// of the 2 x 2 pixels below it, channel by channel, over a run of whole quads. Plain C++ on
// raw rows, no Qt. Every kernel gives the same pixels; they differ in lane width. A build with
// LUMBRISCA_NO_SIMD has the scalar one alone; any other x86-64 build has SSE2, and AVX2 where
// the processor reports it at run time.
//
// Pixels are 32-bit ARGB words (as QImage's Format_ARGB32 family stores them). The rounded mean
// of four 8-bit values is their sum / 4 rounded half to even, (sum + 1 + ((sum >> 2) & 1)) >> 2:
// halves rounded up every time would add a quarter of a level on average to each level made
// from the one below, a bias that the cascaded levels sum.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

enum class QuadMeanKernel { Scalar, Sse2, Avx2 };

// Built in and run by this processor.
bool quadMeanKernelAvailable(QuadMeanKernel kernel);
// Every kernel that quadMeanKernelAvailable holds for, narrowest first.
std::vector<QuadMeanKernel> availableQuadMeanKernels();
// The kernel the pyramid uses: the widest available one unless useQuadMeanKernel chose another.
QuadMeanKernel activeQuadMeanKernel();
// Makes later pyramid work use `kernel`, so that tests can check each kernel the machine runs.
// Throws std::invalid_argument for a kernel that is not available. Not to be called while a
// pyramid is being built or brought up to date on another thread.
void useQuadMeanKernel(QuadMeanKernel kernel);

// For each row r in 0 .. rows - 1 and i in 0 .. count - 1: out[r * outStride + i] = the mean
// of below pixels (2i, 2r), (2i + 1, 2r), (2i, 2r + 1) and (2i + 1, 2r + 1), pixel (x, y) being
// below[y * belowStride + x] (strides in pixels), with the alpha byte of each taken as 0xff
// first where `opaque` (a picture's RGB32 pixels, whose top byte means nothing), as it is
// otherwise.
void meanOfQuads(const std::uint32_t* below, std::ptrdiff_t belowStride, std::uint32_t* out,
                 std::ptrdiff_t outStride, int count, int rows, bool opaque);

// The same of picture pixels with an alpha plane: pixel (x, y) is below[y * belowStride + x]'s
// colour (its top byte ignored) premultiplied by alpha[y * alphaStride + x], each channel
// round(c * a / 255), with that alpha; the means are of the premultiplied pixels.
void meanOfQuadsPremultiplied(const std::uint32_t* below, std::ptrdiff_t belowStride,
                              const std::uint8_t* alpha, std::ptrdiff_t alphaStride,
                              std::uint32_t* out, std::ptrdiff_t outStride, int count, int rows);

// Channel `c` (8 bits) premultiplied by alpha `a`: round(c * a / 255).
inline std::uint32_t premultipliedChannel(std::uint32_t c, std::uint32_t a)
{
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Picture pixel `rgb` (its top byte ignored) with alpha `a`, as a premultiplied ARGB word.
inline std::uint32_t premultipliedPixel(std::uint32_t rgb, std::uint32_t a)
{
    return (a << 24) | (premultipliedChannel((rgb >> 16) & 0xff, a) << 16) |
           (premultipliedChannel((rgb >> 8) & 0xff, a) << 8) | premultipliedChannel(rgb & 0xff, a);
}

}  // namespace platform
