#!/usr/bin/env bash
# The README's start command on a Debian 12 that has only Debian's packages: in a
# fresh bookworm root (debootstrap, as chroot-install.sh makes it) holding a copy
# of the committed tree, runs scripts/start.sh as a new user would (its
# scripts/setup.sh installs the apt packages and, as Debian's nodejs is 18, the
# pinned Node from the npm registry), and passes when the app's window opens.
#
#   tests/package/chroot-build.sh [REV]   (REV: the commit to build; default HEAD)
#
# Needs root, debootstrap, Xvfb and xdotool on the host, Debian's mirror and the npm
# registry. A release check, not part of scripts/test.sh: it installs the whole
# set-up list and builds the app from nothing, which takes longer than CI can spend
# (the time is printed at the end). Downloaded .deb files are kept in
# $SONAVEL_CHROOT_CACHE/build-archives (default /var/cache/sonavel-chroot) for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rev=${1:-HEAD}
cache=${SONAVEL_CHROOT_CACHE:-/var/cache/sonavel-chroot}
mirror=${SONAVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
start=$(date +%s)

work=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-chroot-build.XXXXXX")
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
. "$here/bookworm-root.sh"
make_bookworm_root "$root" || { echo "chroot-build: no root" >&2; exit 1; }
# The npm registry is reached over HTTPS as this machine reaches it: the
# authorities it trusts (an intercepting proxy's among them, where there is
# one) go along as Node's extra ones. apt uses plain HTTP and needs none.
mkdir -p "$root/etc/ssl"
cp "${NODE_EXTRA_CA_CERTS:-/etc/ssl/certs/ca-certificates.crt}" "$root/etc/ssl/host-authorities.pem"
# What a clone holds, nothing built or installed by this machine.
mkdir -p "$root/src/sonavel"
git -C "$repo" archive "$rev" | tar -C "$root/src/sonavel" -x

display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

unshare --mount --propagation private -- /bin/bash -s "$root" "$cache" "$display" <<'INNER'
set -euo pipefail
root=$1 cache=$2 display=$3
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
# Its own download cache: apt locks the one it uses, and chroot-install.sh may run beside.
mkdir -p "$cache/build-archives/partial"
mount --bind "$cache/build-archives" "$root/var/cache/apt/archives"
log=$root/tmp/start.log
# start.sh as root: setup.sh then needs no sudo, which a minimal root lacks.
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$display" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 NODE_EXTRA_CA_CERTS=/etc/ssl/host-authorities.pem /bin/bash -c \
    'cd /src/sonavel && exec scripts/start.sh' >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin DISPLAY="$display" "$@"; }
window=""
while kill -0 $pid 2>/dev/null; do
    if [ -x "$root/usr/bin/xdotool" ] && [ -x "$root/src/sonavel/build/host/sonavel" ]; then
        window=$(in_root xdotool search --onlyvisible --name "^Sonavel 环境音$" 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
    fi
    sleep 2
done
[ -n "$window" ] || { tail -n 40 "$log" >&2; echo "FAIL: scripts/start.sh ended without a window" >&2; exit 1; }
grep -m1 "^Installing the pinned Node" "$log" || true
echo "chroot-build: built targets: $(grep -c '^\[[0-9]*/[0-9]*\]' "$log")"
echo "chroot-build: Node in the root: $(chroot "$root" /bin/bash -c 'cd /src/sonavel && . tools/node-env.sh && node --version'), Debian's: $(chroot "$root" /usr/bin/node --version)"
echo "chroot-build: window $window up"
INNER
echo "chroot-build: passed in $(($(date +%s) - start)) s"
