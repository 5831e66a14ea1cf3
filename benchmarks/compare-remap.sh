#!/usr/bin/env bash
# Times, in one hyperfine run on the same 1440x1080 picture:
#   (a) pellux-stretch render of the picture to 16:9 (1920x1080);
#   (b) ffmpeg's remap filter with the same mapping, taken from
#       pellux-stretch map and rounded to whole pixels (remap samples the
#       nearest pixel of integer maps, the effect samples bilinearly);
#   (c) a plain ffmpeg scale of 1440x1080 to 1920x1080, the cost of any
#       resampling at all.
# Each reads the PNG and writes a PNG. Before timing, every command runs once
# and its output is checked to be 1920x1080, so a broken build cannot report
# a time.
#
# Usage: benchmarks/compare-remap.sh [BUILD_DIR]   (default: build/linux)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

readonly width=1440 height=1080 out_width=1920 out_height=1080

# The benchmark program's picture: colour ramps with fine concentric ripples.
ripple='(0.5+0.5*sin(0.35*hypot(X-W/2,Y-H/2)))'
ffmpeg -v error -y -f lavfi \
    -i "color=c=black:s=${width}x${height}:d=1,format=rgb24,geq=r='255*X/(W-1)':g='255*(0.7*Y/(H-1)+0.3*$ripple)':b='255*(0.5*(1-X/(W-1))+0.5*$ripple*(1-Y/(H-1)))'" \
    -frames:v 1 "$work/input.png"

"$stretch" map --plugin "$module" --size "${width}x${height}" --format 16:9 >"$work/mapping.csv"

# remap's maps, of the output's size: see remap-maps.py.
python3 "$repo/benchmarks/remap-maps.py" "$work/mapping.csv" "$work/xmap.pgm" "$work/ymap.pgm" "$width" "$height"

pellux=("$stretch" render "$work/input.png" -o "$work/pellux.png" --plugin "$module" --format 16:9 --overwrite)
remap=(ffmpeg -v error -y -i "$work/input.png" -i "$work/xmap.pgm" -i "$work/ymap.pgm"
    -filter_complex "[0:v][1:v][2:v]remap" -frames:v 1 "$work/remap.png")
scale=(ffmpeg -v error -y -i "$work/input.png" -vf "scale=${out_width}:${out_height}:flags=bilinear"
    -frames:v 1 "$work/scale.png")

for name in pellux remap scale; do
    declare -n command=$name
    "${command[@]}" >/dev/null || fail "the $name command failed: $(as_text "${command[@]}")"
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$work/$name.png")
    [[ $size == "${out_width}x${out_height}" ]] ||
        fail "the $name command wrote a ${size:-unreadable} picture instead of ${out_width}x${out_height}"
    unset -n command
done

# How close the nearest-pixel remap comes to the effect's own bilinear render:
# a check that both used the same mapping.
psnr=$(ffmpeg -v info -i "$work/pellux.png" -i "$work/remap.png" -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR .* average:\([^ ]*\).*/\1/p')
echo "Remap against pellux-stretch render: PSNR ${psnr:-unknown} dB (nproc $(nproc))"
echo

hyperfine --shell=none --warmup 2 --min-runs 10 --export-markdown "$work/table.md" \
    --command-name "pellux-stretch render (a)" "$(as_text "${pellux[@]}")" \
    --command-name "ffmpeg remap (b)" "$(as_text "${remap[@]}")" \
    --command-name "ffmpeg scale (c)" "$(as_text "${scale[@]}")"
echo
cat "$work/table.md"
