#!/usr/bin/env bash
# Runs one fuzz harness (or all of them, one after the other) with libFuzzer.
#
#   scripts/fuzz.sh NAME SECONDS [LIBFUZZER OPTIONS...]
#   NAME: graph | import | gltf_roundtrip | all
#
# Builds the fuzz preset (clang-14, build/fuzz) when needed, installing clang-14 and its
# runtime with apt when they are missing. The harness starts from its committed seeds
# (tests/fuzz/corpus/NAME) and regressions (tests/fuzz/regressions/NAME); what it learns
# goes to build/fuzz/corpus/NAME, and a crash, leak or timeout leaves its input in
# build/fuzz/crashes/NAME/. Shrink one with
#   build/fuzz/tests/fuzz/fuzz_NAME -minimize_crash=1 -runs=10000 CRASH_FILE
# and commit it under tests/fuzz/regressions/NAME/ with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 graph|import|gltf_roundtrip|all SECONDS [LIBFUZZER OPTIONS...]" >&2
  exit 2
}
[[ $# -ge 2 ]] || usage
name=$1
seconds=$2
shift 2
[[ $seconds =~ ^[0-9]+$ ]] || usage
harnesses=(graph import gltf_roundtrip)
case $name in
  all) ;;
  graph | import | gltf_roundtrip) harnesses=("$name") ;;
  *) usage ;;
esac

# The compiler and its fuzzer runtime (Debian's clang).
if ! command -v clang++-14 >/dev/null ||
  ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq clang-14 libclang-rt-14-dev
fi

if [[ ! -f build/fuzz/CMakeCache.txt ]]; then
  cmake --preset fuzz >/dev/null
fi
targets=()
for h in "${harnesses[@]}"; do targets+=(--target "fuzz_$h"); done
cmake --build build/fuzz -j "$(nproc)" "${targets[@]}"

# Longest input per harness: room for the largest seeds, small enough to stay fast.
declare -A max_len=([graph]=8192 [import]=32768 [gltf_roundtrip]=4096)

status=0
for h in "${harnesses[@]}"; do
  work=build/fuzz/corpus/$h
  crashes=build/fuzz/crashes/$h
  mkdir -p "$work" "$crashes" "tests/fuzz/regressions/$h"
  echo "== fuzz_$h for ${seconds}s (new inputs: $work, crashes: $crashes)"
  lsan=""
  # Leaks inside the importer library itself (see the file) do not stop the search.
  [[ $h == import ]] && lsan="suppressions=$PWD/tests/fuzz/lsan-assimp.supp"
  # The entropic schedule's bookkeeping over the graph harness's many features took two thirds
  # of its time.
  if ! LSAN_OPTIONS="${LSAN_OPTIONS:-}${LSAN_OPTIONS:+:}$lsan" build/fuzz/tests/fuzz/"fuzz_$h" -entropic=0 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
    -max_len="${max_len[$h]}" -print_final_stats=1 -artifact_prefix="$crashes/" "$@" \
    "$work" "tests/fuzz/corpus/$h" "tests/fuzz/regressions/$h"; then
    echo "fuzz_$h stopped on a finding: see $crashes" >&2
    status=1
  fi
done
exit $status
