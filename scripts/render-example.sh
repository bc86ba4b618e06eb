#!/usr/bin/env bash
# Builds Veltra and renders the bundled example scene without a window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target veltra
cd examples
"$root/build/veltra" --batch example.vtr
