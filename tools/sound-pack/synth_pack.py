#!/usr/bin/env python3
"""Makes a synthetic sound pack for tests and benchmarks.

  synth_pack.py -o sounds.zip [--seconds 2] [--pad-to 100M] [--manifest tones.json]

Every catalogue recording becomes a sine loop at its own frequency,
signature_hz(i) = 600 + 50 × i Hz for the i-th recording in catalogue order
(0-based; "/sounds/nature/river.mp3" is 0, so 600 Hz), a whole number of cycles
long so it loops without a seam. 50 Hz apart, any two tell apart by FFT in a
fraction of a second of a recording. The loops go through build_pack.py, so
the pack is encoded exactly like a published one.

--pad-to adds incompressible stored filler under sounds/padding/ until the
archive has the given size, for download and unpacking benchmarks.
--manifest writes {library path: frequency in Hz}.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_pack  # noqa: E402

RATE = 44100
AMPLITUDE = 0.5
BASE_HZ = 600
STEP_HZ = 50


def signature_hz(index):
    return BASE_HZ + STEP_HZ * index


def parse_size(text):
    units = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper().removesuffix("B").removesuffix("I")
    number, unit = (text[:-1], text[-1]) if text[-1:] in units and text[-1:] else (text, "")
    return int(float(number) * units[unit])


def write_loops(folder, paths, seconds):
    """One WAV per catalogue path; returns {library path: frequency in Hz}."""
    if seconds <= 0 or abs(seconds * STEP_HZ - round(seconds * STEP_HZ)) > 1e-9:
        # Whole cycles for every signature need seconds × 50 Hz to be whole.
        raise build_pack.PackError("--seconds must be a positive multiple of 0.02")
    tones = {}
    for index, rel in enumerate(paths):
        hz = signature_hz(index)
        wav = os.path.join(folder, rel[: -len(".mp3")] + ".wav")
        os.makedirs(os.path.dirname(wav), exist_ok=True)
        # The rate goes on the null input too: SoX counts "Ns" lengths at the input's rate.
        subprocess.run(
            [
                "sox",
                "-r",
                str(RATE),
                "-n",
                "-r",
                str(RATE),
                "-c",
                "1",
                "-b",
                "16",
                wav,
                "synth",
                f"{round(seconds * RATE)}s",
                "sine",
                str(hz),
                "vol",
                str(AMPLITUDE),
            ],
            check=True,
            capture_output=True,
        )
        tones["/sounds/" + rel] = hz
    return tones


def make(out_path, seconds=2.0, pad_to=None, catalogue=None, log=print):
    """Builds the synthetic pack; returns ({library path: Hz}, build report)."""
    catalogue = build_pack.read_catalogue() if catalogue is None else catalogue
    paths = build_pack.recording_paths(catalogue)
    with tempfile.TemporaryDirectory(prefix="synth-recordings-") as folder:
        tones = write_loops(folder, paths, seconds)
        report = build_pack.build(folder, out_path, catalogue=catalogue, pad_to=pad_to, log=log)
    return tones, report


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--seconds", type=float, default=2.0, help="length of each loop (default 2)")
    parser.add_argument("--pad-to", type=parse_size, help="total archive size, e.g. 100M")
    parser.add_argument("--manifest", help="write {library path: Hz} as JSON here")
    options = parser.parse_args(argv)
    try:
        tones, _ = make(options.output, options.seconds, options.pad_to)
    except build_pack.PackError as error:
        print(f"synth_pack: {error}", file=sys.stderr)
        return 1
    if options.manifest:
        with open(options.manifest, "w") as f:
            json.dump(tones, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
