#!/usr/bin/env bash
# Times the whole video command against ffmpeg doing the same work: 100
# frames of 1440x1080 FFV1 (testsrc2, 4:2:0) stretched to 16:9 (1920x1080)
# and written as FFV1 version 3 in 4:2:0, in one hyperfine run:
#   (a) pellux-stretch render of the clip;
#   (b) ffmpeg's remap filter with the same mapping, taken from
#       pellux-stretch map and rounded to whole pixels (remap-maps.py), and
#       the same encoder and options.
# Before timing, each command runs under /usr/bin/time -v, which gives its
# page faults (for the whole clip, and for its first ten frames, so that the
# cost of one more frame shows), and its output is checked to be 100 frames of
# 1920x1080 FFV1 in yuv420p, so a broken build cannot report a time.
# Then, at 4K: 50 frames of 2880x2160 FFV1 (testsrc2, 4:2:0) stretched to
# 16:9 (3840x2160) and written as FFV1, against ffmpeg's scale command to the
# same size with the same encoder and slices; hyperfine's wall time and CPU
# time (user and system) of each, and their ratios.
#
# Usage: benchmarks/compare-video.sh [BUILD_DIR]   (default: build/linux; a
# Release build gives the figures worth quoting)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time is not installed; install the package time and run again"

readonly width=1440 height=1080 out_width=1920 out_height=1080 frames=100

ffmpeg -v error -y -f lavfi -i "testsrc2=s=${width}x${height}:r=25" -frames:v "$frames" \
    -c:v ffv1 -pix_fmt yuv420p "$work/input.mkv"

"$stretch" map --plugin "$module" --size "${width}x${height}" --format 16:9 >"$work/mapping.csv"
python3 "$repo/benchmarks/remap-maps.py" "$work/mapping.csv" "$work/xmap.pgm" "$work/ymap.pgm" "$width" "$height"

pellux=("$stretch" render "$work/input.mkv" -o "$work/pellux.mkv" --plugin "$module" --format 16:9 --overwrite)
# remap works on full-chroma frames; the result goes back to the input's 4:2:0.
remap=(ffmpeg -v error -y -i "$work/input.mkv" -i "$work/xmap.pgm" -i "$work/ymap.pgm"
    -filter_complex "[0:v][1:v][2:v]remap,format=yuv420p" -c:v ffv1 -level 3 "$work/remap.mkv")

# Page faults of a run, from /usr/bin/time -v.
faults_of() {
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null || fail "this command failed: $(as_text "$@")"
    sed -n 's/.*Minor (reclaiming a frame) page faults: //p' "$work/time.txt"
}

for name in pellux remap; do
    declare -n command=$name
    all=$(faults_of "${command[@]}")
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    shape=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 "$work/$name.mkv")
    [[ $shape == "ffv1,${out_width},${out_height},yuv420p,${frames}" ]] ||
        fail "the $name command wrote '${shape:-nothing readable}' instead of ffv1,${out_width},${out_height},yuv420p,${frames}"
    # The first ten frames carry the start-up; the other 90 tell the cost of a frame.
    if [[ $name == pellux ]]; then
        first=$(faults_of "${command[@]}" --frames 0-9)
    else
        first=$(faults_of "${command[@]:0:${#command[@]}-1}" -frames:v 10 "${command[-1]}")
    fi
    echo "$name: $all page faults in all, $(((all - first) / (frames - 10))) a frame after the first ten, peak memory $((peak / 1024)) MiB"
    unset -n command
done
echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

hyperfine --shell=none --warmup 1 --min-runs 5 --export-markdown "$work/table.md" \
    --command-name "pellux-stretch render (a)" "$(as_text "${pellux[@]}")" \
    --command-name "ffmpeg remap (b)" "$(as_text "${remap[@]}")"
echo
cat "$work/table.md"

# 4K: wall and CPU time. Our encoder cuts a 3840x2160 frame into 16 slices
# (ffv1Slices); ffmpeg is given the same.
readonly k_width=2880 k_height=2160 k_out_width=3840 k_out_height=2160 k_frames=50
ffmpeg -v error -y -f lavfi -i "testsrc2=s=${k_width}x${k_height}:r=25" -frames:v "$k_frames" \
    -c:v ffv1 -pix_fmt yuv420p "$work/input4k.mkv"
pellux4k=("$stretch" render "$work/input4k.mkv" -o "$work/pellux4k.mkv" --plugin "$module" --format 16:9 --overwrite)
scale4k=(ffmpeg -v error -y -i "$work/input4k.mkv" -vf "scale=${k_out_width}:${k_out_height}"
    -c:v ffv1 -level 3 -slices 16 "$work/scale4k.mkv")
for name in pellux4k scale4k; do
    declare -n command=$name
    "${command[@]}" >/dev/null || fail "this command failed: $(as_text "${command[@]}")"
    shape=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 "$work/$name.mkv")
    [[ $shape == "ffv1,${k_out_width},${k_out_height},yuv420p,${k_frames}" ]] ||
        fail "the $name command wrote '${shape:-nothing readable}' instead of ffv1,${k_out_width},${k_out_height},yuv420p,${k_frames}"
    unset -n command
done
echo
echo "4K: ${k_frames} frames of ${k_width}x${k_height} to ${k_out_width}x${k_out_height}, FFV1 to FFV1; nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --shell=none --warmup 1 --min-runs 5 --export-json "$work/4k.json" \
    --command-name "pellux-stretch render" "$(as_text "${pellux4k[@]}")" \
    --command-name "ffmpeg scale" "$(as_text "${scale4k[@]}")" >/dev/null
python3 - "$work/4k.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
print("| command | wall (s) | user (s) | system (s) | CPU (s) |")
print("|---|---|---|---|---|")
for r in runs:
    print(f"| {r['command']} | {r['mean']:.2f} ± {r['stddev']:.2f} | {r['user']:.2f} | {r['system']:.2f} | {r['user'] + r['system']:.2f} |")
ours, theirs = runs
print(f"\nours / ffmpeg scale: wall {ours['mean'] / theirs['mean']:.2f}, "
      f"CPU {(ours['user'] + ours['system']) / (theirs['user'] + theirs['system']):.2f}")
PY
