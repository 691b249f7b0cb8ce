#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: the brush tests under
# AddressSanitizer and UBSan first, then the brush alone without its vector paths (so that the
# scalar blend is built and checked too), then the whole suite, including the real-window tests,
# which start their own X server. The benchmarks are built too, but not run. Every build treats
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMBRISCA_BRUSH_ONLY=ON \
  -DLUMBRISCA_SANITIZE=ON -DLUMBRISCA_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

cmake -S . -B build/scalar -DCMAKE_BUILD_TYPE=Release -DLUMBRISCA_BRUSH_ONLY=ON \
  -DLUMBRISCA_NO_SIMD=ON -DLUMBRISCA_BENCH=OFF -DLUMBRISCA_WERROR=ON
cmake --build build/scalar -j "$jobs"
ctest --test-dir build/scalar --output-on-failure -j "$jobs"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLUMBRISCA_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"
