#!/usr/bin/env bash
# Times Veltra and Tachyon side by side, in one run, on the same scenes at equal thread counts
# (parsing included), the programs taking turns run by run, and prints the ratios of the median
# times. With VELTRA_BASE naming another veltra binary (an earlier build), that one takes its
# turns too and its times and ratio are printed beside. Needs Debian's tachyon (installed when
# root).
#   [VELTRA_BASE=BINARY] bench/versus_tachyon.sh [RUNS]
set -euo pipefail
scenes_dir=${VELTRA_PEER_SCENES:-/work/shared/bench}
runs=${1:-5}
base=${VELTRA_BASE:-}
source "$(dirname "$0")/prepare.sh" tachyon

cp "$scenes_dir/bench_spheres_1280x960.vtr" "$scenes_dir/bench_spheres_1280x960.tachyon.dat" "$work/"
python3 "$scenes_dir/gen_mesh.py" 10000 -o "$work/mesh10k_1280x960.vtr" --resolution 1280 960 >/dev/null
python3 "$scenes_dir/gen_mesh.py" 100000 -o "$work/mesh100k_1280x960.vtr" --resolution 1280 960 >/dev/null
cp "$scenes_dir/mesh10k_1280x960.tachyon.dat" "$work/"
gunzip -c "$scenes_dir/mesh100k_1280x960.tachyon.dat.gz" >"$work/mesh100k_1280x960.tachyon.dat"

# The wall time in seconds of one run of a command.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}

# The median of the times given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

echo "cores: $all"
if [[ -n $base ]]; then
  printf '%-22s %8s %10s %10s %8s %10s %8s\n' scene threads veltra tachyon ratio base ratio
else
  printf '%-22s %8s %10s %10s %8s\n' scene threads veltra tachyon ratio
fi
cd "$work"
for scene in bench_spheres_1280x960 mesh10k_1280x960 mesh100k_1280x960; do
  for n in 1 "$all"; do
    # The two programs take turns, so that a change in the machine's load meets both alike.
    v_times=()
    t_times=()
    b_times=()
    for ((i = 0; i < runs; i++)); do
      v_times+=("$(seconds "$veltra" --batch -j "$n" "$scene.vtr")")
      t_times+=("$(seconds tachyon "$scene.tachyon.dat" -format PPM -o tachyon.ppm \
        -numthreads "$n" -shade_phong)")
      if [[ -n $base ]]; then b_times+=("$(seconds "$base" --batch -j "$n" "$scene.vtr")"); fi
    done
    v=$(median "${v_times[@]}")
    t=$(median "${t_times[@]}")
    if [[ -n $base ]]; then
      b=$(median "${b_times[@]}")
      awk -v s="$scene" -v n="$n" -v v="$v" -v t="$t" -v b="$b" \
        'BEGIN { printf "%-22s %8d %10.3f %10.3f %8.2f %10.3f %8.2f\n", s, n, v, t, t / v, b, t / b }'
    else
      awk -v s="$scene" -v n="$n" -v v="$v" -v t="$t" \
        'BEGIN { printf "%-22s %8d %10.3f %10.3f %8.2f\n", s, n, v, t, t / v }'
    fi
  done
done
echo "ratio = tachyon time / veltra time (above 1: veltra is faster)"
