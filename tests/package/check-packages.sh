#!/usr/bin/env bash
# Checks the two Debian packages that scripts/package.sh made: control fields
# (dependencies computed from the libraries, the sounds package recommended),
# the file lists, the compiled-in address of the packaged pack, and that the
# sounds package carries the project's pack made from the folder sounds/ (as
# package.sh makes it without --pack).
# Usage: tests/package/check-packages.sh [DIR]   (default build-package)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-build-package}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

app=$(ls "$dir"/sonavel_*_*.deb 2>/dev/null | head -n1)
sounds=$(ls "$dir"/sonavel-sounds_*_all.deb 2>/dev/null | head -n1)
[ -n "$app" ] || { echo "FAIL: no sonavel_*.deb in $dir" >&2; exit 1; }
[ -n "$sounds" ] || { echo "FAIL: no sonavel-sounds_*_all.deb in $dir" >&2; exit 1; }
field() { dpkg-deb -f "$1" "$2"; }

# The app: architecture of this machine, libraries found by dpkg-shlibdeps, the sounds recommended.
[ "$(field "$app" Package)" = sonavel ] || fail "app package is named $(field "$app" Package)"
[ "$(field "$app" Architecture)" = "$(dpkg --print-architecture)" ] || fail "app architecture $(field "$app" Architecture)"
[ "$(field "$app" Recommends)" = sonavel-sounds ] || fail "app Recommends '$(field "$app" Recommends)'"
depends=$(field "$app" Depends)
# The first package name of every entry ("a (>= 1) | b" gives a).
depended=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ |].*//')
for package in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libcurl4 libarchive13 \
               libayatana-appindicator3-1 libdbusmenu-gtk3-4 libbrotli1 libglib2.0-0 \
               gstreamer1.0-plugins-good fonts-noto-cjk; do
    grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done

files=$(dpkg-deb -c "$app" | awk '{print $6}'; true)
for path in ./usr/bin/sonavel ./usr/share/applications/sonavel.ambient.app.desktop \
            ./usr/share/metainfo/sonavel.ambient.app.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/sonavel.ambient.app.svg \
            ./usr/share/icons/hicolor/256x256/apps/sonavel.ambient.app.png; do
    grep -qx "$path" <<<"$files" || fail "app package lacks $path"
done
for path in ./usr/share/doc/sonavel/copyright ./usr/share/doc/sonavel/changelog.gz ./usr/share/man/man1/sonavel.1.gz; do
    grep -qx "$path" <<<"$files" || fail "app package lacks $path"
done
stray=$(grep -v -E '^\./usr/(bin|share/(applications|metainfo|icons|doc/sonavel|man/man1))(/|$)|^\./(usr/((share|share/doc|share/man)/)?)?$' <<<"$files" || true)
[ -z "$stray" ] || fail "app package holds unexpected files: $stray"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$app" "$work/app"
grep -q '^Exec=/usr/bin/sonavel$' "$work/app/usr/share/applications/sonavel.ambient.app.desktop" ||
    fail "the packaged launcher entry does not start /usr/bin/sonavel"
# The compiler may store the literal's tail apart; the configure step checked all of it.
grep -aq 'file:///usr/share/sonavel/sounds' "$work/app/usr/bin/sonavel" ||
    fail "the packaged app does not install from file:///usr/share/sonavel/sounds.zip"
file "$work/app/usr/bin/sonavel" | grep -q ', stripped' || fail "the packaged executable is not stripped"

# The sounds: one pack, no architecture, nothing to depend on.
[ "$(field "$sounds" Package)" = sonavel-sounds ] || fail "sounds package is named $(field "$sounds" Package)"
[ -z "$(field "$sounds" Depends)" ] || fail "sounds package depends on '$(field "$sounds" Depends)'"
sound_files=$(dpkg-deb -c "$sounds" | awk '$1 ~ /^-/ {print $6}' | sort)
[ "$sound_files" = "$(printf '%s\n' ./usr/share/doc/sonavel-sounds/changelog.gz ./usr/share/doc/sonavel-sounds/copyright \
    ./usr/share/sonavel/sounds.zip)" ] || fail "sounds package holds: $sound_files"
dpkg-deb -x "$sounds" "$work/sounds"
packed=$work/sounds/usr/share/sonavel/sounds.zip
/usr/bin/python3 - "$packed" "$repo/sounds/pack.json" <<'PY' || fail "the packaged pack is not the project's sound pack"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as pack:
    assert pack.testzip() is None, "a damaged entry"
    names = pack.namelist()
    assert names[-1] == "sounds/silence.wav", names[-1:]
    assert any(n.endswith(".mp3") for n in names), "no recordings"
    # The project's pack, not a test fixture: the manifest of the folder sounds/.
    with open(sys.argv[2], "rb") as manifest:
        assert pack.read("sounds/pack.json") == manifest.read(), "sounds/pack.json differs from the repository's"
PY
cmp -s "$packed" "$dir/share/sonavel/sounds.zip" ||
    fail "the packaged pack is not the one the package build made from sounds/ ($dir/share/sonavel/sounds.zip)"

# Debian's own checks of a binary package: policy, copyright, changelog, manual
# page, hardening; any error or warning fails (informational tags do not).
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$app" "$sounds" || fail "lintian reports errors or warnings (above)"
else
    fail "lintian is missing (scripts/setup.sh installs it)"
fi
# The packaged build's hardening, which lintian reports only as information.
hardening=$(lintian -I --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro "$app" || true)
[ -z "$hardening" ] || fail "the packaged executable lacks hardening: $hardening"

[ "$failures" -eq 0 ] || exit 1
for deb in "$app" "$sounds"; do
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(field "$deb" Depends); Recommends: $(field "$deb" Recommends)"
done
