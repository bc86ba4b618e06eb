#!/usr/bin/env bash
# scripts/same-output.sh over one small scene: a binary against itself is the same on one and
# on two threads; against a wrapper that prints one more line, every render differs.
#   same_output_test.sh VELTRA_BINARY
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
veltra=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\n"%s" "$@"\nstatus=$?\necho one more line\nexit $status\n' "$veltra" >"$work/louder"
chmod +x "$work/louder"
scene="$root/examples/example.vtr"

same=$(THREADS=2 bash "$root/scripts/same-output.sh" "$veltra" "$veltra" "$scene")
status=$?
echo "$same"
[[ $status -eq 0 ]] || { echo "FAIL: a binary differs from itself (status $status)"; exit 1; }
[[ $(grep -c '^same     example.vtr -j[12]: status 0, example.ppm' <<<"$same") -eq 2 ]] ||
  { echo "FAIL: expected two same renders"; exit 1; }

differs=$(THREADS=2 bash "$root/scripts/same-output.sh" "$veltra" "$work/louder" "$scene")
status=$?
echo "$differs"
[[ $status -eq 1 ]] || { echo "FAIL: a changed standard output passed (status $status)"; exit 1; }
[[ $(grep -c '^DIFFERS  example.vtr -j[12]:' <<<"$differs") -eq 2 ]] ||
  { echo "FAIL: expected two renders that differ"; exit 1; }
echo "PASS"
