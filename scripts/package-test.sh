#!/usr/bin/env bash
# Checks the packages as users get them.
# - The Windows zip (when the windows preset is built): the stripped
#   PelluxStretch.aex, its debugging symbols under debug/, the install note
#   and the notices, and nothing else.
# - The Debian package: built in a throwaway build folder that is deleted
#   before anything runs, installed with apt, run from the installed files
#   alone (info names the installed module; one picture is stretched), then
#   purged, leaving none of its files. This part needs root and apt, and is
#   skipped without them; the package is never left installed.
# JOBS sets how many compilers run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh
source_dir=$PWD
package=pellux-stretch

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d)
# apt reads a local package as its own unprivileged user.
chmod 755 "${work}"
# Whether dpkg has the package in any state but not installed at all
# (installed, half-installed, or its configuration left after a removal).
known_to_dpkg() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Status}' "${package}" 2>/dev/null || true)
  [ -n "${state}" ] && [ "${state}" != not-installed ]
}

installed_here=no
cleanup() {
  if [ "${installed_here}" = yes ] && known_to_dpkg; then
    echo "Purging ${package} after the failure"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${package}" >/dev/null || true
  fi
  rm -rf "${work}"
}
trap cleanup EXIT
# An interrupted run exits through the same cleanup.
trap 'exit 130' INT TERM

# PNG width and height, from the IHDR chunk that every PNG starts with.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", ((($1*256+$2)*256+$3)*256+$4), ((($5*256+$6)*256+$7)*256+$8) }'
}

has_debug_sections() {
  x86_64-w64-mingw32-objdump -h "$1" | grep -q ' \.debug_info '
}

