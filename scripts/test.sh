#!/usr/bin/env bash
# Builds Veltra and runs every test: once in a release build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (stopping at the first report).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

bash scripts/build-release.sh
# Tests that could not run here say why; ctest itself only counts them.
skip_reasons() { grep -h "^SKIPPED:" "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true; }

ctest --test-dir build --output-on-failure -j"$jobs"
skip_reasons build

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_SANITIZE=ON \
      -DVELTRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
skip_reasons build-sanitize
echo "veltra: the release and the sanitizer suites passed"
