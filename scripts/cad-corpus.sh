#!/usr/bin/env bash
# Builds the CAD corpus for bench/cad/cad_corpus_bench: renders every OpenSCAD model in
# bench/cad/scad/ to binary STL and, when the bench build has it, writes the OpenCASCADE
# parts of occt_models. The rendered files are not kept in git.
#
# Usage: scripts/cad-corpus.sh [folder]     (default bench/data/cad)
#   folder/scad/NAME.stl   one per bench/cad/scad/NAME.scad
#   folder/occt/NAME.stl   from build/bench/bench/bin/occt_models (configure and build the
#                          bench preset first; skipped with a note when it is missing)
# Environment: OPENSCAD (default openscad), OCCT_MODELS (path of the occt_models program).
# Idempotent: a model is rendered again only when its source is newer than its STL; renders
# whose source is gone are removed.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:-$ROOT/bench/data/cad}"
OPENSCAD="${OPENSCAD:-openscad}"
OCCT_MODELS="${OCCT_MODELS:-$ROOT/build/bench/bench/bin/occt_models}"

command -v "$OPENSCAD" >/dev/null || { echo "cad-corpus: $OPENSCAD is missing (apt-get install openscad)" >&2; exit 1; }
mkdir -p "$OUT/scad" "$OUT/occt"

# Renders of models that are no longer in the source tree would linger in the corpus.
for stl in "$OUT"/scad/*.stl; do
  [[ -e "$stl" && ! -f "$ROOT/bench/cad/scad/$(basename "$stl" .stl).scad" ]] && rm -f "$stl"
done

failed=0
for src in "$ROOT"/bench/cad/scad/*.scad; do
  name="$(basename "$src" .scad)"
  stl="$OUT/scad/$name.stl"
  [[ -f "$stl" && "$stl" -nt "$src" ]] && continue
  start=$(date +%s%N)
  if "$OPENSCAD" --export-format binstl -o "$stl.tmp.stl" "$src" >"$OUT/scad/$name.log" 2>&1; then
    mv "$stl.tmp.stl" "$stl"
    rm -f "$OUT/scad/$name.log"
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    printf 'cad-corpus: %-28s %6d ms\n' "$name" "$ms"
  else
    rm -f "$stl.tmp.stl"
    echo "cad-corpus: $name FAILED (see $OUT/scad/$name.log)" >&2
    failed=1
  fi
done

if [[ -x "$OCCT_MODELS" ]]; then
  "$OCCT_MODELS" "$OUT/occt"
else
  echo "cad-corpus: $OCCT_MODELS not built; OpenCASCADE parts skipped" \
       "(cmake --preset bench && cmake --build --preset bench --target occt_models)" >&2
fi

echo "cad-corpus: $(ls "$OUT"/scad/*.stl 2>/dev/null | wc -l) OpenSCAD and" \
     "$(ls "$OUT"/occt/*.stl 2>/dev/null | wc -l) OpenCASCADE models in $OUT"
exit $failed
