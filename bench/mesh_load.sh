#!/usr/bin/env bash
# Load time and peak memory of meshes read from mesh files against the same triangles typed as
# triangle blocks: terrains of 10^4, 10^5 and 10^6 triangles (bench/mesh_files.py), as binary
# and ASCII PLY, OBJ (through assimp) and OFF, at one thread and at every thread.
#   bench/mesh_load.sh [VELTRA] [RUNS]
# VELTRA defaults to build/veltra; each figure is the median of RUNS runs (3 by default). The
# load is the "load" phase of --phases (reading the script and the mesh file, making the
# objects); the peak is the whole run's (the hierarchy built, one pixel rendered).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
veltra="$(realpath "${1:-$root/build/veltra}")"
runs=${2:-3}
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "load_seconds peak_mib" of the run of median load time.
measure() {
  local scene=$1 threads=$2 results=()
  for ((i = 0; i < runs; i++)); do
    (cd "$work" && /usr/bin/time -f '%M' -o "$work/time" "$veltra" --batch --phases -j "$threads" \
       "$scene" >/dev/null 2>"$work/phases")
    local load
    load=$(sed -n 's/.*load \([0-9.]*\) s.*/\1/p' "$work/phases")
    results+=("$load $(( $(tail -1 "$work/time") / 1024 ))")
  done
  printf '%s\n' "${results[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

printf '%-9s %-10s %22s %22s\n' triangles input "load s, MiB (1 thread)" "load s, MiB ($all threads)"
for n in 10000 100000 1000000; do
  python3 "$root/bench/mesh_files.py" "$n" "$work"
  for input in typed ply ascii obj off; do
    one=$(measure "terrain${n}_$input.vtr" 1)
    every=$(measure "terrain${n}_$input.vtr" "$all")
    printf '%-9s %-10s %22s %22s\n' "$n" "$input" "$one" "$every"
  done
  rm -f "$work"/terrain"$n"*
done
