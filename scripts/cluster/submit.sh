#!/usr/bin/env bash
# Renders a video or a folder of files on a Slurm cluster with pellux-stretch.
#
#   submit.sh INPUT -o OUTPUT [--pieces N | --piece-frames K] [options] [-- RENDER OPTIONS]
#       cuts INPUT into spans of frames (pellux-stretch plan), submits a job
#       array with one task per span (render --frames into a piece) and a join
#       job that starts once every task has succeeded and writes OUTPUT.
#       INPUT may be a picture sequence (shot.%04d.exr, shot.####.exr), and
#       OUTPUT a sequence (out.%04d.exr): then each task writes the frames of
#       its span into it, with their numbers, and nothing is joined. A
#       sequence into a video is cut and joined as a video is.
#   submit.sh --batch FOLDER -o OUTFOLDER [options] [-- RENDER OPTIONS]
#       submits a job array with one task per file of FOLDER.
#
# Options:
#   --work DIR        shared folder for the plan, the pieces and the logs
#                     (default: OUTPUT.pieces, or OUTFOLDER/.pellux-batch)
#   --retries N       attempts after a failed one, per task (default 2)
#   --overwrite       replace existing outputs
#   --keep-pieces     keep the pieces after a successful join
#   --wait            return when the last job has ended: status 0 when the
#                     output was made, else 1, naming the tasks that failed
#   --sbatch OPTION   passed to every sbatch call (repeatable), e.g.
#                     --sbatch --partition=gpu or --sbatch=--partition=gpu
#   --tool PATH       the pellux-stretch program (default: PELLUX_STRETCH, the
#                     build beside this script, or pellux-stretch on PATH)
# Every path must lie on a file system that all nodes share. Any name works,
# spaces, quotes, glob characters and newlines included: names are passed as
# data (NUL-separated lists, -- before names) and never made into a pattern.
set -euo pipefail

here=$(cd -- "$(dirname -- "$0")" && pwd)
fail() { echo "submit.sh: $*" >&2; exit 2; }
# Whether the file name of $1 holds a frame number, as a sequence's does: its
# text before and after the number go to seq_prefix and seq_suffix.
is_sequence() {
  [[ "${1##*/}" =~ ^([^%#]*)(%0?[0-9]*d|#+)([^%#]*)$ ]] || return 1
  seq_prefix=${BASH_REMATCH[1]} seq_suffix=${BASH_REMATCH[3]}
}
# Whether a frame of the sequence $1 is there: a file of its folder named by
# the sequence with digits in place of the number.
sequence_frames_there() {
  local file name middle
  is_sequence "$1" || return 1
  for file in "$(dirname -- "$1")"/*; do
    name=${file##*/}
    [[ "$name" == "$seq_prefix"*"$seq_suffix" ]] || continue
    middle=${name#"$seq_prefix"}
    middle=${middle%"$seq_suffix"}
    [[ "$middle" =~ ^[0-9]+$ ]] && return 0
  done
  return 1
}

input="" output="" batch="" work="" pieces="" piece_frames="" retries=2
overwrite=0 keep=0 wait=0 tool="${PELLUX_STRETCH:-}"
sbatch_options=() render_options=()
takes_value() {
  case "$1" in -o | --output | --batch | --work | --pieces | --piece-frames | --retries | --sbatch | --tool) ;;
    *) return 1 ;;
  esac
}
while [ $# -gt 0 ]; do
  # --option=VALUE is --option VALUE, whose value may start with a dash.
  explicit=0
  if [[ "$1" == --*=* ]] && takes_value "${1%%=*}"; then
    set -- "${1%%=*}" "${1#*=}" "${@:2}"
    explicit=1
  fi
  option=$1 value=""
  if takes_value "$option"; then
    [ $# -ge 2 ] || fail "$option needs a value; the options are listed at the top of $0"
    # Only sbatch's own options start with a dash; anything else is a value
    # forgotten, unless joined to its option with =.
    long=$option
    [ "$option" != -o ] || long=--output
    [ "$option" = --sbatch ] || [ "$explicit" = 1 ] || [[ "$2" != -* ]] ||
      fail "$option needs a value, not the option $2 (write $long=$2 for a name that starts with a dash)"
    value=$2
    shift
  fi
  case "$option" in
    -o|--output) output=$value ;;
    --batch) batch=$value ;;
    --work) work=$value ;;
    --pieces) pieces=$value ;;
    --piece-frames) piece_frames=$value ;;
    --retries) retries=$value ;;
    --overwrite) overwrite=1 ;;
    --keep-pieces) keep=1 ;;
    --wait) wait=1 ;;
    --sbatch) sbatch_options+=("$value") ;;
    --tool) tool=$value ;;
    --) shift; render_options=("$@"); break ;;
    -*) fail "unknown option $option; the options are listed at the top of $0" ;;
    *) [ -z "$input" ] || fail "one INPUT only (use --batch FOLDER for many files)"; input=$option ;;
  esac
  shift
