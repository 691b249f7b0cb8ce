#!/usr/bin/env bash
# Builds Lumbrisca (installing what is missing) and starts it on your display.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DLUMBRISCA_TESTS=OFF -DLUMBRISCA_BENCH=OFF
cmake --build build/app --target lumbrisca -j "$(nproc)"
exec build/app/app/lumbrisca "$@"
