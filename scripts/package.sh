#!/usr/bin/env bash
# Builds the Debian packages into build-package/: sonavel_<version>_<arch>.deb and
# sonavel-sounds_<version>_all.deb. Works from a fresh clone (it runs scripts/setup.sh).
#
#   scripts/package.sh [--pack sounds.zip]
#
# The sounds package carries the pack that the build makes from the folder sounds/;
# --pack ships another archive instead (tools/sound-pack/build_pack.py makes one from
# recordings).
# SONAVEL_PACKAGE_REUSE_PAGE=1 embeds the page already built in dist/ (the test suite
# sets it after its own build) instead of building it again.
set -euo pipefail
cd "$(dirname "$0")/.."
pack=""
while [ $# -gt 0 ]; do
  case $1 in
    --pack) pack=$(realpath "$2"); shift 2 ;;
    *) echo "usage: scripts/package.sh [--pack sounds.zip]" >&2; exit 2 ;;
  esac
done
scripts/setup.sh
out=build-package
mkdir -p "$out"
reuse=OFF
if [ "${SONAVEL_PACKAGE_REUSE_PAGE:-}" = 1 ] && [ -f dist/index.html ]; then reuse=ON; fi
# -O2 as in the developer build: GCC 12 at -O3 reports a false -Wrestrict in std::string.
# Hardened as Debian builds its packages (dpkg-buildflags): fortified libc calls,
# stack protector, read-only relocations bound at start-up.
# The packaged app reads the pack by its absolute address, where sonavel-sounds puts it.
# An empty SONAVEL_SOUND_PACK_FILE ships the build's own pack and drops an earlier --pack.
hardening="-O2 -DNDEBUG -D_FORTIFY_SOURCE=2 -fstack-protector-strong"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="$hardening" \
  -DCMAKE_C_FLAGS_RELEASE="$hardening" -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DSONAVEL_TESTS=OFF -DSONAVEL_FUZZ=OFF -DSONAVEL_PREBUILT_PAGE=$reuse \
  -DSONAVEL_SOUND_PACK_URL=file:///usr/share/sonavel/sounds.zip -DSONAVEL_SOUND_PACK_CA_FILE= \
  -DSONAVEL_SOUND_PACK_FILE="$pack" >"$out/configure.log"
cmake --build "$out"
rm -f "$out"/*.deb
(cd "$out" && cpack -G DEB >cpack.log)
ls -l "$out"/*.deb
