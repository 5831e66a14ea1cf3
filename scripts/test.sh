#!/usr/bin/env bash
# Installs what is needed, builds every target that builds here (Linux, the
# sanitizer builds and the Windows cross build), runs every test suite, then
# checks the packages as users install them (scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all
jobs=$(nproc)

for preset in linux windows asan tsan; do
  echo "=== ${preset}: configure, build, test"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
done

echo "=== packages: the Windows zip, and the Debian package installed, run and purged"
bash scripts/package-test.sh
