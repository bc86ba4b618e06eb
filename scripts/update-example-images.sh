#!/usr/bin/env bash
# Renders every example scene small and keeps the images as the expected results of the
# end-to-end test (tests/data/examples/NAME.ppm). Run it after a change that is meant to alter
# the pictures, and look at the new images before committing them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target veltra
mkdir -p tests/data/examples
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for scene in examples/*.vtr; do
  name="$(basename "$scene" .vtr)"
  mkdir "$work/$name"
  bash scripts/render-small-example.sh "$root/build/veltra" "$name" "$work/$name" >/dev/null
  cp "$work/$name/$name.ppm" "tests/data/examples/$name.ppm"
  echo "tests/data/examples/$name.ppm"
done
