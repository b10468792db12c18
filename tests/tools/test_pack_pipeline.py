"""The sound-pack pipeline: recipes and their checks, the loop measurements, and a
fixture pack rendered end to end by make_pack.py from tiny sources made here."""

import copy
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import tomllib
import wave
import zipfile

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(__file__))
import pack_fixture  # noqa: E402  (puts the pack tools on the path)

# isort: split

import build_pack  # noqa: E402
import checks  # noqa: E402
import make_pack  # noqa: E402
import measure  # noqa: E402
import recipes  # noqa: E402
import render  # noqa: E402

RATE = 44100


# --- recipes --------------------------------------------------------------------


def test_every_catalogue_recording_has_exactly_one_valid_recipe():
    paths = build_pack.recording_paths(build_pack.read_catalogue())
    missing, extra = recipes.coverage(paths)
    assert missing == [] and extra == []
    loaded = recipes.load_all(paths)
    assert list(loaded) == paths
    for path, recipe in loaded.items():
        licences = recipes.source_licences(recipe)
        families = {recipes.LICENCES[lic][0] for lic in licences}
        assert not {"gpl", "by-sa"} <= families, path
        if "gpl" in families:
            assert recipe["licence"] == recipes.GPL, path


@pytest.mark.parametrize(
    "licences, result",
    [
        ({"CC0-1.0"}, "CC0-1.0"),
        ({"CC0-1.0", "CC-BY-3.0"}, "CC-BY-3.0"),
        ({"CC-BY-3.0", "CC-BY-SA-3.0"}, "CC-BY-SA-3.0"),
        ({"CC-BY-SA-3.0", "CC-BY-SA-4.0", "CC0-1.0"}, "CC-BY-SA-4.0"),
        ({"GPL-2.0-or-later", "CC0-1.0", "CC-BY-3.0"}, "GPL-2.0-or-later"),
        ({"GPL-2.0-or-later", "CC-BY-SA-3.0"}, None),
        ({"GPL-2.0-or-later", "CC-BY-SA-4.0"}, None),
    ],
)
def test_the_licence_a_mix_must_carry(licences, result):
    if result is None:
        with pytest.raises(recipes.RecipeError, match="GPL-2 and CC-BY-SA"):
            recipes.mixed_licence(licences)
    else:
        assert recipes.mixed_licence(licences) == result


GOOD = {
    "path": "nature/river.mp3",
    "kind": "composite",
    "loop_seconds": 20.0,
    "licence": "CC-BY-SA-3.0",
    "credits": ["someone"],
    "notes": "what was done",
    "sources": {
        "a": {
            "package": "p",
            "version": "1",
            "file": "usr/share/x.ogg",
            "sha256": "a" * 64,
            "licence": "CC-BY-SA-3.0",
            "authors": ["A"],
        },
        "b": {
            "shared": "mod/x.ogg",
            "origin": "owner/repo at 1234",
            "sha256": "b" * 64,
            "licence": "CC0-1.0",
            "authors": ["B"],
        },
    },
    "layer": [
        {"type": "bed", "source": "a"},
        {"type": "events", "sources": ["b"], "interval": [1.0, 2.0], "seed": 1},
        {"type": "generator", "generator": "layer_taps", "seed": 2},
    ],
}


def broken(change):
    recipe = copy.deepcopy(GOOD)
    change(recipe)
    return recipe


