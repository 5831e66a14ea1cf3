#!/usr/bin/env bash
# Times the picture command against ffmpeg scaling the same picture, for PNG
# and for JPEG, in one hyperfine run: 1440x1080 (the ripple picture of
# compare-remap.sh) to 1920x1080.
#   (a) pellux-stretch render to 16:9, PNG at its default (zlib level 6, rows
#       unfiltered, as ffmpeg writes PNG);
#   (b) the same with --quality 60 (rows filtered, zlib level 6): the
#       smaller file, as the tool wrote PNG before its default was ffmpeg's;
#   (c) the same as (a) with fsync made to do nothing (a preloaded stub), so
#       that (a) - (c) is what publishing the file durably costs: fsync of
#       the file and of its folder;
#   (d) ffmpeg -i in.png -vf scale=1920:1080 out.png;
#   (e) pellux-stretch render of a JPEG of the picture (4:2:0, written by
#       ffmpeg at -q:v 2) to a JPEG, at its default (the input's quality and
#       chroma);
#   (f) ffmpeg -i in.jpg -vf scale=1920:1080 out.jpg, at ffmpeg's default.
# Before timing, every command runs once and its output is checked to be
# 1920x1080, so a broken build cannot report a time; the outputs' sizes are
# printed beside the table, since the two programs' JPEG defaults differ.
#
# Usage: benchmarks/compare-picture.sh [BUILD_DIR]   (default: build/linux; a
# Release build gives the figures worth quoting)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v cc >/dev/null || fail "cc is not installed; install build-essential and run again"

readonly width=1440 height=1080 out_width=1920 out_height=1080

ripple='(0.5+0.5*sin(0.35*hypot(X-W/2,Y-H/2)))'
ffmpeg -v error -y -f lavfi \
    -i "color=c=black:s=${width}x${height}:d=1,format=rgb24,geq=r='255*X/(W-1)':g='255*(0.7*Y/(H-1)+0.3*$ripple)':b='255*(0.5*(1-X/(W-1))+0.5*$ripple*(1-Y/(H-1)))'" \
    -frames:v 1 "$work/input.png"
ffmpeg -v error -y -i "$work/input.png" -pix_fmt yuvj420p -q:v 2 "$work/input.jpg"

# fsync and fdatasync that return at once, preloaded into (c).
printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' |
    cc -shared -fPIC -O2 -x c - -o "$work/no-sync.so"

options=(--plugin "$module" --format 16:9 --overwrite)
pellux_png=("$stretch" render "$work/input.png" -o "$work/pellux.png" "${options[@]}")
pellux_png_small=("$stretch" render "$work/input.png" -o "$work/pellux-small.png" "${options[@]}" --quality 60)
pellux_png_no_sync=(env "LD_PRELOAD=$work/no-sync.so"
    "$stretch" render "$work/input.png" -o "$work/pellux-no-sync.png" "${options[@]}")
scale_png=(ffmpeg -v error -y -i "$work/input.png" -vf "scale=${out_width}:${out_height}" "$work/scale.png")
pellux_jpeg=("$stretch" render "$work/input.jpg" -o "$work/pellux.jpg" "${options[@]}")
scale_jpeg=(ffmpeg -v error -y -i "$work/input.jpg" -vf "scale=${out_width}:${out_height}" "$work/scale.jpg")

names=(pellux_png pellux_png_small pellux_png_no_sync scale_png pellux_jpeg scale_jpeg)
outputs=(pellux.png pellux-small.png pellux-no-sync.png scale.png pellux.jpg scale.jpg)
for i in "${!names[@]}"; do
    declare -n command=${names[i]}
    "${command[@]}" >/dev/null 2>&1 || fail "the ${names[i]} command failed: $(as_text "${command[@]}")"
    output=$work/${outputs[i]}
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$output")
    [[ $size == "${out_width}x${out_height}" ]] ||
        fail "the ${names[i]} command wrote a ${size:-unreadable} picture instead of ${out_width}x${out_height}"
    echo "${outputs[i]}: $(stat -c %s "$output") bytes"
    unset -n command
done
echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo

hyperfine --shell=none --warmup 2 --min-runs 15 --export-markdown "$work/table.md" \
    --command-name "pellux-stretch render, PNG (a)" "$(as_text "${pellux_png[@]}")" \
    --command-name "pellux-stretch render, PNG --quality 60 (b)" "$(as_text "${pellux_png_small[@]}")" \
    --command-name "pellux-stretch render, PNG, fsync stubbed (c)" "$(as_text "${pellux_png_no_sync[@]}")" \
    --command-name "ffmpeg scale, PNG (d)" "$(as_text "${scale_png[@]}")" \
    --command-name "pellux-stretch render, JPEG (e)" "$(as_text "${pellux_jpeg[@]}")" \
    --command-name "ffmpeg scale, JPEG (f)" "$(as_text "${scale_jpeg[@]}")"
echo
cat "$work/table.md"
