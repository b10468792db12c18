"""The shipped pack: the archive that the build makes from the folder sounds/
holds exactly the folder's files, in the order the installer needs, and the
same folder always gives the same bytes."""

import os
import subprocess
import sys
import zipfile

import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FOLDER = os.path.join(REPO, "sounds")
TOOL = os.path.join(REPO, "tools", "sound-pack", "pack_folder.py")
BUILD = os.path.join(REPO, "build")
BUILT_PACK = os.path.join(BUILD, "share", "sonavel", "sounds.zip")


def zip_folder(out):
    subprocess.run([sys.executable, TOOL, "zip", FOLDER, "-o", str(out)], check=True)
    with open(out, "rb") as f:
        return f.read()


def folder_files():
    """{entry name: bytes} of every file under the folder."""
    files = {}
    for root, _, names in os.walk(FOLDER):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files["sounds/" + os.path.relpath(path, FOLDER).replace(os.sep, "/")] = f.read()
    return files


@pytest.fixture(scope="module")
def zipped(tmp_path_factory):
    """The folder zipped twice here."""
    work = tmp_path_factory.mktemp("pack-archive")
    return zip_folder(work / "first.zip"), zip_folder(work / "second.zip")


@pytest.fixture(scope="module")
def archive_path(zipped, tmp_path_factory):
    """The build's archive; without a configured build, one made here."""
    if os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        assert os.path.exists(BUILT_PACK), f"the build made no {BUILT_PACK}"
        return BUILT_PACK
    path = tmp_path_factory.mktemp("pack-archive-here") / "sounds.zip"
    path.write_bytes(zipped[0])
    return str(path)


def test_the_archive_holds_exactly_the_folder_with_the_manifest_and_the_sentinel_last(archive_path):
    files = folder_files()
    with zipfile.ZipFile(archive_path) as archive:
        assert archive.testzip() is None
        names = archive.namelist()
        assert sorted(names) == sorted(files), "entries differ from the folder's files (rebuild?)"
        assert len(set(names)) == len(names), "an entry twice"
        assert names[-2:] == ["sounds/pack.json", "sounds/silence.wav"]
        for name in names:
            assert archive.read(name) == files[name], f"{name} differs from the folder's file (rebuild?)"


def test_the_same_folder_gives_the_same_bytes(zipped, archive_path):
    first, second = zipped
    assert first == second
    with open(archive_path, "rb") as f:
        assert f.read() == first, f"{archive_path} is not the folder's archive (rebuild?)"
