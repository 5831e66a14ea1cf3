#!/usr/bin/env bash
# Renders a video or a folder of files on a Slurm cluster with pellux-stretch.
#
#   submit.sh INPUT -o OUTPUT [--pieces N | --piece-frames K] [options] [-- RENDER OPTIONS]
#       cuts INPUT into spans of frames (pellux-stretch plan), submits a job
#       array with one task per span (render --frames into a piece) and a join
#       job that starts once every task has succeeded and writes OUTPUT.
#   submit.sh --batch FOLDER -o OUTFOLDER [options] [-- RENDER OPTIONS]
#       submits a job array with one task per file of FOLDER.
#
# Options:
#   --work DIR        shared folder for the plan, the pieces and the logs
#                     (default: OUTPUT.pieces, or OUTFOLDER/.pellux-batch)
#   --retries N       attempts after a failed one, per task (default 2)
#   --overwrite       replace existing outputs
#   --keep-pieces     keep the pieces after a successful join
#   --wait            return when the last job has ended, with its status
#   --sbatch OPTION   passed to every sbatch call (repeatable), e.g.
#                     --sbatch --partition=gpu or --sbatch=--partition=gpu
#   --tool PATH       the pellux-stretch program (default: PELLUX_STRETCH, the
#                     build beside this script, or pellux-stretch on PATH)
# Every path must lie on a file system that all nodes share.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "submit.sh: $*" >&2; exit 2; }

input="" output="" batch="" work="" pieces="" piece_frames="" retries=2
overwrite=0 keep=0 wait=0 tool="${PELLUX_STRETCH:-}"
sbatch_options=() render_options=()
takes_value() {
  case "$1" in -o | --output | --batch | --work | --pieces | --piece-frames | --retries | --sbatch | --tool) ;;
    *) return 1 ;;
  esac
}
while [ $# -gt 0 ]; do
  # --option=VALUE is --option VALUE.
  if [[ "$1" == --*=* ]] && takes_value "${1%%=*}"; then
    set -- "${1%%=*}" "${1#*=}" "${@:2}"
  fi
  option=$1 value=""
  if takes_value "$option"; then
    [ $# -ge 2 ] || fail "$option needs a value; the options are listed at the top of $0"
    # Only sbatch's own options start with a dash; anything else is a value forgotten.
    [ "$option" = --sbatch ] || [[ "$2" != -* ]] || fail "$option needs a value, not the option $2"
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
tool=$(realpath "$tool")
output=$(realpath -m "$output")

if [ -n "$batch" ]; then
  [ -z "$input" ] || fail "give either INPUT or --batch FOLDER"
  [ -d "$batch" ] || fail "$batch is not a folder"
  [ -z "$pieces$piece_frames" ] || fail "--pieces and --piece-frames cut one clip, not a batch"
  work=$(realpath -m "${work:-$output/.pellux-batch}")
  mode="file"
else
  [ -n "$input" ] || fail "give the INPUT video, or --batch FOLDER"
  [ -f "$input" ] || fail "$input is not a file"
  [ -n "$pieces$piece_frames" ] || fail "say how to cut: --pieces N or --piece-frames K"
  [ -z "$pieces" ] || [ -z "$piece_frames" ] || fail "give either --pieces or --piece-frames"
  [ "$overwrite" = 1 ] || [ ! -e "$output" ] || fail "$output already exists; add --overwrite"
  input=$(realpath "$input")
  work=$(realpath -m "${work:-$output.pieces}")
  mode=piece
fi

# A folder of an earlier run would mix its pieces into this one.
if [ -e "$work" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then
  fail "$work is not empty: remove it or choose another --work"
fi
mkdir -p "$work/logs"

if [ "$mode" = piece ]; then
  cut=(--pieces "$pieces")
  [ -z "$piece_frames" ] || cut=(--piece-frames "$piece_frames")
  "$tool" plan "$input" "${cut[@]}" > "$work/spans" || fail "cannot plan $input"
  tasks=$(wc -l < "$work/spans")
else
  mkdir -p "$output"
  find "$(realpath "$batch")" -maxdepth 1 -type f ! -name '.*' | sort > "$work/spans"
  tasks=$(wc -l < "$work/spans")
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
} > "$work/settings"
if [ ${#render_options[@]} -gt 0 ]; then
  printf '%s\0' "${render_options[@]}" > "$work/render-options"
else
  : > "$work/render-options"
fi

name=$(basename "$output")
waiting=()
[ "$wait" = 1 ] && waiting=(--wait)
if [ "$mode" = file ]; then
  # Without a join, the array is the last job to wait for.
  array=$(sbatch --parsable "${waiting[@]}" "${sbatch_options[@]}" --requeue \
    --array="0-$((tasks - 1))" --job-name="pellux-file:$name" --output="$work/logs/file-%a.log" \
    "$here/task.sh" file "$work") || { echo "submit.sh: some files failed; see $work/logs" >&2; exit 1; }
  echo "submitted $tasks file tasks as job ${array%%;*} (logs in $work/logs)"
  exit 0
fi

array=$(sbatch --parsable "${sbatch_options[@]}" --requeue --array="0-$((tasks - 1))" \
  --job-name="pellux-piece:$name" --output="$work/logs/piece-%a.log" \
  "$here/task.sh" piece "$work")
array=${array%%;*}
echo "submitted $tasks piece tasks as job $array (logs in $work/logs)"
join=$(sbatch --parsable "${waiting[@]}" "${sbatch_options[@]}" --dependency="afterok:$array" \
  --kill-on-invalid-dep=yes --job-name="pellux-join:$name" --output="$work/logs/join.log" \
  "$here/task.sh" join "$work") || { echo "submit.sh: the join did not succeed; see $work/logs" >&2; exit 1; }
echo "submitted the join as job ${join%%;*}; it runs once every piece of job $array has succeeded"
