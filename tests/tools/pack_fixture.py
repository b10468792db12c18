"""A small sound pack made end to end by tools/sound-pack/make_pack.py from tiny
sources made here: a Debian package built with dpkg-deb (a FLAC and a ZIP with a
member inside), put into the cache where `apt-get download` would have left it,
and a shared sources folder. The recipes use the real format: a real bed, a
composite of one-shots, a procedural layer and a GPL-2+ file with its sources.

The river loop is a tone at RIVER_HZ (with a slow tremolo), so it can be heard
and told apart in the null sink.
"""

import hashlib
import io
import os
import subprocess
import sys
import wave
import zipfile

import numpy as np

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS = os.path.join(REPO, "tools", "sound-pack")
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

RATE = 44100
RIVER_HZ = 660.0
PACKAGE, VERSION = "sonavel-fixture-sounds", "1.0-1"
PATHS = ["nature/river.mp3", "nature/walk-on-gravel.mp3", "urban/traffic.mp3", "things/bubbles.mp3"]
LOOP_SECONDS = {
    "nature/river.mp3": 4.0,
    "nature/walk-on-gravel.mp3": 5.0,
    "urban/traffic.mp3": 4.0,
    "things/bubbles.mp3": 3.0,
}


def wav_bytes(x, rate=RATE):
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(x.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tobytes())
    return buffer.getvalue()


def sources(rng):
    t = np.arange(int(6.0 * RATE)) / RATE
    river = 0.3 * np.sin(2 * np.pi * RIVER_HZ * t) * (
        1 + 0.3 * np.sin(2 * np.pi * 1.5 * t)
    ) + 0.01 * rng.standard_normal(len(t))
    steps = []
    for k in range(3):
        n = int(0.25 * RATE)
        decay = np.exp(-np.arange(n) / (0.03 * RATE))
        # Smoothed like a real step's crunch: little above a few kHz, where MP3 would cut.
        crunch = np.convolve(rng.standard_normal(n), np.ones(6) / 6, "same")
        steps.append(1.5 * crunch * decay * (1 + k) / 3)
    traffic = np.cumsum(rng.standard_normal(int(7.0 * RATE)))
    traffic = np.convolve(traffic - np.convolve(traffic, np.ones(400) / 400, "same"), np.ones(8) / 8, "same")
    traffic *= 0.2 / np.max(np.abs(traffic))
    stereo = lambda x: np.stack([x, x], axis=1)  # noqa: E731
    return {"river": stereo(river), "steps": [stereo(s) for s in steps], "traffic": stereo(traffic)}


