#!/usr/bin/env bash
# Renders random scenes (bench/random_scene.py) with a reference binary at one thread and with a
# build at one and several threads on each box test, and compares standard output, status and
# image bytes. Prints each seed that differs and the count; exits 1 when any differ.
#   bench/random_identity.sh REFERENCE [VELTRA] [FIRST_SEED] [COUNT]
set -euo pipefail
reference=${1:?usage: bench/random_identity.sh REFERENCE [VELTRA] [FIRST_SEED] [COUNT]}
root="$(cd "$(dirname "$0")/.." && pwd)"
veltra=${2:-$root/build-dev/veltra}
first=${3:-1}
count=${4:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Standard output and status into NAME.out, the image into NAME.ppm (none when nothing is written).
run() {
  local name=$1 simd=$2 threads=$3 binary=$4
  rm -f img.ppm
  local status=0
  VELTRA_SIMD=$simd "$binary" --batch -j "$threads" s.vtr >"$name.out" 2>/dev/null || status=$?
  echo "status $status" >>"$name.out"
  if [[ -e img.ppm ]]; then mv img.ppm "$name.ppm"; else rm -f "$name.ppm"; fi
}

same() {
  cmp -s "$1.out" "$2.out" || return 1
  [[ ! -e "$1.ppm" && ! -e "$2.ppm" ]] && return 0
  cmp -s "$1.ppm" "$2.ppm"
}

differ=0
for ((seed = first; seed < first + count; seed++)); do
  python3 "$root/bench/random_scene.py" "$seed" img >s.vtr
  run expected "" 1 "$reference"
  for way in "avx2 1" "sse2 1" "avx2 4" "sse2 3"; do
    read -r simd threads <<<"$way"
    run got "$simd" "$threads" "$veltra"
    if ! same expected got; then
      echo "seed $seed differs (VELTRA_SIMD=$simd -j $threads)"
      differ=$((differ + 1))
    fi
  done
done
echo "$count scenes from seed $first, 4 ways each: $differ differ"
[[ $differ -eq 0 ]]
