#!/usr/bin/env bash
# A clip rendered on a one-node Slurm cluster in four spans, one array task
# each, the first attempt of one of them killed halfway, and joined by the
# dependent join job, against the same clip rendered in one run: decoded
# pictures, frame count and timestamps equal, audio equal packet for packet,
# the source's metadata kept. Then join refuses incomplete or doubled sets,
# a failing piece makes submit.sh --wait fail naming its task, a picture
# sequence is rendered in spans into a sequence and into a joined video,
# and file mode renders files whose names hold spaces, quotes, glob
# characters, a newline or a leading dash, each into its own name, naming
# the one that failed.
#
#   slurm_test.sh PELLUX_STRETCH REPOSITORY
# PELLUX_CLUSTER_TEST_SIZE (default 640x360) and PELLUX_CLUSTER_TEST_SECONDS
# (default 10) set the clip. Exits 77 (skipped) when Slurm cannot start.
set -euo pipefail

tool=$(realpath "$1")
repository=$(realpath "$2")
size=${PELLUX_CLUSTER_TEST_SIZE:-640x360}
seconds=${PELLUX_CLUSTER_TEST_SECONDS:-10}

dir=$(mktemp -d /tmp/pellux-cluster-XXXXXX)
chmod 755 "$dir"  # for munged's socket below it
# shellcheck source=tests/cli/cluster/local-slurm.sh
source "$repository/tests/cli/cluster/local-slurm.sh"
cleanup() {
  slurm_stop
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

if ! slurm_start "$dir/slurm" 2> "$dir/slurm-start.err"; then
  echo "SKIPPED: a local Slurm cluster cannot start here: $(cat "$dir/slurm-start.err")"
  exit 77
fi

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The clip: keyframes every two seconds, two audio tracks at different rates,
# a title and a creation time.
clip="$dir/clip.mp4"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=$seconds" \
  -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 \
  -c:a aac -metadata title="Cluster clip" -metadata creation_time=2024-05-06T07:08:09Z "$clip"
render=(--codec ffv1 --format 21:9)

"$tool" render "$clip" -o "$dir/one-run.mkv" "${render[@]}"

# The first attempt at the second span is killed once its piece is being
# written; the task's retry renders it again.
spans=$("$tool" plan "$clip" --pieces 4)
second=$(sed -n 2p <<< "$spans")
flaky="$dir/flaky-stretch"
cat > "$flaky" <<FLAKY
#!/usr/bin/env bash
if [[ " \$* " == *" --frames $second "* ]] && mkdir "$dir/killed-once" 2> /dev/null; then
  "$tool" "\$@" &
  render=\$!
  for _ in \$(seq 600); do
    [ -n "\$(find "$dir/out.mkv.pieces" -maxdepth 1 -type f -name '.*' -size +1k)" ] && break
    sleep 0.05
  done
  kill -KILL "\$render"
  wait "\$render" || true
  exit 137
fi
exec "$tool" "\$@"
FLAKY
chmod +x "$flaky"

check "the cluster renders and joins" \
  bash "$repository/scripts/cluster/submit.sh" "$clip" -o "$dir/out.mkv" --pieces 4 \
  --keep-pieces --wait --tool "$flaky" -- "${render[@]}"
pieces="$dir/out.mkv.pieces"
logs="$pieces/logs"

frames() { ffmpeg -v error -nostdin -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
packets() { ffmpeg -v error -nostdin -i "$1" -map "0:a:$2" -c copy -f framemd5 - | grep -v '^#'; }
format_tags() { ffprobe -v error -show_entries format_tags -of default=nw=1 "$1"; }
same() { [ "$(cat "$1")" = "$(cat "$2")" ] && [ -s "$1" ]; }

frame_count() {
  ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1" 2> /dev/null
}
frames "$dir/one-run.mkv" > "$dir/one-run.frames"
frames "$dir/out.mkv" > "$dir/joined.frames" || true
check "four spans, four array tasks" [ "$(find "$logs" -name 'piece-*' | wc -l)" -eq 4 ]
check "the killed attempt was tried again" grep -q "trying again" "$logs/piece-1.log"
check "no partial piece is left" [ "$(find "$pieces" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')" = \
  "logs piece-0000.mkv piece-0001.mkv piece-0002.mkv piece-0003.mkv render-options settings spans " ]
check "the one-run render has every frame of the clip" \
  [ "$(wc -l < "$dir/one-run.frames")" -eq "$(frame_count "$clip")" ]
check "decoded pictures, frame count and timestamps equal the one-run render's" \
  same "$dir/one-run.frames" "$dir/joined.frames"
for track in 0 1; do
  packets "$dir/one-run.mkv" "$track" > "$dir/one-run.audio$track"
  packets "$dir/out.mkv" "$track" > "$dir/joined.audio$track" || true
  check "audio track $track equals the one-run render's packet for packet" \
    same "$dir/one-run.audio$track" "$dir/joined.audio$track"
done
format_tags "$dir/one-run.mkv" > "$dir/one-run.tags"
format_tags "$dir/out.mkv" > "$dir/joined.tags" || true
check "the source's metadata is kept, the pieces' own is not" same "$dir/one-run.tags" "$dir/joined.tags"
check "the title came through" grep -q "Cluster clip" "$dir/joined.tags"

# join refuses a set with a piece missing or doubled, and writes nothing.
refuses() {  # refuses MESSAGE PIECE...
  local message=$1
  shift
  local status=0
  "$tool" join "$@" -o "$dir/refused.mkv" 2> "$dir/refused.err" || status=$?
  [ "$status" -eq 1 ] && grep -q -- "$message" "$dir/refused.err" && [ ! -e "$dir/refused.mkv" ] &&
    [ -z "$(find "$dir" -maxdepth 1 -name '.refused*')" ]
}
ps=("$pieces"/piece-*.mkv)
missing=$(sed -n 3p <<< "$spans")
check "join refuses a missing piece, naming its frames" \
  refuses "frames $missing are missing" "${ps[0]}" "${ps[1]}" "${ps[3]}"
check "join refuses a doubled piece" refuses "both hold frames $second" "${ps[@]}" "${ps[1]}"

# Batch mode: one array task per file of a folder, each rendered whole.
mkdir "$dir/batch"
ffmpeg -v error -nostdin -i "$clip" -map 0 -c copy "$dir/batch/a.mkv"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=320x180:rate=25:duration=1" "$dir/batch/b.mkv"
check "batch mode renders every file of the folder" \
  bash "$repository/scripts/cluster/submit.sh" --batch "$dir/batch" -o "$dir/batch-out" --wait \
  --tool "$tool" -- "${render[@]}"
for name in a.mkv b.mkv; do
  check "batch result $name has every frame of its file" \
    [ "$(frame_count "$dir/batch-out/$name")" = "$(frame_count "$dir/batch/$name")" ]
done

# A picture sequence into a sequence: each task writes the frames of its
# span, numbered as the input's, with nothing to join.
mkdir "$dir/frames" "$dir/frames-one" "$dir/frames-out"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=64x36:rate=25:duration=0.48" \
  -start_number 1001 "$dir/frames/f.%04d.png"
"$tool" render "$dir/frames/f.%04d.png" -o "$dir/frames-one/f.####.png" --format 21:9 > /dev/null
check "a sequence renders on the cluster into a sequence" \
  bash "$repository/scripts/cluster/submit.sh" "$dir/frames/f.%04d.png" -o "$dir/frames-out/f.####.png" \
  --pieces 3 --wait --tool "$tool" -- --format 21:9
check "the sequence's spans were three tasks" \
  [ "$(find "$dir/frames-out/f.####.png.pieces/logs" -name 'piece-*' | wc -l)" -eq 3 ]
check "every frame is there under its number, as one run renders it" \
  diff -r "$dir/frames-one" "$dir/frames-out" -x '*.pieces'

# A picture sequence into a video: its spans' pieces, joined, are the video
# of one run, frame for frame and time for time.
"$tool" render "$dir/frames/f.%04d.png" -o "$dir/frames-one.mkv" --format 21:9 --codec ffv1 > /dev/null
check "a sequence renders on the cluster into a video" \
  bash "$repository/scripts/cluster/submit.sh" "$dir/frames/f.%04d.png" -o "$dir/frames-joined.mkv" \
  --pieces 3 --wait --tool "$tool" -- --format 21:9 --codec ffv1
frames_of() { ffmpeg -v error -nostdin -i "$1" -f framemd5 - | grep -v '^#'; }
check "the joined video holds the frames of one run at their times" \
  [ "$(frames_of "$dir/frames-joined.mkv")" = "$(frames_of "$dir/frames-one.mkv")" ]

# A piece that fails every attempt: the join never runs, and --wait says so.
failing="$dir/failing-stretch"
cat > "$failing" <<FAILING
#!/usr/bin/env bash
if [[ " \$* " == *" --frames $second "* ]]; then echo "failing on purpose" >&2; exit 1; fi
exec "$tool" "\$@"
FAILING
chmod +x "$failing"
status=0
bash "$repository/scripts/cluster/submit.sh" "$clip" -o "$dir/failed.mkv" --pieces 4 --retries 0 \
  --wait --tool "$failing" -- "${render[@]}" > /dev/null 2> "$dir/failed.err" || status=$?
check "--wait on a job whose piece failed exits 1" [ "$status" -eq 1 ]
check "--wait names the failed piece task" \
  grep -qF "$dir/failed.mkv was not made: the piece tasks 1 failed" "$dir/failed.err"
check "a failed job leaves no output" [ ! -e "$dir/failed.mkv" ]

# File mode on names that a shell splits or a pattern matches; A.mkv is what
# [A-Z].mkv would match as a pattern. broken.mkv holds no video.
mkdir "$dir/names"
names=("with space.mkv" "it's \"quoted\".mkv" "[A-Z].mkv" "A.mkv" $'new\nline.mkv' "-dash.mkv" "*.mkv")
for name in "${names[@]}"; do cp -- "$dir/batch/b.mkv" "$dir/names/$name"; done
echo "not a video" > "$dir/names/broken.mkv"
status=0
bash "$repository/scripts/cluster/submit.sh" --batch "$dir/names" -o "$dir/names-out" --wait \
  --retries 0 --tool "$tool" -- "${render[@]}" > /dev/null 2> "$dir/names.err" || status=$?
check "file mode with a file that fails exits 1" [ "$status" -eq 1 ]
check "file mode names the file that failed" \
  grep -qF "submit.sh: these files were not rendered: $dir/names/broken.mkv (log file-" "$dir/names.err"
check "file mode names no other file" [ "$(grep -o '(log file-' "$dir/names.err" | wc -l)" -eq 1 ]
for name in "${names[@]}"; do
  check "file mode renders $(printf '%q' "$name") into its own name" \
    [ "$(frame_count "$dir/names-out/$name")" = "$(frame_count "$dir/batch/b.mkv")" ]
done
expected=$(printf '%s\0' "${names[@]}" .pellux-batch | sort -z | tr '\0' '/')
made=$(find "$dir/names-out" -mindepth 1 -maxdepth 1 -printf '%f\0' | sort -z | tr '\0' '/')
check "file mode leaves no other file in the output folder" [ "$made" = "$expected" ]

if [ "$failures" -gt 0 ]; then
  echo "logs:"
  tail -n 20 "$logs"/* 2> /dev/null || true
  exit 1
fi
echo "every cluster check passed"
