#!/usr/bin/env bash
# How far this machine lets any render scale: times one single-thread render alone, then N
# copies of it at once (one per core, each in its own directory), and prints how much slower a
# copy runs when every core is busy. No N-thread render of the same work can beat
# N x (alone / loaded), whatever its code: shared caches, memory and the host's clocks set it.
#   bench/ceiling.sh [SCENE] [RUNS]   (default: the 1280 x 960 sphere benchmark, 3 runs)
set -euo pipefail
source "$(dirname "$0")/prepare.sh" time
scene=${1:-/work/shared/bench/bench_spheres_1280x960.vtr}
runs=${2:-3}
[[ -f "$scene" ]] || { echo "ceiling.sh: no scene $scene" >&2; exit 1; }
name=$(basename "$scene")
for ((copy = 0; copy < all; copy++)); do
  mkdir -p "$work/$copy"
  cp "$scene" "$work/$copy/"
done

# CPU seconds (user + system) of one single-thread render in directory $1, into $1/cpu.
render_once() {
  (cd "$1" && /usr/bin/time -f '%U %S' -o cpu.raw "$veltra" --batch -j 1 "$name" >/dev/null 2>&1)
  awk '{ printf "%.3f\n", $1 + $2 }' "$1/cpu.raw" >"$1/cpu"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

alone=() loaded=()
for ((run = 0; run < runs; run++)); do
  render_once "$work/0"
  alone+=("$(cat "$work/0/cpu")")
  for ((copy = 0; copy < all; copy++)); do render_once "$work/$copy" & done
  wait
  loaded+=("$(cat "$work"/*/cpu | awk '{ s += $1 } END { printf "%.3f", s / NR }')")
done
alone_s=$(printf '%s\n' "${alone[@]}" | median)
loaded_s=$(printf '%s\n' "${loaded[@]}" | median)
echo "scene: $name, cores: $all, runs: $runs (medians)"
awk -v a="$alone_s" -v l="$loaded_s" -v n="$all" 'BEGIN {
  printf "CPU seconds of one render alone:             %.3f\n", a
  printf "CPU seconds of one of %2d renders at once:    %.3f (%.0f%% more)\n", n, l, (l / a - 1) * 100
  printf "best speed-up any %2d-thread render can reach: %.1fx\n", n, n * a / l }'
