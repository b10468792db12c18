"""The pack the repository ships in sounds/: its files are what pack.json says, every
recording was rendered from today's recipe and code, the review report shows the same
figures, and the levels fit the catalogue's default volumes."""

import hashlib
import json
import os
import re
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools", "sound-pack"))

import build_pack  # noqa: E402
import levels  # noqa: E402
import make_pack  # noqa: E402
import recipes as recipe_module  # noqa: E402

FOLDER = os.path.join(REPO, "sounds")
REVIEW = os.path.join(REPO, "tools", "sound-pack", "review", "review.md")


@pytest.fixture(scope="module")
def pack():
    with open(os.path.join(FOLDER, "pack.json")) as f:
        return json.load(f)


@pytest.fixture(scope="module")
def catalogue():
    return build_pack.read_catalogue()


def folder_files():
    found = set()
    for root, _, files in os.walk(FOLDER):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), FOLDER).replace(os.sep, "/"))
    return found


def test_the_folder_holds_exactly_the_catalogue_recordings_pack_json_names(pack, catalogue):
    recordings = build_pack.recording_paths(catalogue)
    assert sorted(pack["files"]) == sorted(recordings)
    files = folder_files()
    assert {"pack.json", "silence.wav", "CREDITS.md"} <= files
    others = files - set(recordings) - {"pack.json", "silence.wav", "CREDITS.md"}
    assert [f for f in others if not f.startswith(("licences/", "sources/"))] == []
    mismatched = []
    for path, entry in pack["files"].items():
        with open(os.path.join(FOLDER, path), "rb") as f:
            data = f.read()
        tag = build_pack.gapless_info(data)
        if hashlib.sha256(data).hexdigest() != entry["sha256"] or tag is None or tag["samples"] != entry["frames"]:
            mismatched.append(path)
    assert mismatched == [], "these files are not what pack.json records"
    credits = open(os.path.join(FOLDER, "CREDITS.md"), encoding="utf-8").read()
    assert [p for p in recordings if f"## {p}" not in credits] == []


def test_every_recording_was_rendered_from_its_recipe_and_code_as_they_are_now(pack):
    stale = []
    for path, entry in pack["files"].items():
        recipe = recipe_module.load(recipe_module.recipe_file(path), path)
        if entry.get("render_key") != make_pack.render_key(recipe):
            stale.append(path)
    assert stale == [], (
        "a recipe, a source or the rendering code changed since these were rendered: "
        "run tools/sound-pack/make_pack.py --review tools/sound-pack/review and commit sounds/"
    )


def test_the_review_report_shows_the_shipped_files_and_figures(pack, catalogue):
    with open(REVIEW, encoding="utf-8") as f:
        text = f.read()
    header = next(line for line in text.splitlines() if line.startswith("| path |"))
    columns = [c.strip() for c in header.strip("|").split("|")]
    rows = {}
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) == len(columns) and cells[0].endswith(".mp3"):
            rows[cells[0]] = dict(zip(columns, cells))
    assert sorted(rows) == sorted(pack["files"])
    volumes, pink = levels.catalogue_volumes(catalogue)
    for path, entry in pack["files"].items():
        row = rows[path]
        assert float(row["duration s"]) == pytest.approx(entry["frames"] / entry["rate"], abs=0.05), path
        assert float(row["loudness LUFS"]) == pytest.approx(entry["lufs"], abs=0.051), path
        assert float(row["true peak dBTP"]) == pytest.approx(entry["true_peak"], abs=0.051), path
        assert float(row["default volume"]) == pytest.approx(volumes[path]), path
        assert float(row["vs pink dB"]) == pytest.approx(
            levels.level_vs_pink(entry["lufs"], volumes[path], pink), abs=0.051
        ), path
    assert re.search(rf"\b{len(pack['files'])} recordings\b", text)


def test_levels_fit_the_default_volumes_and_peaks_stay_under_the_ceiling(pack, catalogue):
    found = [f"{path}: {'; '.join(p)}" for path, *_, p in levels.table(pack, catalogue) if p]
    assert found == []
    loud = [p for p, e in pack["files"].items() if e["true_peak"] > build_pack.DECODED_PEAK_LIMIT_DB]
    assert loud == []
