#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the demo job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target gxsimp_cli >/dev/null
build/release/apps/gxsimp/gxsimp demo "$@"
