#pragma once
// Private to brush/ and its tests: which blend kernel the soften step's wavefront path uses.
// Every kernel gives the same pixels; they differ in lane width. A build with
// LUMBRISCA_NO_SIMD has the scalar blend alone; any other x86-64 build has SSE2, and AVX2
// where the processor reports it at run time.

#include <vector>

namespace brush::detail {

enum class Kernel { Scalar, Sse2, Avx2 };

// Built in and run by this processor.
bool kernelAvailable(Kernel kernel);

// Every kernel that kernelAvailable holds for, narrowest first.
std::vector<Kernel> availableKernels();

// The kernel steps use: the widest available one unless useKernel chose another.
Kernel activeKernel();

// Makes later steps use `kernel`, so that tests can check each kernel the machine runs.
// Throws std::invalid_argument for a kernel that is not available. Not to be called while a
// step runs on another thread.
void useKernel(Kernel kernel);

}  // namespace brush::detail
