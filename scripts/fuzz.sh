#!/usr/bin/env bash
# Runs the fuzzers of the registration-record and preset readers for longer
# than CI does: SECONDS each (default 300), from the committed seeds, keeping
# the inputs they find in build/asan/fuzz-corpus/ and any crashing input as
# build/asan/fuzz-<target>-crash-*. Exits non-zero on a finding. JOBS sets
# how many compilers the build runs at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

seconds=${1:-300}
cmake --preset asan >/dev/null
cmake --build --preset asan -j "${jobs}" --target fuzz_registration fuzz_presets

for target in registration presets; do
  corpus=build/asan/fuzz-corpus/${target}
  mkdir -p "${corpus}"
  options=(-max_total_time="${seconds}" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="build/asan/fuzz-${target}-")
  [ -f "tests/fuzz/${target}.dict" ] && options+=(-dict="tests/fuzz/${target}.dict")
  echo "=== fuzz_${target}: ${seconds} s"
  "build/asan/tests/fuzz/fuzz_${target}" "${options[@]}" "${corpus}" "tests/fuzz/corpus/${target}"
done
