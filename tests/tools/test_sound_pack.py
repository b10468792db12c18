"""The sound-pack tools on real recordings, the real LAME and real ZIP readers."""

import json
import os
import subprocess
import sys
import wave
import zipfile

import numpy as np
import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS = os.path.join(REPO, "tools", "sound-pack")
sys.path.insert(0, TOOLS)

import build_pack  # noqa: E402
import synth_pack  # noqa: E402


@pytest.fixture(scope="module")
def catalogue():
    return build_pack.read_catalogue()


@pytest.fixture(scope="module")
def paths(catalogue):
    return build_pack.recording_paths(catalogue)


def tone(path, hz, seconds=0.2, rate=48000, channels=2, fmt="wav"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(
        [
            "sox",
            "-r",
            str(rate),
            "-n",
            "-r",
            str(rate),
            "-c",
            str(channels),
            "-b",
            "16",
            path,
            "synth",
            f"{round(seconds * rate)}s",
            "sine",
            str(hz),
            "vol",
            "0.5",
        ],
        check=True,
    )


def run_tool(script, *args):
    return subprocess.run(
        [sys.executable, os.path.join(TOOLS, script), *args], capture_output=True, text=True, timeout=300
    )


def decode(mp3_bytes, tmp_path):
    src, out = tmp_path / "x.mp3", tmp_path / "x.wav"
    src.write_bytes(mp3_bytes)
    subprocess.run(["lame", "--silent", "--decode", str(src), str(out)], check=True)
    with wave.open(str(out)) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, w.getnchannels())
        return data[:, 0] / 32768.0, w.getframerate()


def test_catalogue_comes_from_the_page_source(catalogue, paths):
    assert len(catalogue) == 87
    assert len(paths) == 82
    assert paths[0] == "nature/river.mp3"
    assert "alarm.mp3" in paths and "places/cafe.mp3" in paths and "rain/thunder.mp3" in paths


def test_missing_recordings_are_named_and_nothing_is_written(paths, tmp_path):
    recordings = tmp_path / "rec"
    for rel in paths[2:]:
        (recordings / rel).parent.mkdir(parents=True, exist_ok=True)
        (recordings / rel.replace(".mp3", ".wav")).write_bytes(b"")
    out = tmp_path / "sounds.zip"
    result = run_tool("build_pack.py", str(recordings), "-o", str(out))
    assert result.returncode == 1
    assert f"2 of the {len(paths)} catalogue recordings are missing" in result.stderr
    assert paths[0] in result.stderr and paths[1] in result.stderr
    assert not out.exists()


def test_a_pack_from_recordings(paths, tmp_path):
    recordings = tmp_path / "rec"
    for i, rel in enumerate(paths):
        stem = str(recordings / rel)[: -len(".mp3")]
        # One FLAC among the WAVs; mono and stereo; 44.1 and 48 kHz.
        fmt = "flac" if i == 3 else "wav"
        tone(f"{stem}.{fmt}", 300 + 10 * i, rate=44100 if i % 2 else 48000, channels=1 + i % 2)
    (recordings / "notes.txt").write_text("not a recording")
    out = tmp_path / "sounds.zip"

    result = run_tool("build_pack.py", str(recordings), "-o", str(out))
    assert result.returncode == 0, result.stderr
    assert f"{len(paths)} of {len(paths)} recordings present" in result.stdout
    assert "notes.txt" in result.stdout

    with zipfile.ZipFile(out) as archive:
        assert archive.testzip() is None
        infos = archive.infolist()
        assert [i.filename for i in infos] == ["sounds/" + p for p in paths] + [
            "sounds/pack.json",
            "sounds/silence.wav",
        ]
        manifest = json.loads(archive.read("sounds/pack.json"))
        assert manifest["version"] == "unversioned"
        assert manifest["files"]["nature/river.mp3"]["frames"] == round(0.2 * 48000)
        for i, info in enumerate(infos[:-2]):
            mp3 = archive.read(info)
            tag = build_pack.gapless_info(mp3)
            assert tag is not None, info.filename
            rate = 44100 if i % 2 else 48000
            assert (tag["rate"], tag["samples"], tag["delay"]) == (rate, round(0.2 * rate), 576), info.filename
        samples, rate = decode(archive.read(infos[3]), tmp_path)
        with wave.open(archive.open("sounds/silence.wav")) as silence:
            assert silence.getnframes() > 0
            assert set(silence.readframes(silence.getnframes())) == {0}

    # The decoder honours the tag: exactly the recording's length, no padding.
    assert len(samples) == round(0.2 * rate)
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    assert abs(np.argmax(spectrum) * rate / len(samples) - 330) < 5 + rate / len(samples)

    again = tmp_path / "again.zip"
    assert run_tool("build_pack.py", str(recordings), "-o", str(again)).returncode == 0
    assert again.read_bytes() == out.read_bytes(), "the same recordings give the same archive"

    stored = tmp_path / "stored.zip"
    assert run_tool("build_pack.py", str(recordings), "-o", str(stored), "--compression", "stored").returncode == 0
    with zipfile.ZipFile(stored) as archive:
        assert {i.compress_type for i in archive.infolist()} == {zipfile.ZIP_STORED}


def test_synthetic_pack_signatures_and_padding(paths, tmp_path):
    out = tmp_path / "sounds.zip"
    target = 3 * 1024 * 1024 + 12345
    tones, report = synth_pack.make(str(out), seconds=0.2, pad_to=target, log=lambda *_: None)
    assert os.path.getsize(out) == target
    assert list(tones) == ["/sounds/" + p for p in paths]
    assert len(set(tones.values())) == len(paths)
    assert min(np.diff(sorted(tones.values()))) >= 50

    with zipfile.ZipFile(out) as archive:
        names = archive.namelist()
        assert names[-1] == "sounds/silence.wav"
        padding = [i for i in archive.infolist() if i.filename.startswith("sounds/padding/")]
        assert padding and all(i.compress_type == zipfile.ZIP_STORED for i in padding)
        river = archive.read("sounds/nature/river.mp3")
    samples, rate = decode(river, tmp_path)
    assert len(samples) == round(0.2 * rate)
    spectrum = np.abs(np.fft.rfft(samples))
    assert np.argmax(spectrum) * rate / len(samples) == pytest.approx(tones["/sounds/nature/river.mp3"], abs=1)
    # Whole cycles: going round from the last sample to the first is no bigger a
    # step than any inside the loop, so it does not click.
    assert abs(samples[0] - samples[-1]) <= 1.1 * np.max(np.abs(np.diff(samples)))

    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    subprocess.run(["bsdtar", "-xf", str(out), "-C", str(unpacked)], check=True)
    assert all((unpacked / "sounds" / p).is_file() for p in paths)
