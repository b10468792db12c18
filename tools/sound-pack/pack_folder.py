#!/usr/bin/env python3
"""The shipped pack as a folder and as the archive the app installs.

  pack_folder.py zip FOLDER -o sounds.zip     the archive of FOLDER (the build runs this)
  pack_folder.py unzip sounds.zip FOLDER      FOLDER made to hold exactly the archive's files

FOLDER holds what the archive holds under sounds/: the recordings, CREDITS.md,
the licence texts, the GPL sources, pack.json and silence.wav. The archive lists
every other file in path order, then pack.json, then silence.wav last (its
presence means "installed"); entries carry fixed times and modes, so the same
folder always gives the same bytes. Only the standard library is used, so a
build needs nothing but python3.
"""

import argparse
import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import build_pack  # noqa: E402

LAST = (build_pack.MANIFEST, build_pack.SENTINEL)


class FolderError(Exception):
    pass


def folder_entries(folder):
    """(entry name, bytes) in archive order; a folder without pack.json or silence.wav is refused."""
    if not os.path.isdir(folder):
        raise FolderError(f"{folder}: no such folder")
    entries = build_pack.document_entries(folder)
    names = {name for name, _ in entries}
    missing = [name for name in LAST if name not in names]
    if missing:
        raise FolderError(f"{folder} is not a sound pack: it has no " + ", ".join(n[len("sounds/") :] for n in missing))
    by_name = dict(entries)
    return [(n, d) for n, d in entries if n not in LAST] + [(n, by_name[n]) for n in LAST]


def zip_folder(folder, out_path):
    """Writes the archive of folder to out_path; returns the number of entries."""
    entries = folder_entries(folder)
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    build_pack.write_zip(out_path, entries, "auto")
    return len(entries)


def unzip_into(zip_path, folder):
    """Replaces folder's contents by the archive's files under sounds/ (nothing else is taken)."""
    staging = folder.rstrip("/") + ".new"
    shutil.rmtree(staging, ignore_errors=True)
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            name = info.filename
            rel = name[len(build_pack.ENTRY_PREFIX) :]
            parts = rel.split("/")
            if not name.startswith(build_pack.ENTRY_PREFIX) or info.is_dir() or ".." in parts or "" in parts:
                raise FolderError(f"{zip_path}: unexpected entry {name!r}")
            target = os.path.join(staging, *parts)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(archive.read(info))
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(staging, folder)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    z = commands.add_parser("zip", help="archive a pack folder")
    z.add_argument("folder")
    z.add_argument("-o", "--output", required=True)
    u = commands.add_parser("unzip", help="lay an archive out as a pack folder")
    u.add_argument("archive")
    u.add_argument("folder")
    options = parser.parse_args(argv)
    try:
        if options.command == "zip":
            zip_folder(options.folder, options.output)
        else:
            unzip_into(options.archive, options.folder)
    except (FolderError, OSError, zipfile.BadZipFile) as error:
        print(f"pack_folder: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
