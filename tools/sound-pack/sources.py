"""Obtains the recipes' source files and checks them against their sha256.

Debian sources: `apt-get download PACKAGE=VERSION` into CACHE/debs, then only the
files the recipes name are taken out of the package (and, for a ZIP inside the
package, only the named members). Every extracted file is kept in CACHE/files
under its sha256, so a warm cache reads nothing but those files.
Shared sources: files under the shared sources folder, checked the same way.
"""

import collections
import glob
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import zipfile


class SourceError(Exception):
    pass


def describe(source):
    """How a source is named in messages and credits."""
    if "package" in source:
        text = f"{source['package']} {source['version']}: {source['file']}"
        return text + (f" → {source['member']}" if source.get("member") else "")
    return f"{source['shared']} ({source['origin']})"


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _extension(source):
    name = source.get("member") or source.get("file") or source.get("shared")
    return os.path.splitext(name)[1].lower() or ".bin"


def _cached_path(cache, source):
    return os.path.join(cache, "files", source["sha256"] + _extension(source))


def _deb_path(cache, package, version):
    # apt-get download writes an epoch's colon as %3a.
    pattern = f"{package}_{version.replace(':', '%3a')}_*.deb"
    found = sorted(glob.glob(os.path.join(glob.escape(os.path.join(cache, "debs")), pattern)))
    return found[0] if found else None


def download_deb(cache, package, version, log):
    deb = _deb_path(cache, package, version)
    if deb:
        return deb, 0
    folder = os.path.join(cache, "debs")
    os.makedirs(folder, exist_ok=True)
    log(f"downloading {package}={version} …")
    started = time.monotonic()
    result = subprocess.run(
        ["apt-get", "download", "-q", f"{package}={version}"], cwd=folder, capture_output=True, text=True
    )
    deb = _deb_path(cache, package, version)
    if result.returncode != 0 or deb is None:
        detail = (result.stderr.strip().splitlines() or ["apt-get download failed"])[-1]
        raise SourceError(
            f"cannot download the package {package}={version}: {detail} "
            f"(is the version still in the archive? run apt-get update first)"
        )
    size = os.path.getsize(deb)
    log(f"downloaded {package}={version}: {size / 1e6:.0f} MB in {time.monotonic() - started:.0f} s")
    return deb, size


def _store(cache, source, data_path):
    got = sha256_of(data_path)
    if got != source["sha256"]:
        raise SourceError(f"{describe(source)}: sha256 is {got}, the recipe expects {source['sha256']}")
    target = _cached_path(cache, source)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(data_path, target + ".part")
    os.replace(target + ".part", target)
    return target


def _extract_from_deb(cache, deb, package_sources, log):
    """Takes the named files (and ZIP members) out of one package."""
    files = sorted({s["file"] for s in package_sources})
    with tempfile.TemporaryDirectory(prefix="pack-src-", dir=cache) as tmp:
        log(f"extracting {len(files)} file(s) from {os.path.basename(deb)}")
        dpkg = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        tar = subprocess.run(
            ["tar", "-x", "-C", tmp, *("./" + f for f in files)], stdin=dpkg.stdout, capture_output=True, text=True
        )
        dpkg.stdout.close()
        dpkg.wait()
        if dpkg.returncode != 0:
            raise SourceError(f"{os.path.basename(deb)}: dpkg-deb cannot read the package")
        for source in package_sources:
            inner = os.path.join(tmp, source["file"])
            if not os.path.isfile(inner):
                raise SourceError(
                    f"{describe(source)}: no such file in the package "
                    f"({tar.stderr.strip().splitlines()[-1] if tar.stderr.strip() else 'missing'})"
                )
            if not source.get("member"):
                _store(cache, source, inner)
                continue
            try:
                with zipfile.ZipFile(inner) as archive, archive.open(source["member"]) as member:
                    out = os.path.join(tmp, "member" + _extension(source))
                    with open(out, "wb") as f:
                        shutil.copyfileobj(member, f)
            except KeyError:
                raise SourceError(f"{describe(source)}: no such member in {source['file']}") from None
            except zipfile.BadZipFile as error:
                raise SourceError(f"{describe(source)}: {source['file']} is no ZIP archive ({error})") from None
            _store(cache, source, out)


def _wanted(recipes):
    wanted = {}
    for recipe in recipes.values():
        for source in recipe.get("sources", {}).values():
            wanted.setdefault(source["sha256"], source)
    return wanted


def package_size(package, version):
    """The package's download size in bytes as the archive's index gives it, or None."""
    result = subprocess.run(
        ["apt-cache", "show", "--no-all-versions", f"{package}={version}"], capture_output=True, text=True
    )
    for line in result.stdout.splitlines():
        if line.startswith("Size:"):
            return int(line.split()[1])
    return None


def downloads_needed(recipes, cache):
    """[(package, version, size in bytes or None)] that obtain() would download now."""
    needed = set()
    for source in _wanted(recipes).values():
        if "package" in source and not os.path.isfile(_cached_path(cache, source)):
            if not _deb_path(cache, source["package"], source["version"]):
                needed.add((source["package"], source["version"]))
    return [(p, v, package_size(p, v)) for p, v in sorted(needed)]


def obtain(recipes, cache, shared_dir, log=print):
    """Makes every source of the recipes available; returns ({sha256: local path}, stats)."""
    wanted = _wanted(recipes)
    paths, by_package = {}, collections.defaultdict(list)
    stats = {"downloaded_bytes": 0, "downloads": 0, "extracted": 0, "cached": 0}
    for sha, source in wanted.items():
        if "shared" in source:
            path = os.path.join(shared_dir, source["shared"])
            if not os.path.isfile(path):
                raise SourceError(f"{describe(source)}: not found under {shared_dir} (pass --shared)")
            got = sha256_of(path)
            if got != sha:
                raise SourceError(f"{describe(source)}: sha256 is {got}, the recipe expects {sha}")
            paths[sha] = path
            continue
        cached = _cached_path(cache, source)
        if os.path.isfile(cached):
            paths[sha] = cached
            stats["cached"] += 1
            continue
        by_package[(source["package"], source["version"])].append(source)
    for (package, version), package_sources in sorted(by_package.items()):
        deb, size = download_deb(cache, package, version, log)
        stats["downloaded_bytes"] += size
        stats["downloads"] += bool(size)
        _extract_from_deb(cache, deb, package_sources, log)
        for source in package_sources:
            paths[source["sha256"]] = _cached_path(cache, source)
            stats["extracted"] += 1
    return paths, stats
