#!/usr/bin/env bash
# Shows that two builds of veltra give the same results: every scene is rendered with --batch by
# both, on one thread and on many, and their standard output, exit status and image files are
# compared byte for byte (standard error may differ: new notes go there).
#   scripts/same-output.sh OLD_BINARY NEW_BINARY [SCENE.vtr...]
# Without scenes it renders the example gallery. A scene is rendered in a scratch directory
# that holds links to the files beside it, since its includes are read from the working
# directory. THREADS (default: the number of cores) is the "many". Prints one line per render
# and exits 1 when any differs.
set -uo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY [SCENE.vtr...]" >&2
  exit 64
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
scenes=("$@")
[[ ${#scenes[@]} -eq 0 ]] && scenes=("$root"/examples/*.vtr)
many=${THREADS:-$(nproc)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Renders scene with binary on threads threads into directory run: its files, its output and
# its status.
render() {
  local binary=$1 scene=$2 threads=$3 run=$4
  mkdir -p "$run"
  for file in "$(dirname "$scene")"/*; do ln -s "$file" "$run/" 2>/dev/null; done
  (cd "$run" && "$binary" --batch -j "$threads" "$(basename "$scene")" >.stdout 2>/dev/null
   echo $? >.status)
  find "$run" -maxdepth 1 -type l -delete
}

differ=0
for scene in "${scenes[@]}"; do
  scene=$(realpath "$scene")
  for threads in 1 "$many"; do
    rm -rf "$scratch/old" "$scratch/new"
    render "$old" "$scene" "$threads" "$scratch/old"
    render "$new" "$scene" "$threads" "$scratch/new"
    outputs=$(cd "$scratch/new" && ls | tr '\n' ' ')
    if diff -r "$scratch/old" "$scratch/new" >/dev/null; then
      echo "same     $(basename "$scene") -j$threads: status $(cat "$scratch/new/.status"), $outputs"
    else
      echo "DIFFERS  $(basename "$scene") -j$threads:"
      diff -r "$scratch/old" "$scratch/new" | head -5
      differ=1
    fi
  done
done
exit $differ
