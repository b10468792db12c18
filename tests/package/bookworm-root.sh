# Sourced by the clean-root tests (chroot-install.sh, chroot-build.sh): makes a
# fresh Debian 12 root from a minimal bookworm base system, which debootstrap
# makes once and keeps as a tarball in $cache with the downloaded .deb files.
# Needs: cache, mirror set by the caller.
make_bookworm_root() { # make_bookworm_root ROOT
    local root=$1
    [ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; return 1; }
    command -v debootstrap >/dev/null || { echo "debootstrap is missing (scripts/setup.sh installs it)" >&2; return 1; }
    mkdir -p "$cache/archives/partial"
    if [ ! -s "$cache/bookworm-minbase.tar" ]; then
        rm -rf "$cache/base.tmp"
        debootstrap --variant=minbase --cache-dir="$cache/archives" bookworm "$cache/base.tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
            { tail -n 30 "$cache/debootstrap.log" >&2; return 1; }
        rm -f "$cache/base.tmp/var/cache/apt/archives/"*.deb
        tar -C "$cache/base.tmp" -cf "$cache/bookworm-minbase.tar.part" .
        mv "$cache/bookworm-minbase.tar.part" "$cache/bookworm-minbase.tar"
        rm -rf "$cache/base.tmp"
    fi
    mkdir -p "$root"
    tar -C "$root" -xf "$cache/bookworm-minbase.tar"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
}
