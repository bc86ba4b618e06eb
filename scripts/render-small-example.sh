#!/usr/bin/env bash
# Renders one example scene at 40 x 30 as a PPM, the form the end-to-end test compares.
# Usage: render-small-example.sh VELTRA NAME DIR [OPTION...]
#   VELTRA  the veltra binary
#   NAME    an example scene, examples/NAME.vtr
#   DIR     an empty directory; the examples (and their models/) are copied there and
#           DIR/NAME.ppm is written
#   OPTION  options for veltra besides --batch (default: -j 1)
set -euo pipefail
veltra="$1"
name="$2"
dir="$3"
shift 3
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(-j 1)
root="$(cd "$(dirname "$0")/.." && pwd)"
cp "$root"/examples/*.vtr "$root"/examples/*.inc "$dir"/
cp -r "$root"/examples/models "$dir"/
sed -E -i \
  -e 's/^([[:space:]]*)resolution[[:space:]]+[0-9]+[[:space:]]+[0-9]+/\1resolution 40 30/' \
  -e 's/^([[:space:]]*)output_type[[:space:]]+"[a-z]+"/\1output_type "ppm"/' \
  "$dir/$name.vtr"
cd "$dir"
"$veltra" --batch "${options[@]}" "$name.vtr"
