#!/usr/bin/env bash
# Checks that a build writes the bytes of a reference binary: the example gallery, the shared
# benchmark scenes and generated meshes (patches and flat triangles), at one thread and at every
# thread, with each box test (VELTRA_SIMD=sse2 and avx2). Prints one line per scene and the
# number of differing images; exits 1 when any differ. A scene the reference writes nothing for
# (one it cannot read) is skipped.
#   bench/identity.sh REFERENCE [VELTRA]   (VELTRA defaults to build-dev/veltra)
set -euo pipefail
reference=${1:?usage: bench/identity.sh REFERENCE [VELTRA]}
root="$(cd "$(dirname "$0")/.." && pwd)"
veltra=${2:-$root/build-dev/veltra}
shared=${VELTRA_PEER_SCENES:-/work/shared/bench}
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root"/examples/*.vtr "$root"/examples/*.inc "$work/"
[[ -d "$root/examples/models" ]] && cp -r "$root/examples/models" "$work/"
cp "$shared"/*.vtr "$work/" 2>/dev/null || true
for n in 10000 100000 1000000; do
  python3 "$shared/gen_mesh.py" "$n" -o "$work/patches$n.vtr" --resolution 640 480 >/dev/null
  python3 "$shared/gen_mesh.py" "$n" --flat --kind sphere -o "$work/flat$n.vtr" --resolution 640 480 >/dev/null
done

# A digest of the files a binary writes for a scene in an empty directory, with the box test
# and thread count given.
render() {
  local binary=$1 scene=$2 simd=$3 threads=$4 out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  cp "$work/$scene" "$out/"
  cp "$work"/*.inc "$out/" 2>/dev/null || true
  [[ -d "$work/models" ]] && cp -r "$work/models" "$out/"
  (cd "$out" && VELTRA_SIMD=$simd "$binary" --batch -j "$threads" "$scene" >/dev/null 2>&1) || true
  find "$out" -maxdepth 1 -type f ! -name '*.vtr' ! -name '*.inc' | sort | xargs cat | md5sum | cut -d' ' -f1
}

differ=0
for scene in $(cd "$work" && ls *.vtr); do
  expected=$(render "$reference" "$scene" "" 1)
  line="$scene:"
  if [[ $expected == "$(printf '' | md5sum | cut -d' ' -f1)" ]]; then
    echo "$scene: skipped, the reference wrote nothing (a scene it cannot read)"
    continue
  fi
  for simd in sse2 avx2; do
    for n in 1 "$all"; do
      if [[ $(render "$veltra" "$scene" "$simd" "$n") == "$expected" ]]; then
        line+=" $simd/-j$n same"
      else
        line+=" $simd/-j$n DIFFERS"
        differ=$((differ + 1))
      fi
    done
  done
  echo "$line"
done
echo "differing images: $differ"
[[ $differ -eq 0 ]]
