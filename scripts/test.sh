#!/usr/bin/env bash
# Set-up, build, then every test suite: host (unit, crash, functional),
# page unit, page in Chromium, the sound-pack tools, the desktop end-to-end tests,
# and the Debian packages.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
# The Node that setup chose, for npm test and the tools run below.
. tools/node-env.sh
scripts/build.sh || exit 1

# Distributions build with -DCMAKE_BUILD_TYPE=Release and their own flags: the
# host's unit tests on such a build, without rebuilding the page.
release_unit_tests() {
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONAVEL_PREBUILT_PAGE=ON -DSONAVEL_FUZZ=OFF >/dev/null &&
    cmake --build build-release --target host_unit_tests store_crash_test &&
    build-release/host/tests/host_unit_tests --gtest_brief=1 &&
    build-release/host/tests/store_crash_test --gtest_brief=1
}

failed=()
run() {
  local name=$1; shift
  echo; echo "=== $name ==="
  "$@" || failed+=("$name")
}
run "host tests (ctest)" ctest --test-dir build --output-on-failure
run "host unit tests, plain Release build (no -Werror)" release_unit_tests
run "page unit tests (vitest)" npm test --silent
run "page browser tests (chromium)" npm run --silent test:browser
# Debian's python3: numpy and pytest come from apt.
run "sound-pack tools (pytest)" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/tools
run "desktop end-to-end tests (pytest)" tests/e2e/run.sh
# The Debian packages: built (page reused from the build above), their fields and files,
# then installed with apt-get into a fresh Debian 12 root and started there.
package_and_check() { SONAVEL_PACKAGE_REUSE_PAGE=1 scripts/package.sh && tests/package/check-packages.sh build-package; }
run "Debian packages (build, control fields, file lists)" package_and_check
run "Debian packages in a clean Debian 12 root (debootstrap)" tests/package/chroot-install.sh build-package
# One run of each benchmark figure: fails only when the instrument breaks, never on a slow figure.
run "benchmark, reduced (smoke test of the instrument)" bench/run.sh --reduced
# Formatting and lint of every language.
run "lint (clang-format, clang-tidy, Prettier, ESLint, Ruff)" scripts/lint.sh

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed suites: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
