#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: the whole suite under
# AddressSanitizer and UBSan first (the programs the tests start included), then the brush
# alone without its vector paths (so that the scalar blend is built and checked too), then the
# whole suite again in the release build, including the real-window tests, which start their
# own X server. The benchmarks are built in the release build, but not run. Last, each fuzz
# target runs for 20 s (fuzz/run.sh SECONDS runs them longer). Every build treats warnings as
# errors. LUMBRISCA_JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=${LUMBRISCA_JOBS:-$(nproc)}

# -O1 -g1: half the compile time of -O2 -g, still line numbers in every report.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMBRISCA_BRUSH_ONLY=OFF \
  -DLUMBRISCA_SANITIZE=ON -DLUMBRISCA_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

cmake -S . -B build/scalar -DCMAKE_BUILD_TYPE=Release -DLUMBRISCA_BRUSH_ONLY=ON \
  -DLUMBRISCA_NO_SIMD=ON -DLUMBRISCA_BENCH=OFF -DLUMBRISCA_WERROR=ON
cmake --build build/scalar -j "$jobs"
ctest --test-dir build/scalar --output-on-failure -j "$jobs"

# The tests and benchmarks are turned on by name: ./run.sh may have made this folder without.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLUMBRISCA_TESTS=ON -DLUMBRISCA_BENCH=ON \
  -DLUMBRISCA_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

LUMBRISCA_JOBS=$jobs fuzz/run.sh 20
