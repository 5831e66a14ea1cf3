# What the comparison scripts share, sourced with the script's arguments: the
# repository and the build folder (the first argument, default build/linux),
# a failure that names the script, the tools they need, the built program and
# module, a work folder removed on exit, and a command line as hyperfine
# reads it without a shell.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build/linux}
script=$(basename "$0")

fail() {
    echo "$script: $*" >&2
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

work=$(mktemp -d "${TMPDIR:-/tmp}/${script%.sh}.XXXXXX")
trap 'rm -rf "$work"' EXIT

as_text() { printf '%q ' "$@"; }
