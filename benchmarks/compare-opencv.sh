#!/usr/bin/env bash
# The plain render (1440x1080 to 16:9, 8 and 16 bits, one thread and all)
# against OpenCV's cv::remap, INTER_LINEAR with a constant border, on the
# effect's own sample positions: pellux_remap_bench's cases in one run,
# their medians over the repetitions as a table with the ratios, the
# machine's load before and after, and how far OpenCV's frames are from ours.
#
# Usage: benchmarks/compare-opencv.sh [BUILD_DIR] [REPETITIONS]
#        (defaults: build/linux-release, 10)
# The build directory needs the pellux_remap_bench target, which CMake makes
# only when it finds OpenCV (scripts/install-deps.sh bench installs it).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/linux-release}
repetitions=${2:-10}
script=$(basename "$0")
fail() {
    echo "$script: $*" >&2
    exit 1
}

bench=$build/benchmarks/pellux_remap_bench
[[ -x $bench ]] ||
    fail "no $bench; install OpenCV (scripts/install-deps.sh bench), configure $build again and build its pellux_remap_bench target"

work=$(mktemp -d "${TMPDIR:-/tmp}/${script%.sh}.XXXXXX")
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
before=$(load)
"$bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$work/times.csv" 2>"$work/differences.txt" ||
    fail "$bench failed: $(cat "$work/differences.txt")"
after=$(load)

# median CASE DEPTH THREADS: the median wall time in ms.
median() {
    awk -F, -v name="\"$1/plain/$2bit/$3/real_time_median\"" '$1 == name {
        printf "%.3g", $3 * ($5 == "ms" ? 1 : $5 == "us" ? 0.001 : $5 == "ns" ? 1e-6 : 1000); found = 1 }
        END { exit !found }' "$work/times.csv" || fail "the run reported no median for $1/plain/$2bit/$3"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Median ms a frame over $repetitions repetitions, 1440x1080 to 1920x1080 (16:9), plain; $(nproc) processors,"
echo "load average $before before and $after after the run:"
echo
echo "| depth | threads | ours | cv::remap, float maps | ours / OpenCV | cv::remap, fixed-point maps | ours / OpenCV |"
echo "|---|---|---|---|---|---|---|"
for depth in 8 16; do
    for threads in threads:1 all_threads; do
        ours=$(median render "$depth" "$threads")
        float=$(median opencv_remap "$depth" "$threads")
        fixed=$(median opencv_remap_fixed_maps "$depth" "$threads")
        shown=$([[ $threads == threads:1 ]] && echo 1 || echo "all ($(nproc))")
        echo "| $depth-bit | $shown | $ours | $float | $(ratio "$ours" "$float") | $fixed | $(ratio "$ours" "$fixed") |"
    done
done
echo
grep 'cv::remap against the render' "$work/differences.txt" || true
