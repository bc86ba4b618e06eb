#!/usr/bin/env bash
# Veltra's render phase against Embree's single-ray queries on the same rays: generated meshes
# of 10^4, 10^5 and 10^6 patches at 1280 x 960, at one thread and at every thread. The peer
# (bench/versus_embree.cpp, built where libembree-dev is installed) loads the scene with
# Veltra's loader, builds Embree's high-quality tree, traces Veltra's primary rays (one per pixel
# centre) and a shadow ray wherever Veltra traces one, and shades as Veltra does. Prints the
# median of RUNS runs (3 by default), the two taken in turn: the build time of each, rays per
# second of each render phase (primary and shadow rays), their ratio, and how many bytes of
# the two images differ (Embree works in single precision, so a few edge pixels do).
#   bench/versus_embree.sh [RUNS] [SIZES...]   (sizes default to 10000 100000 1000000)
set -euo pipefail
runs=${1:-3}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(10000 100000 1000000)
source "$(dirname "$0")/prepare.sh" libembree-dev
cmake --build "$root/build" --target veltra_versus_embree >/dev/null
peer="$root/build/bench/veltra_versus_embree"
generate=${VELTRA_MESH_GENERATOR:-/work/shared/bench/gen_mesh.py}

# The median of the numbers on standard input.
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "cores: $all"
printf '%-10s %7s %12s %12s %14s %14s %7s %9s\n' patches threads 'veltra build' 'embree build' \
  'veltra rays/s' 'embree rays/s' ratio 'bytes diff'
cd "$work"
for size in "${sizes[@]}"; do
  python3 "$generate" "$size" -o "mesh$size.vtr" --resolution 1280 960 >/dev/null
  for n in 1 "$all"; do
    : >veltra.txt
    : >embree.txt
    for ((i = 0; i < runs; i++)); do
      "$veltra" --batch --phases --stats -j "$n" "mesh$size.vtr" 2>stats.txt >/dev/null
      rays=$(grep -Eo 'total rays: [0-9]+' stats.txt | grep -Eo '[0-9]+')
      grep -Eo 'build [0-9.]+ s, render [0-9.]+ s' stats.txt |
        awk -v rays="$rays" '{ print $2, rays / $5 }' >>veltra.txt
      "$peer" "mesh$size.vtr" "$n" embree.ppm 2>peer.txt >/dev/null
      grep -Eo 'build [0-9.]+ s render [0-9.]+ s .*rays/s [0-9.]+' peer.txt |
        awk '{ print $2, $NF }' >>embree.txt
    done
    vb=$(cut -d' ' -f1 veltra.txt | median)
    vr=$(cut -d' ' -f2 veltra.txt | median)
    eb=$(cut -d' ' -f1 embree.txt | median)
    er=$(cut -d' ' -f2 embree.txt | median)
    differ=$({ cmp -l "mesh$size.ppm" embree.ppm 2>/dev/null || true; } | wc -l)
    awk -v s="$size" -v n="$n" -v vb="$vb" -v eb="$eb" -v vr="$vr" -v er="$er" -v d="$differ" \
      'BEGIN { printf "%-10d %7d %10.3f s %10.3f s %14.0f %14.0f %7.2f %9d\n", s, n, vb, eb, vr, er, vr / er, d }'
  done
done
echo "ratio = veltra rays/s / embree rays/s in the render phase (above 1: veltra is faster)"