@pytest.mark.parametrize(
    "recipe, problem",
    [
        (broken(lambda r: r.update(colour="blue")), "unknown key 'colour'"),
        (broken(lambda r: r["sources"]["a"].update(sha256="xyz")), "sha256 must be 64"),
        (broken(lambda r: r["sources"]["a"].pop("version")), "version is required"),
        (broken(lambda r: r["sources"]["b"].pop("origin")), "origin (repository and commit) is required"),
        (broken(lambda r: r["sources"]["b"].update(licence="CC-BY-NC-3.0")), "licence 'CC-BY-NC-3.0'"),
        (broken(lambda r: r["layer"][0].update(source="nope")), "unknown source 'nope'"),
        (broken(lambda r: r["layer"].pop(0)), "source 'a' is not used"),
        (broken(lambda r: r["layer"][1].pop("seed")), "seed (an integer) is required"),
        (broken(lambda r: r["layer"][1].update(interval=[3.0, 1.0])), "interval = [min, max]"),
        (broken(lambda r: r.update(licence="CC0-1.0")), "licence is CC0-1.0, its sources make it CC-BY-SA-3.0"),
        (broken(lambda r: r["sources"]["b"].update(licence="GPL-2.0-or-later")), "GPL-2 and CC-BY-SA material"),
        (broken(lambda r: r.update(kind="real")), "a real recipe has no generator layers"),
        (broken(lambda r: r.update(path="nature/waves.mp3")), "its file says 'nature/river.mp3'"),
        (broken(lambda r: r.update(crossfade=15.0)), "crossfade must be between 0 and half the loop"),
    ],
)
def test_the_validator_names_each_fault(recipe, problem):
    assert recipes.validate(GOOD, "nature/river.mp3") == []
    found = recipes.validate(recipe, "nature/river.mp3")
    assert any(problem in p for p in found), found


# --- measurements -----------------------------------------------------------------


def sine(hz, seconds, amplitude=1.0, rate=RATE, phase=0.0):
    t = np.arange(int(round(seconds * rate))) / rate
    return amplitude * np.sin(2 * np.pi * hz * t + phase)


def test_loudness_and_true_peak_follow_bs1770():
    for rate in (44100, 48000):
        left = sine(997, 5, rate=rate)
        x = np.stack([left, np.zeros_like(left)], axis=1)
        # The standard's reference: a full-scale 997 Hz sine in one channel reads -3.01 LUFS.
        assert measure.integrated_loudness(x, rate) == pytest.approx(-3.01, abs=0.05)
        # A quarter-rate sine sampled 45° off its crests: samples at 0.707, true peak at 1.
        quarter = sine(rate / 4, 1, 0.5, rate, math.pi / 4)
        assert 20 * math.log10(np.max(np.abs(quarter))) == pytest.approx(-9.03, abs=0.01)
        assert measure.true_peak_dbtp(np.stack([quarter, quarter], axis=1)) == pytest.approx(-6.02, abs=0.1)
    # Gating: a tone and as long a silence read within the edge blocks' share of the
    # tone alone, not 3 dB under it as a plain average would.
    tone = sine(1000, 4, 0.1)
    gated = np.concatenate([tone, np.zeros_like(tone)])
    assert measure.integrated_loudness(np.stack([gated] * 2, axis=1), RATE) == pytest.approx(
        measure.integrated_loudness(np.stack([tone] * 2, axis=1), RATE), abs=0.5
    )


def test_the_loop_checks_catch_a_click_a_jump_silence_and_dc():
    rng = np.random.default_rng(1)
    noise = rng.normal(0, 0.05, (RATE * 25, 2))
    smooth, _ = render.master(render.close_loop(noise, RATE * 22))
    assert checks.problems(measure.measure(smooth, RATE)) == []

    cases = {
        # A sawtooth ramp wraps from its top to its bottom: one step larger than all others.
        "seam's step": np.stack([np.linspace(-0.2, 0.2, RATE * 20)] * 2, axis=1) + rng.normal(0, 0.001, (RATE * 20, 2)),
        # A swell that was never closed: it creeps up over the loop and falls back at the wrap.
        "level jumps": rng.normal(0, 0.01, (RATE * 20, 2)) * np.geomspace(1, 10, RATE * 20)[:, None],
        "silent for": np.concatenate(
            [rng.normal(0, 0.05, (RATE * 10, 2)), np.zeros((RATE * 3, 2)), rng.normal(0, 0.05, (RATE * 10, 2))]
        ),
    }
    for problem, x in cases.items():
        found = checks.problems(measure.measure(render.master(x)[0], RATE))
        assert any(problem in p for p in found), (problem, found)
    offset = smooth + 0.01
    assert any("DC offset" in p for p in checks.problems(measure.measure(offset, RATE)))
    quiet = smooth * 10 ** ((checks.LOUDNESS_FLOOR - 1 - checks.TARGET_LUFS) / 20)
    assert any("loudness" in p for p in checks.problems(measure.measure(quiet, RATE)))
    # A sparse sound may be quiet and silent for long, by its own rule.
    sparse = np.concatenate([smooth[: RATE * 4], np.zeros((RATE * 6, 2))]) * 0.7
    m = measure.measure(sparse, RATE)
    assert not any("silent" in p for p in checks.problems(m, sparse=True))


