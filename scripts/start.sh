#!/usr/bin/env bash
# Set-up, build, then start Sonavel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/host/sonavel
