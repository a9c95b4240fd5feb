#!/usr/bin/env bash
# Loads .glb/.gltf files as a web viewer would: three.js's GLTFLoader.parse in Node.js (no
# browser, no textures decoded), and prints one line per file: scene objects, meshes,
# distinct geometries, triangles and the world box, or why loading failed.
#
#   scripts/three-load.sh FILE...
#
# Exit status: 0 when every file loads, 1 when any fails, 2 when it cannot run (no Node.js
# or npm, or the installation of three.js failed).
#
# On first use three.js (npm package three, pinned) is installed into
# ${GXSIMP_THREE_DIR:-${XDG_CACHE_HOME:-~/.cache}/gxsimp/three}; later runs use that copy
# without the network.
set -euo pipefail

THREE_VERSION=0.170.0
CACHE_DIR=${GXSIMP_THREE_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/gxsimp/three}
INSTALL_DIR=$CACHE_DIR/$THREE_VERSION

if [[ $# -eq 0 ]]; then
  echo "usage: $0 FILE..." >&2
  exit 2
fi
if ! command -v node >/dev/null; then
  echo "three-load: Node.js (node) is not installed" >&2
  exit 2
fi
if [[ ! -f $INSTALL_DIR/node_modules/three/package.json ]]; then
  if ! command -v npm >/dev/null; then
    echo "three-load: npm is not installed (needed once to install three.js)" >&2
    exit 2
  fi
  mkdir -p "$INSTALL_DIR"
  [[ -f $INSTALL_DIR/package.json ]] || echo '{"private":true}' >"$INSTALL_DIR/package.json"
  if ! (cd "$INSTALL_DIR" && npm install --no-audit --no-fund --silent "three@$THREE_VERSION" >&2); then
    echo "three-load: installing three@$THREE_VERSION failed" >&2
    exit 2
  fi
fi
THREE_DIR=$INSTALL_DIR exec node "$(dirname "$0")/three-load.mjs" "$@"
