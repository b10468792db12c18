#!/usr/bin/env bash
# Configures and builds the page and the host into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DSONAVEL_WERROR=ON "$@"
cmake --build build
