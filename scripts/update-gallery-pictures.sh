#!/usr/bin/env bash
# Renders every scene of examples/ for the README's gallery: at five times the size shown, then
# shrunk with a box filter, so that 25 samples make each pixel and soft shadows and depth of
# field come out smooth. Writes docs/gallery/NAME.png (256 x 192 pixels). Uses the program
# built in build/ (or the one named by VELTRA).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
veltra="${VELTRA:-$root/build/veltra}"
if [[ ! -x "$veltra" ]]; then
  bash "$root/scripts/deps.sh"
  bash "$root/scripts/build-release.sh" --target veltra
fi
command -v convert >/dev/null || { echo "update-gallery-pictures: needs ImageMagick's convert" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs/gallery"
cd "$root/examples"
for scene in *.vtr; do
  name="${scene%.vtr}"
  "$veltra" --batch -q -W none --streams rows -s 1280x960 -o "$work/$name.png" "$scene"
  # No time stamps, so that a picture rendered again is the same file.
  convert "$work/$name.png" -filter Box -resize 256x192 -strip \
    -define png:exclude-chunks=date,time "$root/docs/gallery/$name.png"
  echo "docs/gallery/$name.png"
done
