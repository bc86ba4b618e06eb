#!/usr/bin/env bash
# Times Veltra and Tachyon side by side, in one run, on the same scenes at equal thread counts
# (parsing included), and prints the ratios. Needs Debian's tachyon (installed when root).
#   bench/versus_tachyon.sh [RUNS]
set -euo pipefail
scenes_dir=${VELTRA_PEER_SCENES:-/work/shared/bench}
runs=${1:-5}
source "$(dirname "$0")/prepare.sh" tachyon

cp "$scenes_dir/bench_spheres_1280x960.vtr" "$scenes_dir/bench_spheres_1280x960.tachyon.dat" "$work/"
python3 "$scenes_dir/gen_mesh.py" 10000 -o "$work/mesh10k_1280x960.vtr" --resolution 1280 960 >/dev/null
python3 "$scenes_dir/gen_mesh.py" 100000 -o "$work/mesh100k_1280x960.vtr" --resolution 1280 960 >/dev/null
cp "$scenes_dir/mesh10k_1280x960.tachyon.dat" "$work/"
gunzip -c "$scenes_dir/mesh100k_1280x960.tachyon.dat.gz" >"$work/mesh100k_1280x960.tachyon.dat"

# Median wall time in seconds of RUNS runs of a command.
median() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

echo "cores: $all"
printf '%-22s %8s %10s %10s %8s\n' scene threads veltra tachyon ratio
cd "$work"
for scene in bench_spheres_1280x960 mesh10k_1280x960 mesh100k_1280x960; do
  for n in 1 "$all"; do
    v=$(median "$veltra" --batch -j "$n" "$scene.vtr")
    t=$(median tachyon "$scene.tachyon.dat" -format PPM -o tachyon.ppm -numthreads "$n" -shade_phong)
    awk -v s="$scene" -v n="$n" -v v="$v" -v t="$t" \
      'BEGIN { printf "%-22s %8d %10.3f %10.3f %8.2f\n", s, n, v, t, t / v }'
  done
done
echo "ratio = tachyon time / veltra time (above 1: veltra is faster)"
