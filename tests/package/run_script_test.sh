#!/usr/bin/env bash
# ./run.sh as a newcomer starts it, in a copy of the source tree whose installer, cmake and
# program are stand-ins that only note how they were called: the build's parallelism follows
# LUMBRISCA_JOBS, and every core without it.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/build/release/app" "$work/bin"
cp "$source_dir/run.sh" "$work/tree/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
: >"$work/tree/build/release/CMakeCache.txt"
printf '#!/bin/sh\necho "started $*" >>"%s/calls"\n' "$work" >"$work/tree/build/release/app/lumbrisca"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\n' "$work" >"$work/bin/cmake"
chmod +x "$work/tree/scripts/install-deps.sh" "$work/tree/build/release/app/lumbrisca" "$work/bin/cmake"

fail=0
check() {  # name, expected -j value, environment for run.sh...
  local name=$1 expected=$2
  shift 2
  : >"$work/calls"
  env "$@" PATH="$work/bin:$PATH" "$work/tree/run.sh" photo.png
  if ! grep -q -- "^cmake --build .* -j $expected\$" "$work/calls"; then
    echo "FAIL $name: expected -j $expected, got:"; cat "$work/calls"; fail=1
  fi
  if ! grep -qx "started photo.png" "$work/calls"; then
    echo "FAIL $name: the program was not started with its argument"; cat "$work/calls"; fail=1
  fi
}
check "jobs asked for" 3 LUMBRISCA_JOBS=3
check "default" "$(nproc)" -u LUMBRISCA_JOBS
exit $fail
