#!/usr/bin/env bash
# Memory per triangle: the peak resident memory of a whole batch run (/usr/bin/time's maximum
# resident set size) of a mesh of N triangles, less that of a scene of two triangles, divided
# by N. Generated terrains at 1280 x 960 of 10^5 and 10^6 triangles: smooth patches and flat
# triangles typed in the script (gen_mesh.py), and the same kinds from a binary PLY file through
# a mesh block (bench/mesh_files.py; smooth "on" makes patches), with VELTRA_SIMD=sse2 and avx2.
#   bench/memory.sh [VELTRA] [THREADS] [SIZES...]
# VELTRA defaults to build/veltra, THREADS to 1, SIZES to 100000 1000000.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
veltra="$(realpath "${1:-$root/build/veltra}")"
threads=${2:-1}
shift $(($# > 2 ? 2 : $#))
sizes=("${@:-100000 1000000}")
read -r -a sizes <<<"${sizes[*]}"
shared=${VELTRA_PEER_SCENES:-/work/shared/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident kilobytes of a batch run of the scene (in work) with the box test given.
peak() {
  (cd "$work" && VELTRA_SIMD=$2 /usr/bin/time -f '%M' -o "$work/time" "$veltra" --batch \
     -j "$threads" "$1" >/dev/null 2>&1)
  tail -1 "$work/time"
}

python3 "$shared/gen_mesh.py" 2 -o "$work/small.vtr" --resolution 1280 960 >/dev/null
printf '%-9s %-22s %14s %14s\n' triangles input "sse2 B/tri" "avx2 B/tri"
for n in "${sizes[@]}"; do
  python3 "$shared/gen_mesh.py" "$n" -o "$work/patches.vtr" --resolution 1280 960 >/dev/null
  python3 "$shared/gen_mesh.py" "$n" --flat -o "$work/flat.vtr" --resolution 1280 960 >/dev/null
  python3 "$root/bench/mesh_files.py" "$n" "$work" --resolution 1280 960 >/dev/null
  sed 's/smooth "off"/smooth "on"/' "$work/terrain${n}_ply.vtr" >"$work/smooth_ply.vtr"
  for input in patches:"typed patches" flat:"typed triangles" smooth_ply:"PLY, smooth on" \
               terrain${n}_ply:"PLY, flat"; do
    scene=${input%%:*}.vtr
    line=$(printf '%-9s %-22s' "$n" "${input#*:}")
    for simd in sse2 avx2; do
      base=$(peak small.vtr "$simd")
      line+=$(printf ' %14.0f' "$(echo "($(peak "$scene" "$simd") - $base) * 1024 / $n" | bc -l)")
    done
    echo "$line"
  done
  rm -f "$work"/terrain"$n"* "$work/patches.vtr" "$work/flat.vtr" "$work/smooth_ply.vtr"
done
