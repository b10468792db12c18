"""The benchmark's sound pack: the project's synthetic pack (one signature tone
per recording, whole cycles, encoded and padded by tools/sound-pack exactly as
a published pack) with one addition: a short level notch half-way through each
loop, which marks every pass so the loop's decoded length can be read off the
null sink."""

import json
import os
import shutil
import sys
import tempfile
import wave
import zipfile

import numpy as np

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools", "sound-pack"))
import build_pack  # noqa: E402
import synth_pack  # noqa: E402

RATE = synth_pack.RATE
SECONDS = 3.0  # whole cycles of every 50 Hz-spaced signature
TONE = synth_pack.AMPLITUDE
NOTCH_AT = 0.5  # fraction of the loop
NOTCH_SECONDS = 0.02
NOTCH_DEPTH = 0.5
FORMAT = 3  # bump when the pack's content changes


def signal(freq, frames=int(RATE * SECONDS)):
    n = np.arange(frames)
    env = np.ones(frames)
    centre, half = NOTCH_AT * frames, NOTCH_SECONDS * RATE / 2
    inside = np.abs(n - centre) < half
    env[inside] -= NOTCH_DEPTH * 0.5 * (1 + np.cos(np.pi * (n[inside] - centre) / half))
    return TONE * env * np.sin(2 * np.pi * freq * n / RATE)


def _write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(samples * 32767, -32768, 32767).astype("<i2").tobytes())


def build(out_dir, pad_to):
    """out_dir/sounds.zip of exactly pad_to bytes (kept when already made so)
    and its meta: per recording its path, frequency and encoded length."""
    meta_path = os.path.join(out_dir, "meta.json")
    want = {"format": FORMAT, "pad_to": pad_to}
    if os.path.exists(meta_path):
        with open(meta_path) as f:
            meta = json.load(f)
        if all(meta.get(k) == v for k, v in want.items()) and os.path.exists(meta["zip"]):
            return meta
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    catalogue = build_pack.read_catalogue()
    paths = build_pack.recording_paths(catalogue)
    zip_path = os.path.join(out_dir, "sounds.zip")
    with tempfile.TemporaryDirectory(prefix="bench-recordings-") as folder:
        for index, rel in enumerate(paths):
            wav = os.path.join(folder, rel[: -len(".mp3")] + ".wav")
            os.makedirs(os.path.dirname(wav), exist_ok=True)
            _write_wav(wav, signal(synth_pack.signature_hz(index)))
        build_pack.build(folder, zip_path, catalogue=catalogue, pad_to=pad_to, log=lambda *a: None)
    files = []
    with zipfile.ZipFile(zip_path) as z:
        for index, rel in enumerate(paths):
            tag = build_pack.gapless_info(z.read(build_pack.ENTRY_PREFIX + rel))
            files.append(
                {
                    "path": build_pack.ENTRY_PREFIX + rel,
                    "freq": synth_pack.signature_hz(index),
                    "encoded_frames": tag["samples"],
                }
            )
    meta = dict(want, zip=zip_path, bytes=os.path.getsize(zip_path), files=files)
    with open(meta_path, "w") as f:
        json.dump(meta, f, indent=1)
    return meta


def extract(zip_path, dest):
    """The pack unpacked as the app lays it out (dest/sounds/…)."""
    shutil.rmtree(dest, ignore_errors=True)
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(dest)
    return dest
