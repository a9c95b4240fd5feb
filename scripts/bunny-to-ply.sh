#!/usr/bin/env bash
# Writes the Stanford bunny (from the npm package "bunny": positions and cells as
# JavaScript arrays) as an ASCII PLY file that gxsimp reads.
#
#   scripts/bunny-to-ply.sh [OUTPUT.ply] [bunny.js]
#
# OUTPUT defaults to bunny.ply in the current folder. Without bunny.js the package is
# fetched with `npm pack` into a temporary folder. Needs node (and npm when fetching).
set -euo pipefail

OUT="${1:-bunny.ply}"
SRC="${2:-}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

if [[ -z "$SRC" ]]; then
  command -v npm >/dev/null || { echo "bunny-to-ply: npm is missing" >&2; exit 1; }
  (cd "$TMP" && npm pack --silent bunny@1.0.1 >/dev/null && tar -xzf bunny-*.tgz)
  SRC="$TMP/package/index.js"
fi
command -v node >/dev/null || { echo "bunny-to-ply: node is missing" >&2; exit 1; }

# Written beside the target and renamed, so a failed run leaves no partial file.
node - "$(realpath "$SRC")" "$OUT.tmp" <<'JS'
const fs = require("fs");
const [src, out] = process.argv.slice(2);
const { positions, cells } = require(src);
const lines = [
  "ply", "format ascii 1.0", "comment Stanford bunny, from the npm package bunny",
  `element vertex ${positions.length}`, "property float x", "property float y", "property float z",
  `element face ${cells.length}`, "property list uchar int vertex_indices", "end_header",
  ...positions.map((p) => p.join(" ")),
  ...cells.map((c) => `${c.length} ${c.join(" ")}`),
];
fs.writeFileSync(out, lines.join("\n") + "\n");
console.log(`bunny-to-ply: ${positions.length} vertices, ${cells.length} triangles`);
JS
mv "$OUT.tmp" "$OUT"
echo "bunny-to-ply: wrote $OUT"
