#!/usr/bin/env bash
# Builds the fuzz targets (clang-14 with libFuzzer, AddressSanitizer and UBSan, in
# build/fuzz) and runs each for SECONDS seconds (default 20), one after the other, starting
# from its seeds in fuzz/corpus/<target>/. New inputs go to build/fuzz/corpus/<target>/ (the
# seeds stay as they are), so a later run goes on from where this one stopped. A crash or a
# failed check leaves the input as build/fuzz/artifacts/<target>-crash-* and fails the run;
# replay it with `build/fuzz/fuzz/<target> <file>`.
# Usage: fuzz/run.sh [SECONDS]     (LUMBRISCA_JOBS sets the build parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]  (a whole number of seconds per target, at least 1)" >&2
  exit 2
fi
build=build/fuzz

# Line tables only: quicker to build than full debug information, still lines in reports.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
      -DLUMBRISCA_FUZZ=ON -DLUMBRISCA_TESTS=OFF -DLUMBRISCA_BENCH=OFF >/dev/null
cmake --build "$build" -j "${LUMBRISCA_JOBS:-$(nproc)}" --target fuzz_soften_stroke fuzz_replay_script \
      fuzz_picture_reader fuzz_jpeg_scan_index

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Per target: its extra libFuzzer flags. Scripts may grow long enough for a slow line to
# show; the stroke's inputs are only choices, a few dozen bytes say everything. A picture
# file may claim up to 16384 × 16384 pixels, which decoded and converted take some 1.5 GB.
declare -A flags=(
  [fuzz_soften_stroke]="-max_len=512"
  [fuzz_replay_script]="-max_len=16384 -dict=fuzz/fuzz_replay_script.dict"
  [fuzz_picture_reader]="-max_len=65536 -rss_limit_mb=4096 -malloc_limit_mb=2048"
  [fuzz_jpeg_scan_index]="-max_len=65536"
)
mkdir -p "$build/logs" "$build/artifacts"
for target in fuzz_soften_stroke fuzz_replay_script fuzz_picture_reader fuzz_jpeg_scan_index; do
  work=$build/corpus/$target
  log=$build/logs/$target.log
  mkdir -p "$work"
  # -timeout: any one input taking over 10 s is reported as a hang.
  # shellcheck disable=SC2086
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" ${flags[$target]} \
       "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$target: FAILED; input in $build/artifacts/, whole log in $log" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cover=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  units=$(find "$work" -type f | wc -l)
  echo "$target: ${seconds} s, $runs runs, $speed exec/s, $cover edges, corpus $units inputs"
done
