#!/usr/bin/env bash
# Installs what building and testing need on Debian 12. Run as root (or with
# sudo available). Skips apt entirely when every package is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 python3-pefile
  clang libclang-rt-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libelf-dev nlohmann-json3-dev
  libopenimageio-dev openimageio-tools
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  hyperfine time zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
