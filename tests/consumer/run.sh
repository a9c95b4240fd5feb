#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then configures, builds and runs a host
# project that finds the package with find_package(GxSimp).
set -euo pipefail
build_dir=$1 source_dir=$2 cxx_flags=$3 linker_flags=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$source_dir" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
cmake --build "$work/build" -j 2 >/dev/null
"$work/build/consumer"
