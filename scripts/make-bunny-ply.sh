#!/usr/bin/env bash
# Writes examples/models/bunny.ply, the Stanford bunny of the gallery's bunny.vtr, from the npm
# package "bunny" (its vertices and faces as JavaScript arrays, public domain): installs the
# package into a temporary directory and writes its mesh as a binary little-endian PLY file of
# float coordinates and int indices, in the package's order. Needs node and npm.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/examples/models/bunny.ply}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-audit --no-fund --no-save bunny@1.0.1 >/dev/null)
mkdir -p "$(dirname "$out")"
NODE_PATH="$work/node_modules" node - "$out" <<'JS'
const fs = require("fs");
const { positions, cells } = require("bunny");
const header =
  "ply\nformat binary_little_endian 1.0\n" +
  "comment the Stanford bunny, from the npm package bunny 1.0.1\n" +
  `element vertex ${positions.length}\n` +
  "property float x\nproperty float y\nproperty float z\n" +
  `element face ${cells.length}\n` +
  "property list uchar int vertex_indices\nend_header\n";
const body = Buffer.alloc(positions.length * 12 + cells.length * 13);
let at = 0;
for (const p of positions) for (const c of p) at = body.writeFloatLE(c, at);
for (const cell of cells) {
  at = body.writeUInt8(3, at);
  for (const i of cell) at = body.writeInt32LE(i, at);
}
fs.writeFileSync(process.argv[2], Buffer.concat([Buffer.from(header, "ascii"), body]));
console.log(`${process.argv[2]}: ${positions.length} vertices, ${cells.length} triangles`);
JS