check_windows_zip() {
  local build=build/windows
  if [ ! -f "${build}/CPackConfig.cmake" ]; then
    echo "Windows zip: skipped, the windows preset is not built"
    return
  fi
  echo "=== Windows zip"
  cpack --config "${build}/CPackConfig.cmake" -B "${work}/zip" >/dev/null ||
    fail "cpack could not make the Windows zip"
  local zips=("${work}"/zip/*.zip)
  [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no single zip: ${zips[*]}"
  local top
  top=$(basename "${zips[0]}" .zip)
  local entries expected
  entries=$(cmake -E tar tf "${zips[0]}" | sort)
  expected=$(printf '%s\n' "${top}/INSTALL.txt" "${top}/NOTICES.txt" "${top}/PelluxStretch.aex" \
    "${top}/debug/" "${top}/debug/PelluxStretch.aex.debug" | sort)
  [ "${entries}" = "${expected}" ] || fail "the zip holds
${entries}
instead of
${expected}"
  mkdir "${work}/unzipped"
  (cd "${work}/unzipped" && cmake -E tar xf "${zips[0]}")
  local aex="${work}/unzipped/${top}/PelluxStretch.aex"
  cmp -s "${aex}" "${build}/PelluxStretch/PelluxStretch.aex" ||
    fail "the zip's PelluxStretch.aex is not the one the build made"
  ! has_debug_sections "${aex}" || fail "the zip's PelluxStretch.aex still has debugging sections"
  has_debug_sections "${work}/unzipped/${top}/debug/PelluxStretch.aex.debug" ||
    fail "debug/PelluxStretch.aex.debug has no debugging sections"
  grep -qF 'C:\Program Files\Adobe\Common\Plug-ins\7.0\MediaCore\' "${work}/unzipped/${top}/INSTALL.txt" ||
    fail "INSTALL.txt does not name the hosts' shared plug-in folder"
  echo "Windows zip: ${top}.zip ($(stat -c %s "${zips[0]}") bytes) holds what it should"
  checked="${checked:+${checked}, }Windows zip"
}

check_debian_package() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "Debian package: skipped, installing a package needs root"
    return
  fi
  if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
    echo "Debian package: skipped, apt and dpkg are not available"
    return
  fi
  if known_to_dpkg; then
    echo "Debian package: skipped, ${package} is already installed (or its configuration is" \
      "left) on this machine, and the test would replace and purge it"
    return
  fi
  echo "=== Debian package"

  # Build and pack in a folder of its own, and delete it before installing,
  # so that nothing installed can reach a build tree.
  local build="${work}/build"
  cmake -S "${source_dir}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLUX_WERROR=ON -DPELLUX_BUILD_TESTS=OFF >/dev/null || fail "the package's build could not be configured"
  cmake --build "${build}" -j "${jobs}" >/dev/null || fail "the package's build failed"
  (cd "${build}" && cpack -G DEB >/dev/null) || fail "cpack could not make the Debian package"
  local debs=("${build}"/"${package}"_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
  local deb
  deb="${work}/$(basename "${debs[0]}")"
  mv "${debs[0]}" "${deb}"
  rm -rf "${build}"
  echo "Built $(basename "${deb}") ($(stat -c %s "${deb}") bytes)"

  local depends version
  depends=$(dpkg-deb -f "${deb}" Depends)
  version=$(dpkg-deb -f "${deb}" Version)
  for library in libc6 libstdc++6 libopenimageio libavcodec libavformat libswscale libelf1; do
    [[ "${depends}" == *"${library}"* ]] || fail "Depends lacks ${library}: ${depends}"
  done

  # The package's paths, and which of them exist before it is installed.
  dpkg-deb -c "${deb}" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort \
    >"${work}/paths"
  : >"${work}/new-paths"
  while read -r path; do
    [ -e "${path}" ] || echo "${path}" >>"${work}/new-paths"
  done <"${work}/paths"

  installed_here=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${deb}" >/dev/null
  dpkg-query -L "${package}" | grep -v '^/\.$' | sort >"${work}/listed"
  diff -u "${work}/paths" "${work}/listed" >&2 || fail "dpkg lists other files than the package holds"
  while read -r path; do
    [ -e "${path}" ] || fail "${path} is listed but not installed"
  done <"${work}/listed"

  # The installed program alone: a bare environment, a folder of its own.
  mkdir "${work}/run"
  local run=(env -i PATH=/usr/bin:/bin HOME="${work}/run")
  [ "$(cd "${work}/run" && "${run[@]}" sh -c "command -v ${package}")" = /usr/bin/${package} ] ||
    fail "${package} on the PATH is not /usr/bin/${package}"
  local info
  info=$(cd "${work}/run" && "${run[@]}" "${package}" info)
  grep -qx 'Module: */usr/lib/pellux-stretch/PelluxStretch\.so' <<<"${info}" ||
    fail "info does not name the installed module:
${info}"
  [ "$(cd "${work}/run" && "${run[@]}" "${package}" --version)" = "${package} ${version}" ] ||
    fail "--version does not say ${version}"
  cp "${source_dir}/demo/coffee.png" "${work}/run/coffee.png"
  (cd "${work}/run" && "${run[@]}" "${package}" render coffee.png -o coffee-16x9.png --format 16:9) ||
    fail "the installed program failed to render"
  # 600 x 400 at 16:9 keeps the height; 400 * 16 / 9 = 711.1, and of 710
  # and 712, the widths an even number of pixels from 600, 712 is nearer.
  [ "$(png_size "${work}/run/coffee-16x9.png")" = 712x400 ] ||
    fail "the render is $(png_size "${work}/run/coffee-16x9.png"), not 712x400"
  zcat /usr/share/man/man1/${package}.1.gz | grep -q '^\.TH PELLUX-STRETCH 1' ||
    fail "the manual page is not installed"
  echo "Installed ${package} ${version}: info names /usr/lib/pellux-stretch/PelluxStretch.so;" \
    "coffee.png stretched to 712x400"

  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${package}" >/dev/null
  installed_here=no
  ! known_to_dpkg || fail "dpkg still knows ${package} after the purge"
  while read -r path; do
    [ ! -e "${path}" ] || fail "${path} is left after the purge"
  done <"${work}/new-paths"
  echo "Purged ${package}: none of its $(wc -l <"${work}/new-paths") own paths is left"
  checked="${checked:+${checked}, }Debian package"
}

checked=""
check_windows_zip
check_debian_package
if [ -z "${checked}" ]; then
  echo "package test: skipped, nothing could be checked here"
else
  echo "package test: passed (${checked})"
fi
