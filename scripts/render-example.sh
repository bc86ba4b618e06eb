#!/usr/bin/env bash
# Builds Veltra and renders the showcase scene without a window (writes examples/showcase.png).
# Give another scene of examples/ as the argument to render that one instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
bash scripts/build-release.sh --target veltra
cd examples
"$root/build/veltra" --batch "${1:-showcase.vtr}"
# The progress bar ends its line only when the next output comes.
echo
echo "The image is in $root/examples, under the name printed after \"Rendering to:\"."
