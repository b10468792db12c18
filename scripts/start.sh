#!/usr/bin/env bash
# Set-up, build, then start Sonavel. Builds only the app and the sound pack it
# installs from (build/share/sonavel/sounds.zip), not the tests and fuzzers
# that scripts/build.sh also builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DSONAVEL_WERROR=ON
cmake --build build --target sonavel sound_pack
exec build/host/sonavel
