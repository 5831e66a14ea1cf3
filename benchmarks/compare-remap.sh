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

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/linux}

fail() {
    echo "compare-remap.sh: $*" >&2
    exit 1
}

for tool in hyperfine ffmpeg ffprobe python3; do
    command -v "$tool" >/dev/null ||
        fail "$tool is not installed; install it (scripts/install-deps.sh) and run again"
done
stretch=$build/CommandLine/pellux-stretch
module=$build/PelluxStretch/PelluxStretch.so
[[ -x $stretch ]] ||
    fail "no pellux-stretch in $build/CommandLine; build the pellux-stretch target of that build directory, or give another build directory"
[[ -f $module ]] ||
    fail "no effect module in $build/PelluxStretch; build the PelluxStretch target of that build directory"

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-remap.XXXXXX")
trap 'rm -rf "$work"' EXIT

readonly width=1440 height=1080 out_width=1920 out_height=1080

# The benchmark program's picture: colour ramps with fine concentric ripples.
ripple='(0.5+0.5*sin(0.35*hypot(X-W/2,Y-H/2)))'
ffmpeg -v error -y -f lavfi \
    -i "color=c=black:s=${width}x${height}:d=1,format=rgb24,geq=r='255*X/(W-1)':g='255*(0.7*Y/(H-1)+0.3*$ripple)':b='255*(0.5*(1-X/(W-1))+0.5*$ripple*(1-Y/(H-1)))'" \
    -frames:v 1 "$work/input.png"

"$stretch" map --plugin "$module" --size "${width}x${height}" --format 16:9 >"$work/mapping.csv"

# remap's maps: one 16-bit grey PGM each for x and y, of the output's size,
# holding the source pixel of every output pixel. The vertical stretch is
# linear in the output row within a column (the default "Same" mode), so the
# rows between the top and bottom samples are interpolated.
python3 - "$work/mapping.csv" "$work/xmap.pgm" "$work/ymap.pgm" "$width" "$height" <<'EOF'
import csv
import math
import struct
import sys

mapping_path, xmap_path, ymap_path = sys.argv[1:4]
width, height = int(sys.argv[4]), int(sys.argv[5])

with open(mapping_path, newline="") as f:
    columns = list(csv.DictReader(f))
if [int(c["column"]) for c in columns] != list(range(len(columns))):
    sys.exit("compare-remap.sh: the mapping from pellux-stretch map does not list the columns 0, 1, 2, ... in order")


def pixel(value, size):
    """Nearest whole pixel (halves away from zero), kept inside the picture."""
    return min(max(int(math.floor(value + 0.5)), 0), size - 1)


out_width = len(columns)
header = b"P5\n%d %d\n65535\n" % (out_width, height)
xs = [pixel(float(c["source_x"]), width) for c in columns]
tops = [float(c["source_y_top"]) for c in columns]
bottoms = [float(c["source_y_bottom"]) for c in columns]
row_format = ">%dH" % out_width

with open(xmap_path, "wb") as f:
    f.write(header)
    f.write(struct.pack(row_format, *xs) * height)
with open(ymap_path, "wb") as f:
    f.write(header)
    for row in range(height):
        share = row / (height - 1)
        f.write(struct.pack(row_format, *(pixel(t + (b - t) * share, height)
                                          for t, b in zip(tops, bottoms))))
EOF

pellux=("$stretch" render "$work/input.png" -o "$work/pellux.png" --plugin "$module" --format 16:9 --overwrite)
remap=(ffmpeg -v error -y -i "$work/input.png" -i "$work/xmap.pgm" -i "$work/ymap.pgm"
    -filter_complex "[0:v][1:v][2:v]remap" -frames:v 1 "$work/remap.png")
scale=(ffmpeg -v error -y -i "$work/input.png" -vf "scale=${out_width}:${out_height}:flags=bilinear"
    -frames:v 1 "$work/scale.png")

# One command line as hyperfine reads it without a shell.
as_text() { printf '%q ' "$@"; }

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
