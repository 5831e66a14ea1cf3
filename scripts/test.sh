#!/usr/bin/env bash
# The test command: installs what is needed, builds every target that builds
# here (Linux, the sanitizer builds and the Windows cross build, each as
# developed and in Release), runs every test suite, then checks the packages
# as users install them (scripts/package-test.sh).
#
#   scripts/test.sh [--no-install] [-j N] [STEP...]
#     --no-install  use the packages already there: skip scripts/install-deps.sh all
#     -j N          run N compilers and N tests at once (default: JOBS, else
#                   one per core)
#     STEP          a preset of CMakePresets.json (configured, built and
#                   tested), or "packages" for the package test; by default
#                   every step of `default_steps` below, in that order
set -euo pipefail
cd "$(dirname "$0")/.."

default_steps=(linux linux-release windows windows-release asan tsan packages)

usage() {
  [ $# -eq 0 ] || echo "test.sh: $*" >&2
  echo "usage: scripts/test.sh [--no-install] [-j N] [STEP...]; STEP is a preset or \"packages\"" \
    "(default: ${default_steps[*]})" >&2
  exit 2
}

install=yes
steps=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-install) install=no ;;
    -j)
      [ $# -ge 2 ] || usage "-j needs a number of jobs"
      JOBS=$2 jobs_from=-j
      shift
      ;;
    -j*) JOBS=${1#-j} jobs_from=-j ;;
    -h | --help) usage ;;
    -*) usage "unknown option $1" ;;
    *) steps+=("$1") ;;
  esac
  shift
done
[ ${#steps[@]} -gt 0 ] || steps=("${default_steps[@]}")
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh
# The package test's own build runs as many.
export JOBS=${jobs}

if [ "${install}" = yes ]; then bash scripts/install-deps.sh all; fi

# Every step is known before the first build starts, so that a misspelt one
# fails before the builds, not after those ahead of it.
presets=$(cmake --list-presets=test | sed -n 's/^  "\(.*\)".*/\1/p')
for step in "${steps[@]}"; do
  [ "${step}" = packages ] || grep -qxF "${step}" <<<"${presets}" ||
    usage "no test preset is called \"${step}\"; the test presets are" ${presets}
done

for step in "${steps[@]}"; do
  if [ "${step}" = packages ]; then
    echo "=== packages: the Windows zip, and the Debian package installed, run and purged"
    bash scripts/package-test.sh
    continue
  fi
  echo "=== ${step}: configure, build, test"
  cmake --preset "${step}" >/dev/null
  cmake --build --preset "${step}" -j "${jobs}"
  ctest --preset "${step}" -j "${jobs}"
done
