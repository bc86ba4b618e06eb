#!/usr/bin/env bash
# Builds the release veltra in build/ with profile-guided optimisation: an instrumented copy
# (build/profile-training) renders the example gallery, and build/ is then compiled with what
# that run measured (about 5% faster renders). The profile only steers the compiler's layout and
# inlining; every image keeps its bytes. Arguments go to the final cmake --build; the compiles
# run on VELTRA_BUILD_JOBS jobs (default: every core).
#   scripts/build-release.sh [--target NAME]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${VELTRA_BUILD_JOBS:-$(nproc)}
build="$root/build"
training="$build/profile-training"
profile="$build/profile"

cmake -S "$root" -B "$training" -DCMAKE_BUILD_TYPE=Release -DVELTRA_PROFILE=generate \
      -DVELTRA_PROFILE_DIR="$profile" -DVELTRA_BUILD_TESTS=OFF -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$training" -j"$jobs" --target veltra >/dev/null

# A fresh profile from the sources as they are now.
rm -rf "$profile"
scenes=$(mktemp -d)
trap 'rm -rf "$scenes"' EXIT
cp "$root"/examples/*.vtr "$root"/examples/*.inc "$scenes/"
cp -r "$root"/examples/models "$scenes/"
# The gallery has no scene of patches alone, which the search walks depth first: a terrain of
# them, so that the profile sees that walk run too.
python3 "$root/bench/generate_scene.py" mesh 20000 -o "$scenes/terrain.vtr" --resolution 320 240
(cd "$scenes" && for scene in *.vtr; do "$training/veltra" --batch -j 2 "$scene" >/dev/null; done)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELTRA_PROFILE=use \
      -DVELTRA_PROFILE_DIR="$profile" >/dev/null
cmake --build "$build" -j"$jobs" "$@"
