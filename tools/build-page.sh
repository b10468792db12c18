#!/usr/bin/env bash
# Builds the page into dist/, installing its npm dependencies first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/node-env.sh
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run --silent build
