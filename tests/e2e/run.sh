#!/bin/sh
# Desktop end-to-end tests on a private session bus, X server and sound server.
# Usage: tests/e2e/run.sh [pytest args]   (SONAVEL_BIN=/path/to/sonavel tests another build)
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

# With NO_AT_BRIDGE set the app never shows up on the accessibility bus; the
# bus addresses must not leak in from the caller's desktop.
unset NO_AT_BRIDGE DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY PULSE_SERVER
runtime=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-e2e.XXXXXX") || exit 1
cleanup() {
    # The document portal's FUSE mount in the runtime dir can outlive the bus briefly.
    rm -rf "$runtime" 2>/dev/null || { sleep 1; rm -rf "$runtime"; }
}
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export GSETTINGS_BACKEND=memory
export SONAVEL_E2E_BUS=private
export PYTHONDONTWRITEBYTECODE=1

# The bus daemon and the services it activates (a11y registry, portals) chat on
# stderr; that goes to a log so pytest's own output stays readable.
bus_log="${TMPDIR:-/tmp}/sonavel-e2e-bus.log"
cd "$repo" || exit 1
exec 3>&2 4>&1
# Debian's python3: pyatspi and gi come from apt, not from whatever python3 is first on PATH.
dbus-run-session -- sh -c 'exec "$@" 1>&4 2>&3 3>&- 4>&-' sh \
    /usr/bin/python3 -m pytest -p no:cacheprovider "$here" "$@" >"$bus_log" 2>&1
status=$?
exit $status