done

[ -n "$output" ] || fail "give the output with -o"
[[ "$retries" =~ ^[0-9]+$ ]] || fail "--retries takes a whole number"
if [ -z "$tool" ]; then
  if [ -x "$here/../../build/linux/CommandLine/pellux-stretch" ]; then
    tool="$here/../../build/linux/CommandLine/pellux-stretch"
  else
    tool=$(command -v pellux-stretch) || fail "pellux-stretch not found: build it or give --tool"
  fi
fi
tool=$(realpath -- "$tool")
output=$(realpath -m -- "$output")

if [ -n "$batch" ]; then
  [ -z "$input" ] || fail "give either INPUT or --batch FOLDER"
  [ -d "$batch" ] || fail "$batch is not a folder"
  [ -z "$pieces$piece_frames" ] || fail "--pieces and --piece-frames cut one clip, not a batch"
  [ ! -e "$output" ] || [ -d "$output" ] || fail "$output is not a folder; give the folder for the results"
  work=$(realpath -m -- "${work:-$output/.pellux-batch}")
  mode="file"
else
  [ -n "$input" ] || fail "give the INPUT video, or --batch FOLDER"
  [ -f "$input" ] || is_sequence "$input" || fail "$input is not a file"
  [ -n "$pieces$piece_frames" ] || fail "say how to cut: --pieces N or --piece-frames K"
  [ -z "$pieces" ] || [ -z "$piece_frames" ] || fail "give either --pieces or --piece-frames"
  if is_sequence "$output"; then
    # Each task writes its frames into the sequence; there is nothing to join.
    [ "$overwrite" = 1 ] || ! sequence_frames_there "$output" ||
      fail "$output: frames of this sequence are there already; add --overwrite"
    mode=sequence
  else
    # The pieces and the joined file take the output's container, which join
    # writes for these extensions only.
    case "${output##*/}" in
      *.mp4 | *.mov | *.mkv) ;;
      *) fail "$output: the output needs the extension .mp4, .mov or .mkv, which names its container, or a frame number (out.%04d.png) for a sequence" ;;
    esac
    [ ! -d "$output" ] || fail "$output is a folder; give the name of the video to write"
    [ "$overwrite" = 1 ] || [ ! -e "$output" ] || fail "$output already exists; add --overwrite"
    mode=piece
  fi
  input=$(realpath -m -- "$input")
  work=$(realpath -m -- "${work:-$output.pieces}")
fi

# A folder of an earlier run would mix its pieces into this one.
if [ -e "$work" ] && [ -n "$(ls -A -- "$work" 2>/dev/null)" ]; then
  fail "$work is not empty: remove it or choose another --work"
fi
mkdir -p -- "$work/logs"

if [ "$mode" != file ]; then
  cut=(--pieces "$pieces")
  [ -z "$piece_frames" ] || cut=(--piece-frames "$piece_frames")
  "$tool" plan "${cut[@]}" -- "$input" > "$work/spans" || fail "cannot plan $input"
  tasks=$(wc -l < "$work/spans")
