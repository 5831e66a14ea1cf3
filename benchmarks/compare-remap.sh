#!/usr/bin/env bash
# Times, on the same 1440x1080 picture, the effect's render against ffmpeg's
# remap filter with the same mapping, taken from pellux-stretch map and
# rounded to whole pixels (remap samples the nearest pixel of integer maps,
# the effect samples bilinearly). Two mappings: the default one, with the
# vertical stretch, and the same without it ("horizontal").
#
# First the frame work alone, one after the other in this run so that both
# see the same machine:
#   - remap by itself, between two bench filters, on an RGBA frame (four
#     bytes a pixel, as the effect's 8-bit frames), the decoded picture and
#     maps repeated by loop filters so that nothing is decoded in between;
#     on one filter thread and on all (-filter_complex_threads: a complex
#     graph does not heed -filter_threads); the median over 100 frames;
#   - the effect's 8-bit render through our host, pellux_render_bench's
#     render/plain/8bit and render/horizontal/8bit cases (median of five
#     repetitions), when the build directory has the benchmark program.
# Then whole commands, in one hyperfine run:
#   (a) pellux-stretch render of the picture to 16:9 (1920x1080);
#   (b) ffmpeg reading the picture, remapping it and writing it;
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
"$stretch" map --plugin "$module" --size "${width}x${height}" --format 16:9 --vertical none \
    >"$work/horizontal-mapping.csv"

# remap's maps, of the output's size: see remap-maps.py.
python3 "$repo/benchmarks/remap-maps.py" "$work/mapping.csv" "$work/xmap.pgm" "$work/ymap.pgm" "$width" "$height"
python3 "$repo/benchmarks/remap-maps.py" "$work/horizontal-mapping.csv" "$work/horizontal-xmap.pgm" \
    "$work/horizontal-ymap.pgm" "$width" "$height"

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

# remap alone with the maps named PREFIXxmap.pgm and PREFIXymap.pgm: the
# median frame time that the bench filters print, in ms.
remap_alone() {
    local threads=$1 maps=$2 frames=100
    ffmpeg -hide_banner -v info -i "$work/input.png" -i "$work/${maps}xmap.pgm" -i "$work/${maps}ymap.pgm" \
        -filter_complex_threads "$threads" -filter_complex \
        "[0:v]format=rgba,loop=loop=$((frames - 1)):size=1:start=0,bench=start[picture];[1:v]loop=loop=-1:size=1:start=0[xmap];[2:v]loop=loop=-1:size=1:start=0[ymap];[picture][xmap][ymap]remap,bench=stop" \
        -f null - 2>&1 |
        sed -n 's/.*bench.* t:\([0-9.]*\).*/\1/p' | sort -g |
        awk -v frames="$frames" '{ t[NR] = $1 } END {
            if (NR < frames) exit 1
            printf "%.2f", 1000 * (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'
}
all=$(nproc)
for maps in "" horizontal-; do
    for threads in 1 "$all"; do
        remap_alone "$threads" "$maps" >"$work/remap-${maps}${threads}.txt" ||
            fail "ffmpeg's bench filter printed no frame times for remap ${maps:+(${maps%-}) }on $threads threads"
    done
done
remap_time() { cat "$work/remap-$1$2.txt"; }

# The effect's render through our host: the benchmark's median times, in ms.
bench=$build/benchmarks/pellux_render_bench
if [[ -x $bench ]]; then
    "$bench" --benchmark_filter='^render/(plain|horizontal)/8bit/' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv >"$work/render.csv" 2>/dev/null ||
        fail "$bench failed; run it on its own to see why"
    render_time() {
        awk -F, -v name="\"render/$1/8bit/$2/real_time_median\"" \
            '$1 == name { printf "%.2f", $3 * ($5 == "ms" ? 1 : $5 == "us" ? 0.001 : 1000) }' "$work/render.csv"
    }
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
    echo "Frame work alone, 1440x1080 to 1920x1080, 8-bit, median ms:"
    echo "| mapping | | 1 thread | $all threads |"
    echo "|---|---|---|---|"
    for mapping in plain horizontal; do
        maps=$([[ $mapping == horizontal ]] && echo horizontal- || true)
        remap_one=$(remap_time "$maps" 1) remap_all=$(remap_time "$maps" "$all")
        render_one=$(render_time "$mapping" threads:1) render_all=$(render_time "$mapping" all_threads)
        echo "| $mapping | ffmpeg remap (nearest) | $remap_one | $remap_all |"
        echo "| $mapping | Pellux Stretch render (bilinear) | $render_one | $render_all |"
        echo "| $mapping | render / remap | $(ratio "$render_one" "$remap_one") | $(ratio "$render_all" "$remap_all") |"
    done
else
    echo "Frame work alone, median ms: ffmpeg remap $(remap_time "" 1) on 1 thread, $(remap_time "" "$all") on $all threads;"
    echo "without the vertical stretch $(remap_time horizontal- 1) and $(remap_time horizontal- "$all")"
    echo "(no $bench: build the pellux_render_bench target of $build to time the render beside it)"
fi
echo

hyperfine --shell=none --warmup 2 --min-runs 10 --export-markdown "$work/table.md" \
    --command-name "pellux-stretch render (a)" "$(as_text "${pellux[@]}")" \
    --command-name "ffmpeg remap (b)" "$(as_text "${remap[@]}")" \
    --command-name "ffmpeg scale (c)" "$(as_text "${scale[@]}")"
echo
cat "$work/table.md"
