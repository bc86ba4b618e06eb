#!/usr/bin/env bash
# Save-to-screen latency of watch mode in the window, on a private Xvfb display: for each
# 1280 x 960 benchmark scene, veltra --watch --phases renders it once, then the scene is saved
# (a new file renamed over it) RUNS times, each after the last round is done, and the figures
# veltra prints per round are collected: from the moment the watcher saw the save to the preview
# on the display, and to the finished image written. Prints the median and the worst of each.
#   bench/watch_latency.sh [RUNS] [VELTRA]   (RUNS 10 by default; VELTRA: a built binary to use
#                                             instead of building the release one)
set -euo pipefail
runs=${1:-10}
if [[ -n "${2:-}" ]]; then
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  veltra=$(realpath "$2")
  all=$(nproc)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
else
  source "$(dirname "$0")/prepare.sh" "xvfb xdotool x11-utils"
fi

xvfb_pid=""
veltra_pid=""
stop() {
  [[ -n $veltra_pid ]] && kill "$veltra_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

if [[ -f /work/shared/bench/bench_spheres_1280x960.vtr ]]; then
  cp /work/shared/bench/bench_spheres_1280x960.vtr "$work/spheres_1280x960.vtr"
else
  python3 "$root/bench/generate_scene.py" spheres 400 -o "$work/spheres_1280x960.vtr" --resolution 1280 960
fi
python3 "$root/bench/generate_scene.py" mesh 10000 -o "$work/mesh10k_1280x960.vtr" --resolution 1280 960

wait_for() {  # tenths of a second, command
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
rounds_at_least() { [[ $(grep -c 'save to preview' "$work/err.txt" || true) -ge $1 ]]; }

printf '%-20s %5s %16s %16s %16s\n' scene saves 'preview median' 'preview worst' 'image median'
for scene in spheres_1280x960 mesh10k_1280x960; do
  cd "$work"
  "$veltra" --watch --phases -j "$all" "$scene.vtr" >"$work/out.txt" 2>"$work/err.txt" &
  veltra_pid=$!
  window=""
  for ((i = 0; i < 100; i++)); do
    window=$(xdotool search --name veltraMOB 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { echo "no window for $scene" >&2; exit 1; }
  sleep 0.3
  xdotool windowfocus --sync "$window" key space
  title_done() { xdotool getwindowname "$window" | grep -q 'done in'; }
  wait_for 600 title_done ||
    { echo "the first render of $scene did not finish" >&2; exit 1; }
  for ((n = 1; n <= runs; n++)); do
    { cat "$scene.vtr"; echo "; save $n"; } >"$scene.new" && mv "$scene.new" "$scene.vtr"
    wait_for 600 rounds_at_least "$n" ||
      { echo "save $n of $scene gave no round" >&2; tail -c 600 "$work/err.txt" >&2; exit 1; }
  done
  kill "$veltra_pid"
  wait "$veltra_pid" 2>/dev/null || true
  veltra_pid=""
  figures=$(grep -o 'save to preview [0-9.]* ms, to image [0-9.]* ms' "$work/err.txt")
  median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  preview=$(awk '{ print $4 }' <<<"$figures")
  image=$(awk '{ print $8 }' <<<"$figures")
  printf '%-20s %5d %13s ms %13s ms %13s ms\n' "$scene" "$(wc -l <<<"$figures")" \
    "$(median <<<"$preview")" "$(sort -g <<<"$preview" | tail -n 1)" "$(median <<<"$image")"
done
