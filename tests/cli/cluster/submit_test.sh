#!/usr/bin/env bash
# submit.sh's command line, without a cluster: an option without its value
# is refused with a message naming it, and --sbatch passes its option to
# every sbatch call whether written --sbatch OPTION or --sbatch=OPTION.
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
  refused_with "-o needs a value, not the option --pieces"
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

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "every submit.sh check passed"