else
  mkdir -p -- "$output"
  # One NUL-terminated name per file, so that any name is one entry.
  find "$(realpath -- "$batch")" -mindepth 1 -maxdepth 1 -type f ! -name '.*' -print0 |
    sort -z > "$work/files"
  mapfile -d '' files < "$work/files"
  tasks=${#files[@]}
  [ "$tasks" -gt 0 ] || fail "$batch holds no files"
fi

# What the tasks read: the job's settings, quoted for the shell, and the
# render options one per line of their own file.
{
  printf 'tool=%q\n' "$tool"
  printf 'input=%q\n' "$input"
  printf 'output=%q\n' "$output"
  printf 'retries=%q\n' "$retries"
  printf 'overwrite=%q\n' "$overwrite"
  printf 'keep=%q\n' "$keep"
  printf 'sequence=%q\n' "$([ "$mode" = sequence ] && echo 1 || echo 0)"
} > "$work/settings"
if [ ${#render_options[@]} -gt 0 ]; then
  printf '%s\0' "${render_options[@]}" > "$work/render-options"
else
  : > "$work/render-options"
fi

# The job's name shows the output's in the queue, on one line.
name=${output##*/}
name=${name//[[:cntrl:]]/?}
# sbatch reads % in a log's name as a pattern: the folder's own are doubled.
logs=${work//%/%%}/logs
waiting=()
[ "$wait" = 1 ] && waiting=(--wait)

# The array tasks whose piece was not published, on one line.
failed_pieces() {
  local task missing=()
  for ((task = 0; task < tasks; task++)); do
    [ -e "$(printf '%s/piece-%04d.%s' "$work" "$task" "${output##*.}")" ] || missing+=("$task")
  done
  echo "${missing[*]}"
}
# The spans whose task did not finish, on one line.
failed_spans() {
  local task missing=()
  for ((task = 0; task < tasks; task++)); do
    [ -e "$work/done-$task" ] || missing+=("$(sed -n "$((task + 1))p" "$work/spans")")
  done
  echo "${missing[*]}"
}
# The files whose task did not finish, each quoted as the shell would take it.
failed_files() {
  local task missing=()
  for ((task = 0; task < tasks; task++)); do
    [ -e "$work/done-$task" ] || missing+=("$(printf '%q' "${files[task]}") (log file-$task.log)")
  done
  local IFS=,
  echo "${missing[*]}"
}

if [ "$mode" = file ]; then
  # Without a join, the array is the last job to wait for.
  status=0
  array=$(sbatch --parsable "${waiting[@]}" "${sbatch_options[@]}" --requeue \
    --array="0-$((tasks - 1))" --job-name="pellux-file:$name" --output="$logs/file-%a.log" \
    "$here/task.sh" file "$work") || status=$?
  if [ "$wait" = 1 ]; then
    failed=$(failed_files)
    if [ -n "$failed" ]; then
      echo "submit.sh: these files were not rendered: $failed; their logs are in $work/logs" >&2
      exit 1
    fi
    if [ "$status" -ne 0 ]; then
      echo "submit.sh: the file job failed with status $status; see $work/logs" >&2
      exit 1
    fi
    echo "rendered $tasks files into $output"
    exit 0
  fi
  [ "$status" -eq 0 ] || exit "$status"
  echo "submitted $tasks file tasks as job ${array%%;*} (logs in $work/logs)"
  exit 0
fi

if [ "$mode" = sequence ]; then
  status=0
  array=$(sbatch --parsable "${waiting[@]}" "${sbatch_options[@]}" --requeue \
    --array="0-$((tasks - 1))" --job-name="pellux-piece:$name" --output="$logs/piece-%a.log" \
    "$here/task.sh" piece "$work") || status=$?
  if [ "$wait" = 1 ]; then
    failed=$(failed_spans)
    if [ -n "$failed" ]; then
      echo "submit.sh: these frames of $output were not rendered: $failed; see piece-TASK.log in $work/logs" >&2
      exit 1
    fi
    [ "$status" -eq 0 ] || { echo "submit.sh: the piece job failed with status $status; see $work/logs" >&2; exit 1; }
    echo "rendered $tasks spans of frames into $output"
    exit 0
  fi
  [ "$status" -eq 0 ] || exit "$status"
  echo "submitted $tasks piece tasks as job ${array%%;*}, each writing its frames into $output (logs in $work/logs)"
  exit 0
fi

array=$(sbatch --parsable "${sbatch_options[@]}" --requeue --array="0-$((tasks - 1))" \
  --job-name="pellux-piece:$name" --output="$logs/piece-%a.log" \
  "$here/task.sh" piece "$work")
array=${array%%;*}
echo "submitted $tasks piece tasks as job $array (logs in $work/logs)"
status=0
join=$(sbatch --parsable "${waiting[@]}" "${sbatch_options[@]}" --dependency="afterok:$array" \
  --kill-on-invalid-dep=yes --job-name="pellux-join:$name" --output="$logs/join.log" \
  "$here/task.sh" join "$work") || status=$?
if [ "$wait" = 1 ]; then
  # A join cancelled because a piece failed ends without a status of its
  # own: what counts is whether the output was made.
  if [ "$status" -ne 0 ] || [ ! -e "$output" ]; then
    failed=$(failed_pieces)
    if [ -n "$failed" ]; then
      echo "submit.sh: $output was not made: the piece tasks $failed failed, so the join did not run; see piece-TASK.log in $work/logs" >&2
    else
      echo "submit.sh: $output was not made: the join failed; see $work/logs/join.log" >&2
    fi
    exit 1
  fi
  echo "joined the pieces of job $array into $output"
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
echo "submitted the join as job ${join%%;*}; it runs once every piece of job $array has succeeded"
