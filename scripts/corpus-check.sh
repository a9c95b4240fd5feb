#!/usr/bin/env bash
# Runs the release tool over every file of a model corpus nobody here wrote and sorts out
# what goes wrong. Default corpus: Debian's assimp-testmodels (/usr/share/assimp/models,
# some files broken on purpose).
#
#   scripts/corpus-check.sh [FOLDER]
#
# For each file: `gxsimp info FILE`, and when that succeeds `gxsimp lod FILE --levels
# 0.5,0.1 --format glb -o TMP`, each under `timeout 60` and a memory cap (CORPUS_MEMORY_MB,
# default 4096). A file is
#   read       info exits 0
#   refused    info exits 1 with exactly one "gxsimp: error:" line on stderr
#   crash      a signal, an exit code other than 0 and 1, or an exit 1 without exactly
#              one error line (info or lod)
#   hang       info or lod ran into the timeout
#   level      info succeeded but lod exited 1 (a readable model failed at a level)
# Every .glb/.gltf that lod writes goes through scripts/validate-gltf.sh when that script
# exists. Prints a summary table and the lists; exits 0 when there is no crash, hang,
# level failure or invalid output.
set -uo pipefail

cd "$(dirname "$0")/.."
corpus=${1:-/usr/share/assimp/models}
limit_kb=$(( ${CORPUS_MEMORY_MB:-4096} * 1024 ))
[[ -d "$corpus" ]] || { echo "corpus-check: no folder $corpus" >&2; exit 2; }

tool=build/release/apps/gxsimp/gxsimp
cmake --preset release >/dev/null && cmake --build --preset release -j 2 --target gxsimp_cli >/dev/null || {
  echo "corpus-check: cannot build the release tool" >&2
  exit 2
}
validator=""
[[ -x scripts/validate-gltf.sh ]] && validator=scripts/validate-gltf.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the tool under the time and memory limits; stderr to $work/err. Prints the exit code.
run_tool() {
  ( ulimit -v "$limit_kb"; exec timeout -k 5 60 "$tool" "$@" ) >/dev/null 2>"$work/err" </dev/null
  echo $?
}
error_lines() { grep -c '^gxsimp: error:' "$work/err"; }
first_line() { head -n 1 "$work/err" | cut -c 1-160; }

# Sorts one run into ok / refused / crash / hang (refused: exit 1 with one error line).
classify() {
  local rc=$1
  if [[ $rc -eq 0 ]]; then echo ok
  elif [[ $rc -eq 124 || $rc -eq 137 ]]; then echo hang
  elif [[ $rc -eq 1 && $(error_lines) -eq 1 ]]; then echo refused
  else echo crash
  fi
}

files=0 read_ok=0 refused=0 outputs=0 validated=0
crashes=() hangs=() level_failures=() invalid=()
declare -A refused_by_format read_by_format

while IFS= read -r -d '' file; do
  files=$((files + 1))
  name=${file##*/}
  ext=none
  [[ "$name" == *.* ]] && ext=${name##*.} && ext=${ext,,}
  rc=$(run_tool info "$file")
  case $(classify "$rc") in
    ok) read_ok=$((read_ok + 1)); read_by_format[$ext]=$(( ${read_by_format[$ext]:-0} + 1 )) ;;
    refused) refused=$((refused + 1)); refused_by_format[$ext]=$(( ${refused_by_format[$ext]:-0} + 1 )); continue ;;
    hang) hangs+=("info $file"); continue ;;
    crash) crashes+=("info $file (exit $rc): $(first_line)"); continue ;;
  esac

  out="$work/out"
  rm -rf "$out"
  rc=$(run_tool lod "$file" --levels 0.5,0.1 --format glb -o "$out")
  case $(classify "$rc") in
    ok) ;;
    hang) hangs+=("lod $file") ;;
    refused) level_failures+=("$file: $(first_line)") ;;
    crash)
      if [[ $rc -eq 1 ]]; then level_failures+=("$file: $(first_line) (and $(($(wc -l <"$work/err") - 1)) more line(s))")
      else crashes+=("lod $file (exit $rc): $(first_line)"); fi ;;
  esac

  shopt -s nullglob
  written=("$out"/*.glb "$out"/*.gltf)
  shopt -u nullglob
  outputs=$((outputs + ${#written[@]}))
  if [[ -n "$validator" && ${#written[@]} -gt 0 ]]; then
    validated=$((validated + ${#written[@]}))
    if ! "$validator" "${written[@]}" >"$work/validation" 2>&1; then
      # Find out which of them failed.
      for w in "${written[@]}"; do
        "$validator" "$w" >/dev/null 2>&1 || invalid+=("$file -> $(basename "$w")")
      done
    fi
  fi
done < <(find "$corpus" -type f -print0 | sort -z)

printf '\ncorpus %s\n' "$corpus"
printf '  %-26s %6d\n' "files" "$files" \
  "read" "$read_ok" \
  "refused with a clean error" "$refused" \
  "crashes" "${#crashes[@]}" \
  "hangs" "${#hangs[@]}" \
  "level failures" "${#level_failures[@]}" \
  "glTF outputs written" "$outputs"
if [[ -n "$validator" ]]; then
  printf '  %-26s %6d\n' "outputs validated" "$validated" "invalid outputs" "${#invalid[@]}"
else
  printf '  %-26s %6s\n' "invalid outputs" "n/a (no scripts/validate-gltf.sh)"
fi
printf '\nread / refused per extension:\n'
for ext in $(printf '%s\n' "${!read_by_format[@]}" "${!refused_by_format[@]}" | sort -u); do
  printf '  %-8s %4d / %d\n' "$ext" "${read_by_format[$ext]:-0}" "${refused_by_format[$ext]:-0}"
done
list() {
  local title=$1; shift
  [[ $# -eq 0 ]] && return
  printf '\n%s (%d):\n' "$title" "$#"
  printf '  %s\n' "$@"
}
list "crashes" "${crashes[@]}"
list "hangs" "${hangs[@]}"
list "level failures" "${level_failures[@]}"
list "invalid outputs" "${invalid[@]}"

[[ ${#crashes[@]} -eq 0 && ${#hangs[@]} -eq 0 && ${#level_failures[@]} -eq 0 && ${#invalid[@]} -eq 0 ]]
