#!/usr/bin/env bash
# Installs the peer libraries, fetches the models, builds the bench preset and runs the
# benchmarks: all of them, or the ones named.
#   scripts/bench.sh                          every bench/*.cpp
#   scripts/bench.sh load_bench               just that one
#   scripts/bench.sh NAME -- --benchmark_filter=Dragon   arguments after -- go to each run
# The executables find the models through GXSIMP_BENCH_DATA (set here to bench/data).
set -euo pipefail
cd "$(dirname "$0")/.."

names=()
extra=()
while [[ $# -gt 0 ]]; do
  if [[ "$1" == "--" ]]; then
    shift
    extra=("$@")
    break
  fi
  names+=("$1")
  shift
done
if [[ ${#names[@]} -eq 0 ]]; then
  for source in bench/*.cpp; do
    names+=("$(basename "$source" .cpp)")
  done
fi

scripts/setup-deps.sh --bench
scripts/fetch-bench-data.sh
export GXSIMP_BENCH_DATA="$PWD/bench/data"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"

BIN=build/bench/bench/bin
status=0
for name in "${names[@]}"; do
  if [[ ! -x "$BIN/$name" ]]; then
    echo "bench: no benchmark named $name (bench/$name.cpp)" >&2
    status=1
    continue
  fi
  echo
  echo "=== $name"
  "$BIN/$name" ${extra[@]+"${extra[@]}"} || { echo "bench: $name failed" >&2; status=1; }
done
exit $status