def test_mastering_reaches_the_target_unless_that_would_squash_the_peaks():
    rng = np.random.default_rng(2)
    bed = rng.normal(0, 0.02, (RATE * 20, 2))
    knock = bed.copy()
    knock[RATE * 5 : RATE * 5 + 400] += 0.9  # 30 dB above the bed
    for x, squashed in ((bed, False), (knock, True)):
        out, gain_db = render.master(x)
        m = measure.measure(out, RATE)
        assert m["true_peak"] <= checks.PEAK_CEILING
        assert m["dc"] < 1e-6
        if not squashed:
            assert m["lufs"] == pytest.approx(checks.TARGET_LUFS, abs=0.3)
            continue
        # The knock would need far more than the limiter may take: the loop stays quieter,
        # and the knock keeps all but MAX_LIMITING_DB of its height over the bed.
        assert m["lufs"] < checks.TARGET_LUFS - 3
        unlimited_peak = measure.true_peak_dbtp(x - x.mean(axis=0)) + gain_db
        assert unlimited_peak - m["true_peak"] <= render.MAX_LIMITING_DB + 0.5


# --- a fixture pack, end to end ---------------------------------------------------------------


@pytest.fixture(scope="module")
def fixture_pack(tmp_path_factory):
    root = tmp_path_factory.mktemp("pack")
    lines = []
    out, figures, recipes_dir, cache, shared = pack_fixture.build(
        str(root), review=str(root / "review"), log=lines.append
    )
    return {
        "root": root,
        "out": out,
        "figures": figures,
        "recipes": recipes_dir,
        "cache": cache,
        "shared": shared,
        "log": lines,
    }


def decode_mp3(data, tmp_path):
    src, out = tmp_path / "x.mp3", tmp_path / "x.wav"
    src.write_bytes(data)
    subprocess.run(["lame", "--silent", "--decode", str(src), str(out)], check=True)
    with wave.open(str(out)) as w:
        pcm = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, w.getnchannels())
    return pcm / 32768.0


