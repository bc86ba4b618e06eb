#!/usr/bin/env bash
# A render shared by MPI ranks on this machine: one process on every core, alone and started by
# mpirun -n 1, against 3 and 5 ranks sharing the cores (cores / 3 and cores / 5 threads each), on
# a 100,000-patch mesh at 2560 x 1920, the glass example with --streams rows at 1280 x 960 and
# the sphere scene at 1280 x 960, and on heavier variants of the first two (4 times the pixels),
# whose renders are long enough to show more than the start of mpirun and MPI. Prints, for the
# render of median wall time of RUNS (3 by default), its wall time and rank 0's phases (--phases:
# load to write, without mpirun's and MPI's start and end), each also as a speed relative to the
# one process (the wall time also relative to mpirun -n 1), and the load phase of rank 0 and the
# longest of the other ranks' (theirs is the taking of the built scene from rank 0); then how
# long rank 0 takes to send a 100 MB scene to the others, and an estimate, from the measured
# times and message sizes, of the speed-up on 4 and 16 machines of this kind joined by a
# 1 Gbit/s network.
#   bench/mpi.sh [RUNS]     (VELTRA=path/to/veltra skips the release build)
set -euo pipefail
if [[ -n "${VELTRA:-}" ]]; then
  root="$(cd "$(dirname "$0")/.." && pwd)" veltra=$VELTRA all=$(nproc) work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
else
  source "$(dirname "$0")/prepare.sh" "openmpi-bin libopenmpi-dev"
fi
runs=${1:-3}
mpi=(mpirun --oversubscribe --bind-to none)
[[ $(id -u) -eq 0 ]] && mpi+=(--allow-run-as-root)

cp "$root"/examples/glass.vtr "$root"/examples/palette.inc "$work/"
sed -E -i 's/^([[:space:]]*)resolution[[:space:]]+[0-9]+[[:space:]]+[0-9]+/\1resolution 1280 960/' \
  "$work/glass.vtr"
python3 "$root/bench/generate_scene.py" mesh 100000 -o "$work/mesh.vtr" --resolution 2560 1920
python3 "$root/bench/generate_scene.py" spheres 400 -o "$work/spheres.vtr" --resolution 1280 960
python3 "$root/bench/generate_scene.py" spheres 1 -o "$work/empty.vtr" --resolution 1 1
sed -E 's/resolution 2560 1920/resolution 5120 3840/' "$work/mesh.vtr" >"$work/mesh_4x.vtr"
sed -E 's/resolution 1280 960/resolution 2560 1920/' "$work/glass.vtr" >"$work/glass_4x.vtr"

