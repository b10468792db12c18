"""A synthetic sound pack: every catalogue recording as a looping signature
tone (its own frequency, with a short level notch half-way that marks each
pass), lame-encoded with the gapless tag, plus incompressible padding so the
archive weighs what a real pack does."""
import json
import os
import re
import shutil
import struct
import subprocess
import wave
import zipfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

RATE = 44100
SECONDS = 3.0
TONE = 0.5
NOTCH_AT = 0.5        # fraction of the file
NOTCH_SECONDS = 0.02
NOTCH_DEPTH = 0.5
FORMAT = 2            # bump when the pack's content changes


def catalogue_paths(repo):
    with open(os.path.join(repo, "page", "catalogue", "soundCatalogue.ts"), encoding="utf-8") as f:
        source = f.read()
    return re.findall(r'file\("/(sounds/[^"]+\.mp3)"\)', source)


def frequency(index):
    # 150 Hz apart within a 3 s file: whole cycles, so a correct loop is seamless.
    return 200 + 150 * (index % 24) + 50 * (index // 24)


def signal(freq, frames=int(RATE * SECONDS)):
    t = np.arange(frames) / RATE
    env = np.ones(frames)
    centre, half = NOTCH_AT * frames, NOTCH_SECONDS * RATE / 2
    inside = np.abs(np.arange(frames) - centre) < half
    env[inside] -= NOTCH_DEPTH * 0.5 * (1 + np.cos(np.pi * (np.arange(frames)[inside] - centre) / half))
    return TONE * env * np.sin(2 * np.pi * freq * t)


def _write_wav(path, samples, channels=2):
    data = np.clip(samples * 32767, -32768, 32767).astype("<i2")
    data = np.repeat(data[:, None], channels, axis=1)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


def encoded_frames(mp3_bytes):
    """Samples the file says it holds: frames × 1152 less the encoder delay and
    padding of the LAME tag (None without the tag)."""
    at = max(mp3_bytes.find(b"Xing", 0, 4096), mp3_bytes.find(b"Info", 0, 4096))
    if at < 0:
        return None
    flags = struct.unpack(">I", mp3_bytes[at + 4:at + 8])[0]
    pos = at + 8
    frames = None
    if flags & 1:
        frames = struct.unpack(">I", mp3_bytes[pos:pos + 4])[0]
        pos += 4
    if flags & 2:
        pos += 4
    if flags & 4:
        pos += 100
    if flags & 8:
        pos += 4
    lame = mp3_bytes[pos:pos + 36]
    if frames is None or not lame.startswith(b"LAME"):
        return None
    b = lame[21:24]
    delay, padding = (b[0] << 4) | (b[1] >> 4), ((b[1] & 0x0F) << 8) | b[2]
    return frames * 1152 - delay - padding


def build(repo, out_dir, padding_mib):
    """Makes out_dir/sounds.zip (kept when already made with the same
    parameters) and out_dir/meta.json; returns the meta."""
    meta_path = os.path.join(out_dir, "meta.json")
    want = {"format": FORMAT, "padding_mib": padding_mib}
    if os.path.exists(meta_path):
        with open(meta_path) as f:
            meta = json.load(f)
        if all(meta.get(k) == v for k, v in want.items()) and os.path.exists(meta["zip"]):
            return meta
    shutil.rmtree(out_dir, ignore_errors=True)
    work = os.path.join(out_dir, "src")
    os.makedirs(work)
    paths = catalogue_paths(repo)

    def encode(item):
        index, rel = item
        wav = os.path.join(work, f"{index}.wav")
        mp3 = os.path.join(work, f"{index}.mp3")
        _write_wav(wav, signal(frequency(index)))
        # lame's defaults keep the Xing/LAME tag; without it every loop gains ~45 ms of silence.
        subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
        os.remove(wav)
        with open(mp3, "rb") as f:
            data = f.read()
        return {"path": rel, "freq": frequency(index), "mp3": mp3,
                "source_frames": int(RATE * SECONDS), "encoded_frames": encoded_frames(data)}

    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        files = list(pool.map(encode, enumerate(paths)))

    silence = os.path.join(work, "silence.wav")
    _write_wav(silence, np.zeros(RATE // 10))
    zip_path = os.path.join(out_dir, "sounds.zip")
    rng = np.random.default_rng(7)
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry in files:
            z.write(entry["mp3"], entry["path"])
        if padding_mib:
            with z.open("sounds/padding.bin", "w", force_zip64=True) as f:
                for _ in range(padding_mib):
                    f.write(rng.bytes(1 << 20))
        z.write(silence, "sounds/silence.wav")
    meta = dict(want, zip=zip_path, bytes=os.path.getsize(zip_path),
                files=[{k: v for k, v in e.items() if k != "mp3"} for e in files])
    with open(meta_path, "w") as f:
        json.dump(meta, f, indent=1)
    return meta


def extract(zip_path, dest):
    """The pack unpacked as a plain browser would fetch it (dest/sounds/…)."""
    stamp = os.path.join(dest, ".from")
    key = f"{zip_path}:{os.path.getmtime(zip_path)}"
    if os.path.exists(stamp) and open(stamp).read() == key:
        return dest
    shutil.rmtree(dest, ignore_errors=True)
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(dest)
    with open(stamp, "w") as f:
        f.write(key)
    return dest