def make_sources(root):
    """Builds the package and the shared folder; returns (cache dir, shared dir, {name: sha256})."""
    rng = np.random.default_rng(7)
    audio = sources(rng)
    tree = os.path.join(root, "deb")
    data = os.path.join(tree, "usr", "share", PACKAGE)
    os.makedirs(os.path.join(tree, "DEBIAN"))
    os.makedirs(data)
    river_wav = os.path.join(root, "river.wav")
    with open(river_wav, "wb") as f:
        f.write(wav_bytes(audio["river"]))
    subprocess.run(["sox", river_wav, os.path.join(data, "river.flac")], check=True)
    with zipfile.ZipFile(os.path.join(data, "steps.zip"), "w") as archive:
        for i, step in enumerate(audio["steps"]):
            archive.writestr(f"audio/step{i}.wav", wav_bytes(step))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write(
            f"Package: {PACKAGE}\nVersion: {VERSION}\nArchitecture: all\nMaintainer: Sonavel tests <t@example.org>\n"
            "Description: tiny sources for the sound-pack tests\n"
        )
    debs = os.path.join(root, "cache", "debs")
    os.makedirs(debs)
    subprocess.run(
        [
            "dpkg-deb",
            "--root-owner-group",
            "-Zgzip",
            "--build",
            tree,
            os.path.join(debs, f"{PACKAGE}_{VERSION}_all.deb"),
        ],
        check=True,
        capture_output=True,
    )
    shared = os.path.join(root, "shared")
    os.makedirs(os.path.join(shared, "fixture"))
    with open(os.path.join(shared, "fixture", "traffic.wav"), "wb") as f:
        f.write(wav_bytes(audio["traffic"]))

    def sha(path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    shas = {
        "river": sha(os.path.join(data, "river.flac")),
        "traffic": sha(os.path.join(shared, "fixture", "traffic.wav")),
    }
    with zipfile.ZipFile(os.path.join(data, "steps.zip")) as archive:
        for i in range(3):
            shas[f"step{i}"] = hashlib.sha256(archive.read(f"audio/step{i}.wav")).hexdigest()
    return os.path.join(root, "cache"), shared, shas


def deb_source(file, sha, member=None, licence="CC0-1.0"):
    lines = [f'package = "{PACKAGE}"', f'version = "{VERSION}"', f'file = "usr/share/{PACKAGE}/{file}"']
    if member:
        lines.append(f'member = "{member}"')
    return "\n".join(lines + [f'sha256 = "{sha}"', f'licence = "{licence}"', 'authors = ["Sonavel tests"]'])


def write_recipes(folder, shas):
    recipes = {
        "nature/river.mp3": f"""path = "nature/river.mp3"
kind = "real"
loop_seconds = {LOOP_SECONDS["nature/river.mp3"]}
crossfade = 1.0
licence = "CC0-1.0"
credits = ["Sonavel tests, CC0"]
notes = "A tone with a tremolo, standing in for a brook."

[sources.tone]
{deb_source("river.flac", shas["river"])}
url = "https://example.org/river"

[[layer]]
type = "bed"
source = "tone"
start = 0.5
""",
        "nature/walk-on-gravel.mp3": f"""path = "nature/walk-on-gravel.mp3"
kind = "composite"
loop_seconds = {LOOP_SECONDS["nature/walk-on-gravel.mp3"]}
licence = "CC0-1.0"
credits = ["Sonavel tests, CC0"]
notes = "Three noise bursts as steps, over procedural room tone."

"""
        + "".join(
            f"""[sources.s{i}]
{deb_source("steps.zip", shas[f"step{i}"], f"audio/step{i}.wav")}

"""
            for i in range(3)
        )
        + """[[layer]]
type = "events"
sources = ["s0", "s1", { source = "s2", start = 0.0, end = 0.2 }]
interval = [0.45, 0.6]
seed = 3
gain_jitter_db = 3.0
pitch_jitter = 0.05
pan_jitter = 0.3

[[layer]]
type = "generator"
generator = "layer_roomtone"
seed = 4
gain_db = -12.0
params = { lowpass = 900.0 }
""",
        "urban/traffic.mp3": f'''path = "urban/traffic.mp3"
kind = "real"
loop_seconds = {LOOP_SECONDS["urban/traffic.mp3"]}
licence = "GPL-2.0-or-later"
credits = ["Sonavel tests, GPL-2+"]
notes = "Filtered brown noise standing in for a GPL-2+ recording."

[sources.rumble]
shared = "fixture/traffic.wav"
origin = "sonavel/tests at its own commit"
sha256 = "{shas["traffic"]}"
licence = "GPL-2.0-or-later"
authors = ["Sonavel tests"]

[[layer]]
type = "bed"
source = "rumble"
lowpass = 3000.0
''',
        "things/bubbles.mp3": f"""path = "things/bubbles.mp3"
kind = "procedural"
loop_seconds = {LOOP_SECONDS["things/bubbles.mp3"]}
crossfade = 0.5
licence = "CC0-1.0"
credits = ["Procedural, Sonavel project"]
notes = "Modal taps standing in for a procedural model."

[generator]
name = "layer_taps"
seed = 5
params = {{ modes = [700.0, 1300.0], decay = 0.08, rate_per_s = 6.0 }}
""",
    }
    for path, text in recipes.items():
        target = os.path.join(folder, path[: -len(".mp3")] + ".toml")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(text)


def build(root, out_path=None, review=None, log=lambda *_: None):
    """Sources, recipes and the pack under root; returns (pack path, make_pack's figures, recipes dir, cache dir)."""
    import make_pack

    cache, shared, shas = make_sources(root)
    recipes_dir = os.path.join(root, "recipes")
    write_recipes(recipes_dir, shas)
    out_path = out_path or os.path.join(root, "sounds.zip")
    figures = make_pack.make(
        out_path,
        cache=cache,
        shared=shared,
        review_dir=review,
        recipes_dir=recipes_dir,
        paths=PATHS,
        pack_version="fixture-1",
        log=log,
        jobs=2,
    )
    return out_path, figures, recipes_dir, cache, shared