# One run of the command: prints "wall phases load others", its wall time, the sum of the phases
# --phases reports (rank 0's load, build, render and write, so without mpirun's start and MPI's
# own start and end), rank 0's load and the longest load of the other ranks, in seconds.
timed() {
  local start end phases loads
  start=$(date +%s%N)
  (cd "$work" && "$@" --phases >/dev/null 2>"$work/err") || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  phases=$(grep '^veltra: phases:' "$work/err" | grep -Eo '[0-9.]+ s' |
    awk '{ t += $1 } END { printf "%.3f", t }')
  loads=$(awk '/^veltra: phases:/ { own = $4 } /^veltra: rank [0-9]+ phases:/ && $6 > most { most = $6 }
    END { printf "%.3f %.3f", own, most }' "$work/err")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $phases $loads"
}

# The run of median wall time among lines of "wall phases".
median_of() { sort -g | awk '{ t[NR] = $0 } END { print t[int((NR + 1) / 2)] }'; }
median() {
  for ((i = 0; i < runs; i++)); do timed "$@"; done | median_of
}

# The machine's speed drifts (other work shares it), so the four ways of rendering a scene take
# turns, RUNS times, and each is the median of its turns: one process, the same one process
# started by mpirun (-n 1: no MPI in the process, but mpirun's own start and end, which the
# ranks pay too), and 3 and 5 ranks. Speeds are relative to the plain process ("speed") and to
# mpirun -n 1 ("vs -n 1"); rank 0's phases leave mpirun out, so they are relative to the plain
# process alone.
printf '%-29s %5s %7s %8s %6s %8s %8s %6s %7s %7s\n' scene ranks threads wall speed "vs -n 1" \
  phases speed load0 loadmax
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for case in "mesh.vtr" "glass.vtr --streams rows" "spheres.vtr" "mesh_4x.vtr" \
  "glass_4x.vtr --streams rows"; do
  read -r -a words <<<"$case"
  : >"$work/r1"; : >"$work/rm1"; : >"$work/r3"; : >"$work/r5"
  for ((i = 0; i < runs; i++)); do
    timed "$veltra" --batch -j "$all" "${words[@]}" >>"$work/r1"
    timed "${mpi[@]}" -n 1 "$veltra" --batch -j "$all" "${words[@]}" >>"$work/rm1"
    for ranks in 3 5; do
      timed "${mpi[@]}" -n "$ranks" "$veltra" --batch -j "$((all / ranks))" "${words[@]}" \
        >>"$work/r$ranks"
    done
  done
  read -r one one_phases one_load _ <<<"$(median_of <"$work/r1")"
  read -r m1 m1_phases m1_load _ <<<"$(median_of <"$work/rm1")"
  printf '%-29s %5s %7d %8.3f %6.2f %8s %8.3f %6.2f %7.3f %7s\n' "$case" 1 "$all" "$one" 1 \
    "$(ratio "$m1" "$one")" "$one_phases" 1 "$one_load" -
  printf '%-29s %5s %7d %8.3f %6.2f %8.2f %8.3f %6.2f %7.3f %7s\n' "$case" "-n 1" "$all" "$m1" \
    "$(ratio "$one" "$m1")" 1 "$m1_phases" "$(ratio "$one_phases" "$m1_phases")" "$m1_load" -
  for ranks in 3 5; do
    read -r t t_phases t_load t_others <<<"$(median_of <"$work/r$ranks")"
    printf '%-29s %5d %7d %8.3f %6.2f %8.2f %8.3f %6.2f %7.3f %7.3f\n' "$case" "$ranks" \
      "$((all / ranks))" "$t" "$(ratio "$one" "$t")" "$(ratio "$m1" "$t")" "$t_phases" \
      "$(ratio "$one_phases" "$t_phases")" "$t_load" "$t_others"
  done
done
# mpirun and MPI's start and end alone, for a scene that takes no time; with -n 1 the process
# starts no MPI, so that is mpirun's own start and end.
start=$(median "${mpi[@]}" -n 3 "$veltra" --batch -j 1 empty.vtr | cut -d' ' -f1)
start5=$(median "${mpi[@]}" -n 5 "$veltra" --batch -j 1 empty.vtr | cut -d' ' -f1)
start1=$(median "${mpi[@]}" -n 1 "$veltra" --batch -j 1 empty.vtr | cut -d' ' -f1)
printf 'mpirun, MPI start and end: %.3f s for 3 ranks, %.3f s for 5 (mpirun -n 1: %.3f s)\n' \
  "$start" "$start5" "$start1"

# The broadcast: a 100 MB mesh, rendered at 1 x 1 so that the load is nearly all.
python3 "$root/bench/generate_scene.py" mesh 500000 -o "$work/big.vtr" --resolution 1 1
size=$(stat -c %s "$work/big.vtr")
for ranks in 2 5; do
  (cd "$work" && "${mpi[@]}" -n "$ranks" "$veltra" --batch --stats --phases -j "$((all / ranks))" \
     big.vtr 2>&1 >/dev/null | grep -E "scene sent|phases")
done
echo "(script of $size bytes; rank 0 loads it and builds its hierarchy, then sends it built)"

# The estimate for M machines like this one, on 1 Gbit/s (125 MB/s): mpirun and MPI start as
# measured above; rank 0 loads the scene and builds its hierarchy (the load measured on one
# process), then the built scene goes down a binomial tree, rank 0's link carrying it once to
# each of its log2 M children, while rank 0 renders on its machine alone and the other machines
# wait; then the machines share the rows left; rank 0's link carries the other machines' rows
# (width x 3 bytes + 8 each), which bounds that part from below. Rank 0's machine never takes
# longer than rendering every row itself.
estimate() {  # NAME TOTAL LOAD SCENE_BYTES WIDTH HEIGHT
  awk -v name="$1" -v total="$2" -v load="$3" -v scene="$4" -v w="$5" -v h="$6" -v start="$start" '
  BEGIN {
    render = total - load; rows = h * (w * 3 + 8) / 125e6
    printf "%s: %.3f s in one process, %.3f s of it load and build, %.3f ms a row on all cores, rows over the network %.3f s, built scene %d bytes\n", name, total, load, 1000 * render / h, rows, scene
    for (m = 4; m <= 16; m *= 4) {
      send = log(m) / log(2) * scene / 125e6
      if (send >= render) {
        shared = render
      } else {
        left = render - send; remote = rows * (left / render) * (m - 1) / m
        shared = send + (left / m > remote ? left / m : remote)
        if (shared > render) shared = render
      }
      wall = start + load + shared
      printf "  %2d machines: about %.2f x one (%.3f s: start %.3f, load %.3f, send %.3f, render %.3f)\n", m, total / wall, wall, start, load, send, shared
    }
  }'
}
# The bytes of the built scene, as rank 0 counts them for --stats.
built_bytes() {
  (cd "$work" && "${mpi[@]}" -n 2 "$veltra" --batch --stats -j 1 "$1" 2>&1 >/dev/null |
    sed -nE 's/.*scene sent to [0-9]+ ranks: ([0-9]+) bytes.*/\1/p')
}
sed -E 's/resolution 2560 1920/resolution 1 1/' "$work/mesh.vtr" >"$work/mesh1.vtr"
sed -E 's/resolution 1280 960/resolution 1 1/' "$work/glass.vtr" >"$work/glass1.vtr"
estimate "mesh 100k at 2560 x 1920" "$(median "$veltra" --batch -j "$all" mesh.vtr | cut -d' ' -f1)" \
  "$(median "$veltra" --batch -j "$all" mesh1.vtr | cut -d' ' -f1)" \
  "$(built_bytes mesh1.vtr)" 2560 1920
estimate "glass --streams rows at 1280 x 960" \
  "$(median "$veltra" --batch -j "$all" --streams rows glass.vtr | cut -d' ' -f1)" 0 \
  "$(built_bytes glass1.vtr)" 1280 960
