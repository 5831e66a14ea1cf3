#!/usr/bin/env bash
# Installs from Debian 12's packages what the project needs, by purpose:
#   install-deps.sh demo   the Linux build (the linux preset configures its
#                          test suites and benchmarks too) and the demo's ffmpeg
#   install-deps.sh all    that, what the test command adds, and what the
#                          benchmarks compare against (the default)
#   install-deps.sh bench  the Linux build, and what the benchmarks compare
#                          against: OpenCV (for pellux_remap_bench), hyperfine
#                          and GNU time
# Run as root (or with sudo available). Skips apt entirely when every package
# is already there.
set -euo pipefail

usage() {
  echo "usage: $0 [demo|all|bench]" >&2
  exit 2
}
[ $# -le 1 ] || usage
purpose=${1:-all}
case "${purpose}" in demo | all | bench) ;; *) usage ;; esac

# The Linux build and the demo. Their recommended packages (graphics and
# video drivers, speech data) are not needed, so they are left out.
demo_packages=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libelf-dev nlohmann-json3-dev libopenimageio-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  # cpp-httplib, the HTTP server that pellux-stretch preview links (the demo
  # builds the tool)
  libcpp-httplib-dev
  # zlib's headers: the tool's tests write damaged PNG files with it
  zlib1g-dev
)
# The test command adds clang and its sanitizer runtimes (the asan preset),
# clang-format (the style test), groff (the manual page test), the mingw-w64
# cross compiler, GoogleTest's sources and Wine (the windows preset), pefile
# (the .aex check), and file for the package test: CPack finds with it the
# binaries whose libraries dpkg-shlibdeps reads (dpkg-dev itself comes with
# build-essential). hyperfine and GNU time serve the benchmarks' comparison.
test_packages=(
  clang libclang-rt-dev clang-format groff-base
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
  python3-pefile file hyperfine time
  # the browser the preview page is tested in
  chromium
  # the one-node cluster of the cluster test
  slurmctld slurmd slurm-client munge
)
# The benchmarks' comparisons. OpenCV's development package is for the
# benchmark program alone (the product never links it); the test command
# installs it too, so that every target is built and kept building. Its
# recommended packages are left out.
bench_packages=(libopencv-dev hyperfine time)

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
updated=no
# install_packages [APT-GET OPTION...] -- PACKAGE...: installs those not yet
# installed.
install_packages() {
  local options=()
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  local needed
  mapfile -t needed < <(missing "$@")
  [ ${#needed[@]} -gt 0 ] || return 0
  if [ "${updated}" = no ]; then
    "${as_root[@]}" apt-get update -qq
    updated=yes
  fi
  echo "Installing: ${needed[*]}"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${options[@]}" \
    "${needed[@]}" >/dev/null
}

install_packages --no-install-recommends -- "${demo_packages[@]}"
if [ "${purpose}" = all ]; then
  install_packages -- "${test_packages[@]}"
fi
if [ "${purpose}" = all ] || [ "${purpose}" = bench ]; then
  install_packages --no-install-recommends -- "${bench_packages[@]}"
fi
