#!/bin/sh
# Sonavel's benchmark, headless: builds what it needs, measures, prints one table.
#   bench/run.sh             full run (5 runs of each figure, about an hour); writes bench/RESULTS.md
#   bench/run.sh --reduced   one run of each figure with short windows: a smoke test of the instrument
# Further options: --results FILE, --keep-work, --runs N,
#   --only size,start,cpu,still,grid,click,install,catalogue,load,seams,soak
#   catalogue: memory with the project's real pack (sounds/): idle, after every sound added and
#              removed in turn, and with 20 recordings playing (decoded samples, WebKit, the rest)
#   load:      dropouts of five recordings with a busy loop per core, beside Chromium and GStreamer
#   soak:      three soaks (window hidden with and without preset loads, window shown)
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
# The app only joins a private accessibility bus; nothing may leak in from a desktop.
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER
runtime=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-bench.XXXXXX") || exit 1
trap 'rm -rf "$runtime" 2>/dev/null || { sleep 1; rm -rf "$runtime"; }' EXIT
trap 'exit 130' INT TERM
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" GSETTINGS_BACKEND=memory PYTHONDONTWRITEBYTECODE=1
cd "$repo" || exit 1
# The loopback build embeds the page from dist/ as it stands.
tools/build-page.sh >&2 || exit 1
# Debian's python3: pyatspi and gi come from apt.
exec 3>&2
dbus-run-session -- sh -c 'exec "$@" 2>&3 3>&-' sh /usr/bin/python3 "$here/bench.py" "$@" \
    2>"${runtime}/bus.log"
