#!/usr/bin/env bash
# Installs the two packages into a clean Debian 12 root (debootstrap) with
#   apt-get install ./sonavel_*.deb ./sonavel-sounds_*.deb
# then starts the installed app there on a private X server, asks for the sound
# library from the download prompt, and checks that the recordings came from the
# packaged file:// pack (no network is needed for that step).
#
#   tests/package/chroot-install.sh [DIR]   (DIR holds the .deb files; default build-package)
#
# Needs root, debootstrap and Debian's mirror. The base system and the downloaded
# .deb files are kept in $SONAVEL_CHROOT_CACHE (default /var/cache/sonavel-chroot),
# outside the repository, so later runs do not download them again; every run
# starts from a fresh copy of the base system.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath "${1:-build-package}")
cache=${SONAVEL_CHROOT_CACHE:-/var/cache/sonavel-chroot}
mirror=${SONAVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
app_deb=$(ls "$dir"/sonavel_*_*.deb | head -n1)
sounds_deb=$(ls "$dir"/sonavel-sounds_*_all.deb | head -n1)

work=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-chroot.XXXXXX")
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
. "$here/bookworm-root.sh"
make_bookworm_root "$root" || { echo "chroot-install: no root" >&2; exit 1; }
cp "$app_deb" "$sounds_deb" "$root/tmp/"

# A private X server on the host; the chroot shares the network namespace and so
# reaches its abstract socket.
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

# Everything mounted below lives in a private mount namespace and goes with it.
unshare --mount --propagation private -- /bin/bash -s "$root" "$cache" "$display" "$(basename "$app_deb")" \
    "$(basename "$sounds_deb")" "$here" <<'INNER'
set -euo pipefail
root=$1 cache=$2 display=$3 app=$4 sounds=$5 here=$6
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

in_root apt-get update -q >/dev/null
echo "chroot-install: apt-get install ./$app ./$sounds"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "./tmp/$app" "./tmp/$sounds" >"$root/tmp/apt.log" 2>&1 || { tail -n 30 "$root/tmp/apt.log" >&2; exit 1; }
# For the check only: a session bus, and xdotool to press the prompt's button.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends dbus xdotool \
    >>"$root/tmp/apt.log" 2>&1 || { tail -n 30 "$root/tmp/apt.log" >&2; exit 1; }
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' sonavel sonavel-sounds

in_root useradd -m listener
data=/home/listener/.local/share/sonavel.ambient.app
run_as_listener() {
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/listener LANG=C.UTF-8 DISPLAY="$display" \
        GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 /usr/sbin/runuser -u listener -- "$@"
}
# The launcher's command, as the desktop would run it.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/sonavel.ambient.app.desktop")
run_as_listener dbus-run-session -- $exec_line >"$root/tmp/app.log" 2>&1 &
app_pid=$!
trap 'kill $app_pid 2>/dev/null || true; wait $app_pid 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 120); do
    window=$(run_as_listener xdotool search --onlyvisible --name "^Sonavel 环境音$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 $app_pid 2>/dev/null || { cat "$root/tmp/app.log" >&2; echo "FAIL: the app exited" >&2; exit 1; }
    sleep 0.5
done
[ -n "$window" ] || { cat "$root/tmp/app.log" >&2; echo "FAIL: no window" >&2; exit 1; }
echo "chroot-install: window $window up; pressing the download prompt's button"

# The prompt's button is the page's first control: Tab reaches it, Return presses
# it. Pressed once, after the page has had time to load; should that press come
# too early, a click on the button's place (top right of the 800 × 600 window) follows.
sleep 5
run_as_listener xdotool windowfocus --sync "$window" key --clearmodifiers Tab Return >/dev/null 2>&1 || true
installed=""
for i in $(seq 1 120); do
    if [ -f "$root$data/sounds/silence.wav" ]; then installed=yes; break; fi
    if [ "$i" -eq 40 ] && [ ! -d "$root$data/sounds" ]; then
        run_as_listener xdotool mousemove --window "$window" 718 46 click 1 >/dev/null 2>&1 || true
    fi
    sleep 0.5
done
if [ -z "$installed" ]; then
    cat "$root/tmp/app.log" >&2
    # What the window showed, taken from the host (same X server) for the report.
    /usr/bin/python3 "$here/../e2e/harness/screenshot.py" "$display" "$window" /tmp/sonavel-chroot-failure.png 2>/dev/null &&
        echo "the window at the end: /tmp/sonavel-chroot-failure.png" >&2
    echo "FAIL: no library at $data/sounds after the prompt" >&2
    exit 1
fi
count=$(find "$root$data/sounds" -name '*.mp3' | wc -l)
echo "chroot-install: the library is in place: $count recordings under ~listener/.local/share/sonavel.ambient.app/sounds"
[ "$count" -gt 0 ] || { echo "FAIL: no recordings" >&2; exit 1; }
kill $app_pid
wait $app_pid 2>/dev/null || true
INNER
echo "chroot-install: passed"
