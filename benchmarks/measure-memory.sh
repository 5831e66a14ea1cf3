#!/usr/bin/env bash
# Measures what a video render holds: for each codec and frame size, the
# peak resident set (from /usr/bin/time -v) and the peak data size (VmData of
# /proc/PID/status, sampled every 20 ms; what the process's data limit
# counts), beside the tool's own estimate (the figure its refusal at
# --max-memory 1M names). The source is FRAMES frames (default 90: enough
# for x264's and x265's look-ahead to fill) of testsrc2 in 4:2:0, H.264,
# rendered at the defaults (16:9) and at --format 21:9, with no cap that
# bites (--max-memory 64G). None of it is a test.
#
# Usage: benchmarks/measure-memory.sh [BUILD_DIR] [SIZES...]   (default sizes
# 1920x1080 3840x2160; CODECS="h264 ..." chooses codecs, FRAMES the length)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time is not installed; install the package time and run again"
shift || true
sizes=("${@:-1920x1080}")
[[ $# -gt 0 ]] || sizes=(1920x1080 3840x2160)
codecs=(${CODECS:-h264 h265 prores ffv1 dnxhr})
frames=${FRAMES:-90}

mib() { echo $(($1 / 1024)); }

# The estimate the tool names when it refuses a job: at 1M it names the
# input's share ("at least"); at that cap, the whole job's ("about").
estimate_of() {
    local cap=1M said
    for _ in 1 2; do
        said=$("$stretch" render "$@" --max-memory "$cap" -o "$work/refused.mkv" --overwrite 2>&1 >/dev/null |
            sed -n 's/.*needs \(about\|at least\) \([0-9.]*\) \([KMG]\)iB of memory.*/\1 \2\3/p')
        [[ $said == about* ]] && { echo "${said#about }"; return; }
        said=${said#at least }
        # Rounded up past the figure said.
        cap=$((${said%%[.KMG]*} + 1))${said: -1}
    done
    echo "?"
}

printf '%-10s %-7s %-6s %12s %12s %12s\n' size format codec "RSS MiB" "data MiB" estimate
for size in "${sizes[@]}"; do
    ffmpeg -v error -y -f lavfi -i "testsrc2=s=${size}:r=25" -frames:v "$frames" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/source.mp4"
    for format in 16:9 21:9; do
        for codec in "${codecs[@]}"; do
            run=(render "$work/source.mp4" --plugin "$module" --format "$format" --codec "$codec")
            # Matroska holds every codec but DNxHR.
            out=$work/out.mkv
            [[ $codec == dnxhr ]] && out=$work/out.mov
            /usr/bin/time -v -o "$work/time.txt" "$stretch" "${run[@]}" --max-memory 64G \
                -o "$out" --overwrite >/dev/null &
            timer=$!
            sleep 0.05
            child=$(pgrep -P "$timer" || true)
            data=0
            while kill -0 "$timer" 2>/dev/null; do
                now=$(sed -n 's/^VmData:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$child/status" 2>/dev/null || true)
                [[ -n $now && $now -gt $data ]] && data=$now
                sleep 0.02
            done
            wait "$timer" || fail "this render failed: $(as_text "$stretch" "${run[@]}")"
            rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
            printf '%-10s %-7s %-6s %12s %12s %12s\n' "$size" "$format" "$codec" "$(mib "$rss")" \
                "$(mib "$data")" "$(estimate_of "${run[@]}")"
        done
    done
done
echo "nproc $(nproc)"
