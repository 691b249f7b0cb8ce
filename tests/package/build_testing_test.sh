#!/usr/bin/env bash
# Configures the source tree as a distribution's package build does when it skips the checks
# (-DBUILD_TESTING=OFF): the build system then holds the programs and no test target, and
# ctest finds no test. Configured only, into a temporary folder; nothing is built.
# Usage: build_testing_test.sh SOURCE_DIR GENERATOR CXX_COMPILER
set -euo pipefail
source_dir=$1 generator=$2 compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -S "$source_dir" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
      -DBUILD_TESTING=OFF -DLUMBRISCA_BENCH=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring with -DBUILD_TESTING=OFF failed"; }
targets=$(cmake --build "$work/build" --target help | sed -n 's/^\.\.\. //p' | sed 's/ .*//')
for program in lumbrisca lumbrisca-replay; do
  grep -qx "$program" <<<"$targets" || fail "no $program target"
done
test_targets=$(grep -i test <<<"$targets" || true)
[ -z "$test_targets" ] || fail "BUILD_TESTING=OFF leaves test targets:" $test_targets
ctest --test-dir "$work/build" -N 2>&1 | grep -q '^Total Tests: 0$' ||
  fail "ctest finds tests: $(ctest --test-dir "$work/build" -N 2>&1 | tail -1)"
echo "BUILD_TESTING=OFF: the programs and no test among $(wc -l <<<"$targets") targets"
