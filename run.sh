#!/usr/bin/env bash
# Builds Lumbrisca (installing what is missing) and starts it on your display. It builds in
# build/release, where ./test.sh builds and tests too, and builds there everything an
# installation holds, so that `cmake --install build/release` and the package work after
# either script. A first configure leaves out the tests and benchmarks, which need packages
# of their own; ./test.sh adds them to the same folder. LUMBRISCA_JOBS sets the build's
# parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
if [ ! -f build/release/CMakeCache.txt ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLUMBRISCA_TESTS=OFF -DLUMBRISCA_BENCH=OFF
fi
jobs=${LUMBRISCA_JOBS:-$(nproc)}
cmake --build build/release --target lumbrisca lumbrisca-replay desktop_files -j "$jobs"
exec build/release/app/lumbrisca "$@"
