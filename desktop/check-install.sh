#!/usr/bin/env bash
# Installs a build into a private prefix and into a staging root (as a package
# does), then checks what a desktop reads there: the launcher entry and the
# metainfo pass their validators, the entry's Exec and Icon resolve inside the
# prefix, every icon size is there at its size, and the sound pack is beside them.
# Usage: check-install.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
pack_url=$(sed -n 's/^SONAVEL_SOUND_PACK_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
id=sonavel.ambient.app
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The entry's value of KEY (first match in the main group).
entry_value() { sed -n "s/^$1=//p" "$2" | head -n1; }

# The validator of Debian 12 (desktop-file-utils 0.26) predates the standard
# SingleMainWindow key and reports it as unknown; that one report is tolerated
# only while the key is there with the value true.
validate_entry() {
    local entry=$1 report
    report=$(desktop-file-validate "$entry" 2>&1) || true
    local other
    other=$(grep -v 'key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' <<<"$report" || true)
    [ -z "$other" ] || fail "desktop-file-validate $entry: $other"
    [ "$(entry_value SingleMainWindow "$entry")" = true ] || fail "$entry: SingleMainWindow is not true"
}

check_tree() {
    local root=$1 prefix=$2
    local share=$root$prefix/share entry=$root$prefix/share/applications/$id.desktop
    local metainfo=$root$prefix/share/metainfo/$id.metainfo.xml
    [ -f "$entry" ] || { fail "no launcher entry at $entry"; return; }
    [ -f "$metainfo" ] || { fail "no metainfo at $metainfo"; return; }
    validate_entry "$entry"
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate --no-net $metainfo: $(cat "$work/appstream.log")"

    local exec tryexec icon
    exec=$(entry_value Exec "$entry") tryexec=$(entry_value TryExec "$entry") icon=$(entry_value Icon "$entry")
    [ "$exec" = "$prefix/bin/sonavel" ] || fail "Exec is '$exec', expected $prefix/bin/sonavel"
    [ "$tryexec" = "$exec" ] || fail "TryExec '$tryexec' differs from Exec '$exec'"
    [ -x "$root$exec" ] || fail "Exec '$exec' is not an executable in the installed tree"
    [ "$(entry_value Name "$entry")" = "Sonavel 环境音" ] || fail "Name is '$(entry_value Name "$entry")'"
    [ "$(entry_value Categories "$entry")" = "Audio;AudioVideo;" ] || fail "Categories: $(entry_value Categories "$entry")"
    grep -q '^Comment\[zh_CN\]=' "$entry" || fail "no Chinese comment"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launches no $id.desktop"
    grep -q "<icon type=\"stock\">$icon</icon>" "$metainfo" || fail "metainfo names another icon than the entry's $icon"

    # The pack where the default address, from the executable's directory, reads it.
    if [ "$pack_url" = 'file://$ORIGIN/../share/sonavel/sounds.zip' ]; then
        cmp -s "$share/sonavel/sounds.zip" "$build/share/sonavel/sounds.zip" ||
            fail "no copy of the build's sound pack at $share/sonavel/sounds.zip"
    fi

    # Icon names resolve through the hicolor theme of the prefix's data dir.
    local theme=$share/icons/hicolor size file
    [ -f "$theme/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
    for size in 16 22 24 32 48 64 128 256 512; do
        file=$theme/${size}x${size}/apps/$icon.png
        if [ ! -f "$file" ]; then fail "no ${size}px icon $icon.png"; continue; fi
        file "$file" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "$file: $(file -b "$file")"
    done
}

# 1. cmake --install into a prefix of the user's choosing.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
check_tree "" "$work/prefix"

# 2. A staged install for /usr, as the packages are made.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install-stage.log"
check_tree "$work/stage" /usr

# 3. A prefix that no launcher entry can name is refused rather than written wrong.
if cmake --install "$build" --prefix "$work/with space" >"$work/install-space.log" 2>&1; then
    fail "an install prefix with a space was accepted"
fi

# The packaging icons sit in the build tree.
for name in 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico; do
    [ -s "$build/host/icons/$name" ] || fail "no packaging icon $build/host/icons/$name"
done
file "$build/host/icons/128x128@2x.png" | grep -q "256 x 256" || fail "128x128@2x.png is not 256 px"
file "$build/host/icons/icon.icns" | grep -q "Mac OS X icon" || fail "icon.icns: $(file -b "$build/host/icons/icon.icns")"
file "$build/host/icons/icon.ico" | grep -q "MS Windows icon resource - 5 icons" || fail "icon.ico: $(file -b "$build/host/icons/icon.ico")"

[ "$failures" -eq 0 ] || exit 1
echo "installed tree checked: $work/prefix and $work/stage/usr"