def test_the_fixture_pack_holds_loops_credits_licences_sources_and_manifest(fixture_pack, tmp_path):
    with zipfile.ZipFile(fixture_pack["out"]) as archive:
        names = archive.namelist()
        assert {"sounds/" + p for p in pack_fixture.PATHS} <= set(names)
        assert names[-2:] == ["sounds/pack.json", "sounds/silence.wav"]
        assert {
            "sounds/CREDITS.md",
            "sounds/licences/CC0-1.0.txt",
            "sounds/licences/GPL-2.0-or-later.txt",
            "sounds/sources/urban/traffic/recipe.toml",
            "sounds/sources/urban/traffic/rumble-traffic.wav",
        } <= set(names)
        assert "GNU GENERAL PUBLIC LICENSE" in archive.read("sounds/licences/GPL-2.0-or-later.txt").decode()
        with open(os.path.join(fixture_pack["shared"], "fixture", "traffic.wav"), "rb") as f:
            assert archive.read("sounds/sources/urban/traffic/rumble-traffic.wav") == f.read()

        credits = archive.read("sounds/CREDITS.md").decode()
        for path in pack_fixture.PATHS:
            assert f"## {path}" in credits
        assert (
            f"Debian package {pack_fixture.PACKAGE} {pack_fixture.VERSION}, "
            f"usr/share/{pack_fixture.PACKAGE}/steps.zip → audio/step1.wav"
        ) in credits
        assert "https://example.org/river" in credits and "Procedural: layer_taps" in credits

        manifest = json.loads(archive.read("sounds/pack.json"))
        assert manifest["version"] == "fixture-1"
        assert list(manifest["files"]) == pack_fixture.PATHS
        for path in pack_fixture.PATHS:
            data = archive.read("sounds/" + path)
            entry = manifest["files"][path]
            assert entry["sha256"] == hashlib.sha256(data).hexdigest()
            assert entry["frames"] == round(pack_fixture.LOOP_SECONDS[path] * RATE)
            # Every finished loop, as a player decodes it, passes the loop checks.
            loop = decode_mp3(data, tmp_path)
            assert len(loop) == entry["frames"], path
            m = measure.measure(loop, RATE)
            assert checks.LOUDNESS_FLOOR <= m["lufs"] <= checks.TARGET_LUFS + checks.TOLERANCE_LU, path
            assert m["lufs"] == pytest.approx(entry["lufs"], abs=0.1), path
            assert m["true_peak"] <= build_pack.DECODED_PEAK_LIMIT_DB, path
            assert m["true_peak"] <= checks.PEAK_CEILING, path
            assert m["seam"]["step_percentile"] <= checks.SEAM_STEP_PERCENTILE, path

    review = open(os.path.join(fixture_pack["root"], "review", "review.md")).read()
    assert all(f"| {p} |" in review for p in pack_fixture.PATHS)
    with open(os.path.join(fixture_pack["root"], "review", "review.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    # Progress: one line per recipe with the time left.
    assert any(line.startswith("[ 4/4] things/bubbles.mp3") and "s left" in line for line in fixture_pack["log"])


def test_a_warm_cache_renders_the_same_pack_without_extracting(fixture_pack, tmp_path):
    again = str(tmp_path / "again.zip")
    figures = make_pack.make(
        again,
        cache=fixture_pack["cache"],
        shared=fixture_pack["shared"],
        recipes_dir=fixture_pack["recipes"],
        paths=pack_fixture.PATHS,
        pack_version="fixture-1",
        log=lambda *_: None,
        jobs=2,
    )
    assert figures["stats"]["extracted"] == 0 and figures["stats"]["cached"] == 4
    with open(fixture_pack["out"], "rb") as a, open(again, "rb") as b:
        assert a.read() == b.read(), "the same recipes and sources give the same pack"


def test_a_bad_source_names_its_package_and_file(fixture_pack, tmp_path):
    recipes_dir = tmp_path / "recipes"
    shutil.copytree(fixture_pack["recipes"], recipes_dir)
    river = recipes_dir / "nature" / "river.toml"
    text = river.read_text()
    sha = tomllib.loads(text)["sources"]["tone"]["sha256"]
    cache = tmp_path / "cache"  # the package only: every source is extracted afresh
    shutil.copytree(os.path.join(fixture_pack["cache"], "debs"), cache / "debs")

    cases = [
        (
            text.replace(sha, "0" * 64),
            f"{pack_fixture.PACKAGE} {pack_fixture.VERSION}: "
            f"usr/share/{pack_fixture.PACKAGE}/river.flac: sha256 is {sha}",
        ),
        (text.replace("river.flac", "brook.flac"), f"usr/share/{pack_fixture.PACKAGE}/brook.flac: no such file"),
        (
            text.replace(f'version = "{pack_fixture.VERSION}"', 'version = "9.9-9"'),
            f"cannot download the package {pack_fixture.PACKAGE}=9.9-9",
        ),
    ]
    for changed, message in cases:
        river.write_text(changed)
        result = subprocess.run(
            [
                sys.executable,
                os.path.join(pack_fixture.TOOLS, "make_pack.py"),
                "-o",
                str(tmp_path / "x.zip"),
                "--cache",
                str(cache),
                "--shared",
                fixture_pack["shared"],
                "--recipes",
                str(recipes_dir),
                "--paths-from-recipes",
            ],
            capture_output=True,
            text=True,
            timeout=600,
        )
        assert result.returncode == 1, result.stdout
        assert message in result.stderr, result.stderr
        assert not (tmp_path / "x.zip").exists()
