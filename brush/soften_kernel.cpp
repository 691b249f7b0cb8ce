/*
 * Keeps the soften kernel choice in one process-wide atomic, which starts at the widest kernel
 * that this build and processor can run. A request to change it is tested for availability before
 * the store, so a reader gets a kernel that can run here.
 */
#include "brush/soften_kernel.h"

#include "brush/soften_lanes.h"

#include <atomic>
#include <stdexcept>

namespace brush::detail {

namespace {

Kernel widestAvailable()
{
#if defined(LUMBRISCA_SOFTEN_LANES)
    if (kernelAvailable(Kernel::Avx2))
        return Kernel::Avx2;
    return Kernel::Sse2;
#else
    return Kernel::Scalar;
#endif
}

// A process-wide choice on purpose: the step has no context object to carry it, and only
// tests change it.
std::atomic<Kernel>& chosen()
{
    // Initialised once, on first use, even when several threads arrive together.
    static std::atomic<Kernel> kernel{widestAvailable()};
    return kernel;
}

}  // namespace

std::vector<Kernel> availableKernels()
{
    std::vector<Kernel> kernels;
    for (Kernel k : {Kernel::Scalar, Kernel::Sse2, Kernel::Avx2})
        if (kernelAvailable(k))
            kernels.push_back(k);
    return kernels;
}

bool kernelAvailable(Kernel kernel)
{
#if defined(LUMBRISCA_SOFTEN_LANES)
    switch (kernel) {
    case Kernel::Scalar:
        // With the lanes built in, the scalar blend is not offered, so availableKernels starts at
        // Sse2.
        return false;
    case Kernel::Sse2:
        return true;
    case Kernel::Avx2:
        return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return kernel == Kernel::Scalar;
#endif
}

Kernel activeKernel() { return chosen().load(std::memory_order_relaxed); }

void useKernel(Kernel kernel)
{
    if (!kernelAvailable(kernel))
        throw std::invalid_argument("useKernel: that soften kernel is not available here");
    chosen().store(kernel, std::memory_order_relaxed);
}

}  // namespace brush::detail
