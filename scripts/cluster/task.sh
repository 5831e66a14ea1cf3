#!/usr/bin/env bash
# One Slurm job of submit.sh: task.sh MODE WORK, with the settings submit.sh
# left in WORK.
#   piece  array task i renders span i (line i + 1 of WORK/spans) into
#          WORK/piece-i.EXT, EXT being the output's extension; or, for a
#          sequence output, the span's frames into the output
#   file   array task i renders file i (entry i + 1 of WORK/files, a list of
#          NUL-terminated names) into the output folder
#   join   joins the pieces into the output
# A render that fails is tried again, up to the retries submit.sh was given
# (a mistake on the command line, status 2, is not). pellux-stretch publishes
# its result by renaming a complete temporary file, so a task killed midway
# leaves no file under the piece's name; the temporary file a hard kill
# leaves behind is removed by the next attempt's pellux-stretch, which takes
# away those no run holds from the folder it writes into. Names are data: they
# reach the tool after --, and no pattern is ever made of one.
#SBATCH --open-mode=append
# tool, input, output, retries, overwrite, keep and sequence come from the
# settings.
# shellcheck disable=SC2154
set -euo pipefail

mode=$1
work=$2
# shellcheck source=/dev/null
source "$work/settings"
mapfile -d '' options < "$work/render-options"

# attempt_render INPUT OUTPUT [OPTION...]: runs a render until it succeeds or
# the attempts run out.
attempt_render() {
  local input=$1 into=$2 attempt status again=()
  shift 2
  for ((attempt = 1; ; attempt++)); do
    status=0
    "$tool" render "$@" "${again[@]}" "${options[@]}" -o "$into" -- "$input" || status=$?
    # The frames of a sequence that a failed attempt published are its own:
    # submit.sh refused a sequence that had frames before.
    [ "$sequence" = 0 ] || [ "$overwrite" = 1 ] || again=(--overwrite)
    if [ "$status" -eq 0 ]; then return 0; fi
    if [ "$status" -eq 2 ] || [ "$attempt" -gt "$retries" ]; then
      echo "task.sh: attempt $attempt failed with status $status; giving up" >&2
      return "$status"
    fi
    echo "task.sh: attempt $attempt failed with status $status; trying again" >&2
  done
}

line() { sed -n "$(($1 + 1))p" "$work/spans"; }
extension=${output##*.}
piece_name() { printf '%s/piece-%04d.%s' "$work" "$1" "$extension"; }

case "$mode" in
  piece)
    task=${SLURM_ARRAY_TASK_ID:?task.sh piece runs as a Slurm array task}
    span=$(line "$task")
    if [ "$sequence" = 1 ]; then
      done_mark="$work/done-$task"
      if [ -e "$done_mark" ]; then echo "task.sh: frames $span are already done"; exit 0; fi
      replace=()
      [ "$overwrite" = 1 ] && replace=(--overwrite)
      echo "task.sh: frames $span of $input into $output on $(hostname)"
      attempt_render "$input" "$output" --frames "$span" "${replace[@]}"
      touch "$done_mark"
      exit 0
    fi
    piece=$(piece_name "$task")
    # A requeued task whose piece was published before has nothing left to do.
    if [ -e "$piece" ]; then echo "task.sh: $piece is already complete"; exit 0; fi
    echo "task.sh: frames $span of $input into $piece on $(hostname)"
    attempt_render "$input" "$piece" --frames "$span"
    ;;
  file)
    task=${SLURM_ARRAY_TASK_ID:?task.sh file runs as a Slurm array task}
    mapfile -d '' files < "$work/files"
    file=${files[task]}
    name=${file##*/}
    done_mark="$work/done-$task"
    if [ -e "$done_mark" ]; then echo "task.sh: $file is already done"; exit 0; fi
    replace=()
    [ "$overwrite" = 1 ] && replace=(--overwrite)
    echo "task.sh: $file into $output/$name on $(hostname)"
    attempt_render "$file" "$output/$name" "${replace[@]}"
    touch "$done_mark"
    ;;
  join)
    count=$(wc -l < "$work/spans")
    pieces=()
    for ((task = 0; task < count; task++)); do
      piece=$(piece_name "$task")
      [ -e "$piece" ] && pieces+=("$piece")
    done
    replace=()
    [ "$overwrite" = 1 ] && replace=(--overwrite)
    # join names the frames of any piece that is missing.
    "$tool" join "${replace[@]}" -o "$output" -- "${pieces[@]}"
    echo "task.sh: joined ${#pieces[@]} pieces into $output"
    if [ "$keep" = 0 ]; then rm -f -- "${pieces[@]}"; fi
    ;;
  *)
    echo "task.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
