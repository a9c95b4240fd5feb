#!/usr/bin/env bash
# Checks .gltf/.glb files with the Khronos glTF validator and prints the errors of each.
#
#   scripts/validate-gltf.sh FILE...
#
# Prints one line per file ("FILE: valid" or "FILE: N error(s)") followed by one indented
# line per error (code, JSON pointer, message); warnings are counted, not listed.
# Exit status: 0 when every file is valid, 1 when any file has errors or cannot be read,
# 2 when the validator cannot be run (no Node.js or npm, or its installation failed).
#
# Needs Node.js and npm (Debian: nodejs and npm; scripts/setup-deps.sh --bench installs
# npm where it is missing). On first use the validator (npm package gltf-validator, pinned)
# is installed into ${GXSIMP_GLTF_VALIDATOR_DIR:-${XDG_CACHE_HOME:-~/.cache}/gxsimp/gltf-validator};
# later runs use that copy without the network.
set -euo pipefail

VALIDATOR_VERSION=2.0.0-dev.3.10
CACHE_DIR=${GXSIMP_GLTF_VALIDATOR_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/gxsimp/gltf-validator}
INSTALL_DIR=$CACHE_DIR/$VALIDATOR_VERSION
MODULE=$INSTALL_DIR/node_modules/gltf-validator

if [[ $# -eq 0 ]]; then
  echo "usage: $0 FILE..." >&2
  exit 2
fi
if ! command -v node >/dev/null; then
  echo "validate-gltf: Node.js (node) is not installed" >&2
  exit 2
fi

# Installs into a private folder first and renames it into place, so that runs started
# side by side never see a half-installed copy.
install_validator() {
  if ! command -v npm >/dev/null; then
    echo "validate-gltf: npm is not installed (needed once to fetch gltf-validator)" >&2
    return 1
  fi
  mkdir -p "$CACHE_DIR"
  local staging
  staging=$(mktemp -d "$CACHE_DIR/.install-XXXXXX")
  echo "validate-gltf: installing gltf-validator $VALIDATOR_VERSION into $INSTALL_DIR" >&2
  if ! npm install --prefix "$staging" --no-audit --no-fund --loglevel=error \
      "gltf-validator@$VALIDATOR_VERSION" >&2; then
    rm -rf "$staging"
    echo "validate-gltf: npm could not install gltf-validator" >&2
    return 1
  fi
  mv -T "$staging" "$INSTALL_DIR" 2>/dev/null || rm -rf "$staging"  # another run was first
  [[ -f "$MODULE/package.json" ]]
}

if [[ ! -f "$MODULE/package.json" ]]; then
  install_validator || exit 2
fi

GLTF_VALIDATOR_MODULE=$MODULE exec node - "$@" <<'EOF'
const fs = require('fs');
const path = require('path');
const validator = require(process.env.GLTF_VALIDATOR_MODULE);

// External buffers and images are read from beside the file.
function readBeside(file) {
  return (uri) => new Promise((resolve, reject) => {
    fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (err, data) => {
      if (err) reject(err.toString()); else resolve(new Uint8Array(data));
    });
  });
}

async function validate(file) {
  let bytes;
  try {
    bytes = new Uint8Array(fs.readFileSync(file));
  } catch (err) {
    console.log(`${file}: cannot read: ${err.message}`);
    return false;
  }
  let report;
  try {
    report = await validator.validateBytes(bytes, {
      uri: path.basename(file),
      maxIssues: 0,  // no limit
      externalResourceFunction: readBeside(file),
    });
  } catch (err) {
    console.log(`${file}: not a glTF asset: ${err}`);
    return false;
  }
  const errors = report.issues.messages.filter((m) => m.severity === 0);
  const warnings = report.issues.numWarnings;
  const tail = warnings ? ` (${warnings} warning${warnings === 1 ? '' : 's'})` : '';
  if (errors.length === 0) {
    console.log(`${file}: valid${tail}`);
    return true;
  }
  console.log(`${file}: ${errors.length} error${errors.length === 1 ? '' : 's'}${tail}`);
  for (const m of errors) console.log(`  ${m.code} at ${m.pointer || '/'}: ${m.message}`);
  return false;
}

(async () => {
  let allValid = true;
  for (const file of process.argv.slice(2)) allValid = (await validate(file)) && allValid;
  process.exit(allValid ? 0 : 1);
})();
EOF
