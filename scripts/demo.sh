#!/usr/bin/env bash
# The demo: installs what the Linux build and the demo need, builds the
# plug-in, our host and the pellux-stretch tool, and shows the module's
# registration record. It then stretches the sample photograph to 16:9
# (plain, with the stretching overlay, with the stretch colour map), draws
# the mapping, and stretches a short clip made from the same photograph.
# Every result goes into demo-output/. JOBS sets how many compilers run at
# once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

bash scripts/install-deps.sh demo
cmake --preset linux >/dev/null
cmake --build --preset linux -j "${jobs}" --target PelluxStretch pellux-stretch

tool=build/linux/CommandLine/pellux-stretch
photo=demo/coffee.png
out=demo-output
mkdir -p "${out}"

run() {
  echo "+ pellux-stretch $*"
  "${tool}" "$@"
}

# What our host reads from the module before it runs any of its code, and
# the effect's About text.
run info
run render "${photo}" -o "${out}/coffee-16x9.png" --format 16:9 --overwrite
run render "${photo}" -o "${out}/coffee-16x9-overlay.png" --format 16:9 --overlay --overwrite
run render "${photo}" -o "${out}/coffee-16x9-colormap.png" --format 16:9 --colormap --hue 90 \
  --saturation 40 --overwrite
run plot --size 600x400 --format 16:9 -o "${out}/coffee-16x9-mapping.svg" --overwrite

# A two-second clip of the photograph with a slow zoom, so that every frame
# differs, then the same stretch on every frame.
echo "+ ffmpeg: making ${out}/coffee-clip.mp4 from ${photo}"
ffmpeg -loglevel error -y -loop 1 -framerate 25 -i "${photo}" -t 2 \
  -vf "scale=1200:800,zoompan=z='1+0.002*on':d=1:s=600x400:fps=25" \
  -c:v libx264 -pix_fmt yuv420p "${out}/coffee-clip.mp4"
run render "${out}/coffee-clip.mp4" -o "${out}/coffee-clip-16x9.mp4" --format 16:9 --overwrite

echo
echo "Wrote:"
for f in "${out}"/*; do
  printf '  %s (%s bytes)\n' "${f}" "$(stat -c %s "${f}")"
done
