#!/bin/sh
# Install time and peak memory of the app for a ~100 MB synthetic pack over
# loopback, next to curl -o plus bsdtar -xf of the same file.
# Usage: bench/pack-install.sh [--size 100M] [--runs 3] [--pack FILE]
# Needs the main build (scripts/build.sh); builds build-e2e-pack/ itself.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER
runtime=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-bench.XXXXXX") || exit 1
trap 'rm -rf "$runtime" 2>/dev/null || { sleep 1; rm -rf "$runtime"; }' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" GSETTINGS_BACKEND=memory PYTHONDONTWRITEBYTECODE=1
# Debian's python3 for pyatspi; the bus's own chatter goes to a log.
exec 3>&2 4>&1
dbus-run-session -- sh -c 'exec "$@" 1>&4 2>&3 3>&- 4>&-' sh \
    /usr/bin/python3 "$repo/bench/pack_install.py" "$@" >"${TMPDIR:-/tmp}/sonavel-bench-bus.log" 2>&1
