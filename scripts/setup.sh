#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12: system
# packages (only those missing) and the page's npm dependencies from the lockfile.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build (python3 zips the sound pack folder)
  g++ cmake ninja-build pkg-config git python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libdbusmenu-gtk3-dev
  libcurl4-openssl-dev libarchive-dev libbrotli-dev nlohmann-json3-dev libgtest-dev
  # icons from the vector mark, launcher entry and metainfo validators, Debian packages
  librsvg2-bin icoutils icnsutils desktop-file-utils appstream file dpkg-dev debootstrap lintian
  # run: MP3 decoding in the webview, a CJK font for the Chinese interface
  gstreamer1.0-plugins-good fonts-noto-cjk
  # tests: private X server, session bus, accessibility bus, sound server, browser
  xvfb xauth dbus dbus-x11 at-spi2-core x11-utils xdotool
  python3-pyatspi python3-pytest python3-gi gir1.2-gtk-3.0 python3-numpy python3-scipy
  # the sound-pack pipeline's review sheet (sox, lame and apt-get download are listed elsewhere),
  # and FluidSynth to play its SoundFont scores
  python3-matplotlib fluidsynth
  pulseaudio pulseaudio-utils sox lame chromium
  # tests of the sound-pack installer: archive writers, loopback TLS, libFuzzer
  zip libarchive-tools zstd openssl clang
  # benchmark: the GStreamer baseline, the curl + bsdtar install, stripping the executable
  gstreamer1.0-tools gstreamer1.0-plugins-base curl binutils
  # lint (scripts/lint.sh): the C++ formatter and linter; the page's and Python's linters come from npm
  clang-format clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's toolchain (Vite 8) needs Node 20 or newer; Debian 12's is 18. Then
# a pinned Node from the npm registry goes into tools/node (tools/node-env.sh
# puts it first on PATH for the build and the tests).
. tools/node-env.sh
node_major() { node -p 'process.versions.node.split(".")[0]'; }
if [ "$(node_major)" -lt 20 ] ||
  { [ -d tools/node/node_modules ] && [ tools/node/package-lock.json -nt tools/node/node_modules/.package-lock.json ]; }; then
  echo "Installing the pinned Node into tools/node"
  npm ci --prefix tools/node --no-audit --no-fund
  . tools/node-env.sh
  if [ "$(node_major)" -lt 20 ]; then
    echo "Node.js 20 or newer is needed to build the page (found $(node --version))." >&2
    exit 1
  fi
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
