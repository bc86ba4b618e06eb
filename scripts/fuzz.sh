#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while with a fixed seed.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Seeds come from examples/, tests/fuzz/seeds/ (load/ for every target, <target>/ for its own) and
# the kept regression inputs of every target; tests/fuzz/load.dict lists the language's words. A failing input is copied to
# tests/fuzz/regressions/<target>/ (so that the normal suite replays it) and the script fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
VELTRA_DEPS_EXTRA="clang-14 libclang-rt-14-dev" bash scripts/deps.sh
seconds=${1:-120}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(load_fuzzer)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRA_FUZZ=ON -DVELTRA_BUILD_TESTS=OFF -DVELTRA_BUILD_BENCH=OFF -DVELTRA_WITH_SDL=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  name=${target%_fuzzer}
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  cp examples/*.vtr "$work/corpus/" 2>/dev/null || true
  cp tests/fuzz/regressions/*/* "$work/corpus/" 2>/dev/null || true
  cp tests/fuzz/seeds/load/* "$work/corpus/"
  if [[ -d tests/fuzz/seeds/$name ]]; then cp tests/fuzz/seeds/"$name"/* "$work/corpus/"; fi
  echo "fuzzing $target for ${seconds}s"
  if ! (cd "$work" && "$root/build-fuzz/fuzz/$target" -seed=1 -max_total_time="$seconds" \
          -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
          -dict="$root/tests/fuzz/load.dict" \
          -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log"); then
    status=1
    tail -n 60 "$work/log" >&2
    mkdir -p tests/fuzz/regressions/"$name"
    for failing in "$work"/artifacts/*; do
      [[ -f $failing ]] || continue
      cp "$failing" tests/fuzz/regressions/"$name"/"$(basename "$failing")"
      echo "kept tests/fuzz/regressions/$name/$(basename "$failing")" >&2
    done
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/log" || true
  fi
  rm -rf "$work"
done
exit $status
