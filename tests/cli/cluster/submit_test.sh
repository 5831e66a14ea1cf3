#!/usr/bin/env bash
# submit.sh's command line, without a cluster: an option without its value
# is refused with a message naming it, and --sbatch passes its option to
# every sbatch call whether written --sbatch OPTION or --sbatch=OPTION; an
# output the nodes could not write is refused before anything is submitted;
# a name that starts with a dash is a name; a sequence output is rendered
# in pieces without a join, a sequence into a video with one; and --wait fails, naming the tasks, when the
# jobs ended without the output.
# sbatch and pellux-stretch are stand-ins that record what they are given.
#
#   submit_test.sh REPOSITORY
set -euo pipefail

submit="$(realpath "$1")/scripts/cluster/submit.sh"
dir=$(mktemp -d /tmp/pellux-submit-XXXXXX)
trap 'rm -rf "$dir"' EXIT

mkdir "$dir/bin" "$dir/batch"
cat > "$dir/bin/sbatch" <<SBATCH
#!/usr/bin/env bash
echo "\$*" >> "$dir/sbatch-calls"
echo 4242
SBATCH
cat > "$dir/tool" <<'TOOL'
#!/usr/bin/env bash
[ "$1" = plan ] && printf '0-9\n10-19\n'
TOOL
chmod +x "$dir/bin/sbatch" "$dir/tool"
: > "$dir/clip.mov"
: > "$dir/batch/a.mov"
export PATH="$dir/bin:$PATH"

failures=0
run=0
# submits ARGUMENT...: runs submit.sh in a fresh place and keeps its status,
# its messages in $dir/err and the sbatch calls in $dir/sbatch-calls.
submits() {
  run=$((run + 1))
  rm -f "$dir/sbatch-calls"
  status=0
  (cd "$dir" && bash "$submit" "$@" --tool "$dir/tool" --work "$dir/work-$run") \
    > "$dir/out" 2> "$dir/err" || status=$?
}
expect() {  # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what (status $status)"
    sed 's/^/  /' "$dir/err"
    failures=$((failures + 1))
  fi
}
refused_with() { [ "$status" -eq 2 ] && [ "$(cat "$dir/err")" = "submit.sh: $1" ]; }
settings_hold() { [ "$status" -eq 0 ] && grep -qx -- "$1" "$dir/work-$run/settings"; }

# Each option that takes a value, given last, so that its value is missing.
for option in -o --output --batch --work --pieces --piece-frames --retries --sbatch --tool; do
  run=$((run + 1))
  status=0
  (cd "$dir" && bash "$submit" clip.mov -o out.mov --pieces 2 "$option") 2> "$dir/err" || status=$?
  expect "$option without a value is refused by name" \
    refused_with "$option needs a value; the options are listed at the top of $submit"
done

# A value forgotten before the next option.
submits clip.mov -o --pieces 2
expect "-o followed by another option is refused" \
  refused_with "-o needs a value, not the option --pieces (write --output=--pieces for a name that starts with a dash)"
submits clip.mov -o out.mov --pieces 2 --frobnicate
expect "an unknown option is refused" grep -q "unknown option --frobnicate" "$dir/err"

# Both spellings of --sbatch, repeated, reach the array and the join.
for spelling in separate joined; do
  if [ "$spelling" = separate ]; then
    submits clip.mov -o "out-$spelling.mov" --pieces 2 --sbatch --partition=video --sbatch --qos=low
  else
    submits clip.mov -o "out-$spelling.mov" --pieces 2 --sbatch=--partition=video --sbatch=--qos=low
  fi
  expect "--sbatch as $spelling words: submitted" test "$status" -eq 0
  expect "--sbatch as $spelling words: two sbatch calls, each with both options" \
    test "$(grep -c -- '--partition=video --qos=low' "$dir/sbatch-calls" 2> /dev/null)" -eq 2
done

# The other options take --option=VALUE as well.
submits clip.mov --output=out-joined-words.mov --pieces=2 --retries=5
expect "--output=, --pieces= and --retries= are read" settings_hold "retries=5"
submits --batch=batch -o batch-out --sbatch --partition=video
expect "--batch= is read, and --sbatch reaches the file array" \
  grep -q -- '--partition=video .*--array=0-0' "$dir/sbatch-calls"

# Outputs that every node would fail on, refused at once with no job submitted.
: > "$dir/taken.mov"
mkdir "$dir/folder.mov"
while IFS='|' read -r what message arguments; do
  read -r -a words <<< "$arguments"
  submits "${words[@]}"
  expect "$what is refused before submitting" \
    test "$status" -eq 2 -a ! -e "$dir/sbatch-calls"
  expect "$what: the message says why" grep -qF -- "$message" "$dir/err"
done << 'CASES'
an output without an extension|the output needs the extension .mp4, .mov or .mkv|clip.mov -o out --pieces 2
an output whose extension join cannot write|the output needs the extension .mp4, .mov or .mkv|clip.mov -o out.avi --pieces 2
a dot in the folder's name only|the output needs the extension .mp4, .mov or .mkv|clip.mov -o v1.2/out --pieces 2
an output that is a folder|is a folder; give the name of the video to write|clip.mov -o folder.mov --pieces 2
a batch output that is a file|is not a folder; give the folder for the results|--batch batch -o taken.mov
CASES

# A sequence output: one array whose tasks write their frames into it, and
# no join; a sequence into a video is cut and joined as a video is; no
# sequence is written over frames there.
submits clip.mov -o 'frames.%04d.png' --pieces 2
expect "a sequence output submits the piece array alone" \
  test "$status" -eq 0 -a "$(wc -l < "$dir/sbatch-calls")" -eq 1
expect "a sequence output's tasks are told so" settings_hold "sequence=1"
submits 'shot.####.exr' -o from-frames.mov --pieces 2
expect "a sequence into a video submits the pieces and their join" \
  test "$status" -eq 0 -a "$(wc -l < "$dir/sbatch-calls")" -eq 2 -a \
  "$(grep -c -- "--dependency=afterok:4242" "$dir/sbatch-calls")" -eq 1
expect "a sequence into a video is not a sequence output" settings_hold "sequence=0"
: > "$dir/taken.0007.png"
submits clip.mov -o 'taken.####.png' --pieces 2
expect "a sequence output whose frames are there is refused" \
  test "$status" -eq 2 -a ! -e "$dir/sbatch-calls"
expect "a sequence output whose frames are there: the message says why" \
  grep -qF "frames of this sequence are there already; add --overwrite" "$dir/err"

# A name that starts with a dash is a file name, not an option.
submits clip.mov --output=-dash.mov --pieces 2
expect "an output named -dash.mov is taken as a name" settings_hold "output=$dir/-dash.mov"

# The stand-in sbatch returns at once without running anything, as a cluster
# whose tasks all failed would: --wait reports that nothing was made.
submits clip.mov -o waited.mov --pieces 2 --wait
expect "--wait without the output exits 1" test "$status" -eq 1
expect "--wait names the piece tasks that failed" \
  grep -qF "waited.mov was not made: the piece tasks 0 1 failed" "$dir/err"
submits --batch batch -o batch-waited --wait
expect "--wait in batch mode exits 1 when a file was not rendered" test "$status" -eq 1
expect "--wait names the file that was not rendered" \
  grep -qF "these files were not rendered: $dir/batch/a.mov (log file-0.log)" "$dir/err"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "every submit.sh check passed"
