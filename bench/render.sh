#!/usr/bin/env bash
# Renders the example gallery and generated benchmark scenes at one thread and at every thread,
# and prints per scene: wall time (the median of RUNS renders, 3 by default, as this kind of
# machine drifts from run to run), primary and total rays per second, peak memory, speed-up.
#   bench/render.sh [--quick] [RUNS]   (--quick: 320 x 240 generated scenes, small meshes only)
set -euo pipefail
source "$(dirname "$0")/prepare.sh" time

width=1280 height=960 meshes=(1000 10000 100000 1000000)
if [[ "${1:-}" == "--quick" ]]; then
  width=320 height=240 meshes=(1000 10000)
  shift
fi
runs=${1:-3}
cp -r "$root"/examples/* "$work/"
python3 "$root/bench/generate_scene.py" spheres 400 -o "$work/bench_spheres.vtr" --resolution "$width" "$height"
for n in "${meshes[@]}"; do
  python3 "$root/bench/generate_scene.py" mesh "$n" -o "$work/bench_mesh_$n.vtr" --resolution "$width" "$height"
done
[[ -f /work/shared/bench/bench_spheres_1280x960.vtr ]] && cp /work/shared/bench/bench_spheres_1280x960.vtr "$work/"

# Renders a scene RUNS times; prints "seconds peak_kib primary_rays total_rays" of the run of
# median wall time. The wall time is taken to the millisecond (time's own has hundredths only);
# time gives the peak memory.
measure() {
  local scene=$1 count=$2 start end rays
  local results=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    (cd "$work" && /usr/bin/time -f '%M' -o "$work/time" "$veltra" --batch --stats -j "$count" \
       "$scene" >/dev/null 2>"$work/stats") || { echo "failed: $scene" >&2; cat "$work/stats" >&2; return 1; }
    end=$(date +%s%N)
    rays=$(grep -Eo 'primary rays: [0-9]+, total rays: [0-9]+' "$work/stats" | grep -Eo '[0-9]+' | tr '\n' ' ')
    results+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $(cat "$work/time") $rays")
  done
  printf '%s\n' "${results[@]}" | sort -g | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'
}

printf '%-28s %8s %8s %7s %12s %12s %9s\n' scene threads seconds speedup 'primary/s' 'total/s' 'peak MiB'
for scene in "$work"/*.vtr; do
  name=$(basename "$scene")
  read -r one_seconds one_kib one_primary one_total < <(measure "$name" 1)
  read -r all_seconds all_kib all_primary all_total < <(measure "$name" "$all")
  for row in "1 $one_seconds $one_kib $one_primary $one_total" "$all $all_seconds $all_kib $all_primary $all_total"; do
    read -r n seconds kib primary total <<<"$row"
    awk -v name="$name" -v n="$n" -v s="$seconds" -v base="$one_seconds" -v kib="$kib" \
        -v p="$primary" -v t="$total" 'BEGIN {
          d = (s > 0) ? s : 0.001; b = (base > 0) ? base : 0.001;
          printf "%-28s %8d %8.3f %7.2f %12.0f %12.0f %9.1f\n", name, n, s, b / d, p / d, t / d, kib / 1024 }'
  done
done
