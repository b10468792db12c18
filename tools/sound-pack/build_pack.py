#!/usr/bin/env python3
"""Builds sounds.zip, the sound pack, from a folder of recordings.

  build_pack.py RECORDINGS_DIR -o sounds.zip [--vbr-quality 2] [--compression auto]
                [--documents DIR] [--pack-version V]

RECORDINGS_DIR mirrors the catalogue's paths without the leading /sounds/ and
with any of the source extensions below instead of .mp3: the recording of
"/sounds/nature/river.mp3" is nature/river.wav (or .flac, .aif, .aiff).
The catalogue is read from page/catalogue/soundCatalogue.ts (via catalogue.mjs),
so the pack always matches the app it is built for. Every catalogue path
must have a recording; files the catalogue does not name are reported and left out.

Each recording is encoded by LAME as VBR MP3 with its Xing/LAME tag, which
carries the encoder delay and padding: without it a decoder plays extra
silence at both ends and a loop clicks. The tool checks that every MP3 it made
has the tag and that the tag gives back the recording's exact sample count.
Every file under --documents DIR (credits, licence texts, sources that a licence
asks to ship) goes into the pack as sounds/<its path in DIR>. sounds/pack.json
follows: the pack's version and, for each recording, its sha256 and its length
in frames, so that a later app can tell one pack from another.
sounds/silence.wav, whose presence tells the app the pack is installed,
is added last.

Compression: MP3 does not shrink under Deflate, and storing it spares the
unpacking CPU, so "auto" stores every entry unless Deflate saves at least 5 %.
Entries carry fixed timestamps, so the same inputs give the same archive.
"""

import argparse
import concurrent.futures
import hashlib
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CATALOGUE_SOURCE = os.path.join(REPO, "page", "catalogue", "soundCatalogue.ts")
SOURCE_EXTENSIONS = (".wav", ".flac", ".aif", ".aiff")
LIBRARY_PREFIX = "/sounds/"
ENTRY_PREFIX = "sounds/"
SENTINEL = "sounds/silence.wav"
MANIFEST = "sounds/pack.json"
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}
METHOD_NAMES = {v: k for k, v in METHODS.items()}
AUTO_MIN_SAVING = 0.05


class PackError(Exception):
    pass


def read_catalogue(source=CATALOGUE_SOURCE):
    """The catalogue as the page compiles it: a list of dicts."""
    node = shutil.which("node")
    if node is None:
        raise PackError("node is needed to read the catalogue")
    if not os.path.isfile(os.path.join(REPO, "node_modules", "typescript", "package.json")):
        # A clean clone: the page's own compiler reads the catalogue, from the locked packages.
        npm = shutil.which("npm")
        if npm is None:
            raise PackError("npm is needed to install the TypeScript compiler that reads the catalogue")
        print("installing the page's npm packages (npm ci) to read the catalogue …", file=sys.stderr)
        result = subprocess.run([npm, "ci", "--no-audit", "--no-fund"], cwd=REPO, capture_output=True, text=True)
        if result.returncode != 0:
            raise PackError(f"npm ci failed:\n{result.stderr.strip()}")
    result = subprocess.run(
        [node, os.path.join(HERE, "catalogue.mjs"), source], capture_output=True, text=True, cwd=REPO
    )
    if result.returncode != 0:
        raise PackError(f"cannot read the catalogue from {source}:\n{result.stderr.strip()}")
    return json.loads(result.stdout)


def recording_paths(catalogue):
    """Library-relative MP3 paths of the recordings, in catalogue order."""
    paths = []
    for sound in catalogue:
        source = sound.get("source", {})
        if source.get("kind") != "file":
            continue
        path = source["path"]
        if not path.startswith(LIBRARY_PREFIX) or not path.endswith(".mp3"):
            raise PackError(f"{sound['id']}: path {path!r} is not /sounds/….mp3")
        paths.append(path[len(LIBRARY_PREFIX) :])
    if len(set(paths)) != len(paths):
        raise PackError("the catalogue names a recording path twice")
    return paths


def find_sources(recordings_dir, paths):
    """{relative mp3 path: source file}, the missing paths, and the files not used."""
    found, missing, ambiguous = {}, [], []
    for rel in paths:
        stem = os.path.join(recordings_dir, rel[: -len(".mp3")])
        candidates = [stem + ext for ext in SOURCE_EXTENSIONS if os.path.isfile(stem + ext)]
        if not candidates:
            missing.append(rel)
        elif len(candidates) > 1:
            ambiguous.append(f"{rel}: {', '.join(os.path.basename(c) for c in candidates)}")
        else:
            found[rel] = candidates[0]
    if ambiguous:
        raise PackError("more than one recording for a path:\n  " + "\n  ".join(ambiguous))
    used = {os.path.realpath(p) for p in found.values()}
    unused = []
    for root, _, files in os.walk(recordings_dir):
        for name in files:
            full = os.path.join(root, name)
            if os.path.realpath(full) not in used:
                unused.append(os.path.relpath(full, recordings_dir))
    return found, missing, sorted(unused)


def source_info(path):
    """(sample rate, channels, samples per channel) as SoX reads the file."""

    def soxi(flag):
        return subprocess.run(["soxi", flag, path], check=True, capture_output=True, text=True).stdout.strip()

    try:
        return int(float(soxi("-r"))), int(soxi("-c")), int(soxi("-s"))
    except subprocess.CalledProcessError as error:
        raise PackError(f"{path}: SoX cannot read it: {error.stderr.strip()}") from None


# --- MP3 frames and the Xing/LAME tag ------------------------------------------

BITRATES = {  # kbit/s by (MPEG-1?, index), layer III
    True: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    False: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def gapless_info(mp3):
    """What the first frame's Xing/LAME tag says: a dict with rate, frames,
    delay, padding and samples (per channel, after trimming), or None without a tag."""
    start = 0
    if mp3[:3] == b"ID3":
        size = (mp3[6] << 21) | (mp3[7] << 14) | (mp3[8] << 7) | mp3[9]
        start = 10 + size
    header = mp3[start : start + 4]
    if len(header) < 4 or header[0] != 0xFF or (header[1] & 0xE0) != 0xE0 or (header[1] >> 1) & 3 != 1:
        return None
    version = (header[1] >> 3) & 3  # 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    if version == 1 or (header[2] >> 2) & 3 == 3:
        return None
    mpeg1 = version == 3
    rate = RATES[version][(header[2] >> 2) & 3]
    mono = (header[3] >> 6) == 3
    side_info = (17 if mono else 32) if mpeg1 else (9 if mono else 17)
    tag = start + 4 + side_info
    if mp3[tag : tag + 4] not in (b"Xing", b"Info"):
        return None
    flags = struct.unpack(">I", mp3[tag + 4 : tag + 8])[0]
    pos = tag + 8
    frames = None
    if flags & 1:
        frames = struct.unpack(">I", mp3[pos : pos + 4])[0]
        pos += 4
    if flags & 2:
        pos += 4
    if flags & 4:
        pos += 100
    if flags & 8:
        pos += 4
    if mp3[pos : pos + 4] != b"LAME" or frames is None:
        return None
    delay_padding = mp3[pos + 21 : pos + 24]
    delay = (delay_padding[0] << 4) | (delay_padding[1] >> 4)
    padding = ((delay_padding[1] & 0x0F) << 8) | delay_padding[2]
    per_frame = 1152 if mpeg1 else 576
    return {
        "encoder": mp3[pos : pos + 9].decode("latin-1").rstrip("\0 "),
        "rate": rate,
        "frames": frames,
        "delay": delay,
        "padding": padding,
        "samples": frames * per_frame - delay - padding,
    }


# --- encoding -------------------------------------------------------------------


DECODED_PEAK_LIMIT_DB = -1.0  # true peak of the decoded MP3
DECODED_PEAK_AIM_DB = -1.3  # where a re-encode puts a peak that went over: a little margin


def decoded_levels(mp3_path, workdir, key):
    """(integrated loudness LUFS, true peak dBTP) of the MP3 as a decoder plays it."""
    import measure  # numpy: only pack builds that measure need it
    import numpy as np

    wav = os.path.join(workdir, f"{key}.decoded.wav")
    result = subprocess.run(["lame", "--silent", "--decode", mp3_path, wav], capture_output=True, text=True)
    if result.returncode != 0:
        raise PackError(f"{mp3_path}: lame cannot decode it: {result.stderr.strip()}")
    with wave.open(wav) as w:
        channels = w.getnchannels()
        frames = w.readframes(w.getnframes())
        rate = w.getframerate()
    os.remove(wav)
    x = np.frombuffer(frames, "<i2").reshape(-1, channels) / 32768.0
    return measure.integrated_loudness(x, rate), measure.true_peak_dbtp(x)


def _lame(wav, out, vbr_quality, rate, scale=None):
    # --resample keeps the source rate: LAME would otherwise pick one by bitrate,
    # and a changed rate would also change the loop's length in samples.
    command = ["lame", "--silent", "--nohist", "-V", str(vbr_quality), "-q", "2", "--resample", f"{rate / 1000:g}"]
    if scale is not None:
        command += ["--scale", f"{scale:.6f}"]
    result = subprocess.run(command + [wav, out], capture_output=True, text=True)
    if result.returncode != 0:
        raise PackError(f"{wav}: lame failed: {result.stderr.strip()}")


def encode(source, vbr_quality, workdir, key, measure_decoded=False):
    """Encodes one recording; returns (mp3 bytes, report row fields). With measure_decoded,
    the row also has the decoded MP3's loudness and true peak, and an encode whose decoded
    peak went over DECODED_PEAK_LIMIT_DB (the codec's ringing adds to the source's peak)
    is made again with the level lowered by the overshoot."""
    rate, channels, samples = source_info(source)
    if samples == 0:
        raise PackError(f"{source}: no samples")
    wav = source
    if not source.lower().endswith(".wav"):
        wav = os.path.join(workdir, f"{key}.wav")
        subprocess.run(["sox", source, "-b", "16", wav], check=True, capture_output=True)
    out = os.path.join(workdir, f"{key}.mp3")
    _lame(wav, out, vbr_quality, rate)
    levels = {}
    if measure_decoded:
        lufs, peak = decoded_levels(out, workdir, key)
        scale_db = 0.0
        for _ in range(3):
            if peak <= DECODED_PEAK_LIMIT_DB:
                break
            scale_db += DECODED_PEAK_AIM_DB - peak
            _lame(wav, out, vbr_quality, rate, scale=10 ** (scale_db / 20))
            lufs, peak = decoded_levels(out, workdir, key)
        if peak > DECODED_PEAK_LIMIT_DB:
            raise PackError(f"{source}: the decoded MP3 peaks at {peak:.2f} dBTP even lowered by {-scale_db:.1f} dB")
        levels = {"lufs": round(lufs, 2), "true_peak": round(peak, 2)}
    with open(out, "rb") as f:
        data = f.read()
    tag = gapless_info(data)
    if tag is None:
        raise PackError(f"{source}: the MP3 has no Xing/LAME tag, so it would not loop without a gap")
    if tag["rate"] != rate or tag["samples"] != samples:
        raise PackError(
            f"{source}: the tag gives {tag['samples']} samples at {tag['rate']} Hz, "
            f"the recording has {samples} at {rate} Hz"
        )
    return data, {
        "rate": rate,
        "channels": channels,
        "seconds": samples / rate,
        "frames": samples,
        "delay": tag["delay"],
        "padding": tag["padding"],
        "quality": vbr_quality,
        **levels,
    }


def document_entries(folder):
    """(sounds/<relative path>, bytes) for every file under folder, in name order."""
    entries = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder).replace(os.sep, "/")
            with open(full, "rb") as f:
                entries.append((ENTRY_PREFIX + rel, f.read()))
    return entries


def manifest(pack_version, encoded, paths, annotations=None):
    """pack.json: per recording its sha256 and length, the decoded levels when measured,
    and whatever annotations (a dict per path) the caller adds."""
    files = {}
    for rel in paths:
        data, row = encoded[rel]
        files[rel] = {"sha256": hashlib.sha256(data).hexdigest(), "frames": row["frames"], "rate": row["rate"]}
        files[rel].update({k: row[k] for k in ("lufs", "true_peak") if k in row})
        files[rel].update((annotations or {}).get(rel, {}))
    return (json.dumps({"version": pack_version, "files": files}, indent=1) + "\n").encode()


def silence_wav(seconds=1.0, rate=44100):
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\0\0" * int(seconds * rate))
    return buffer.getvalue()


PAD_CHUNK = 8 << 20
PAD_NAME = "sounds/padding/{:03d}.bin"


def padding_entries(room):
    """Incompressible filler (seeded, so packs are reproducible) that takes up
    exactly room more archive bytes when stored: each entry also costs its local
    header (30 bytes) and central record (46), each with the name."""
    import random

    generator = random.Random(20240901)
    entries = []
    while True:
        name = PAD_NAME.format(len(entries))
        overhead = 76 + 2 * len(name.encode())
        if room < overhead:
            if room:
                raise PackError(f"cannot pad by {room} bytes: the pack is already larger or too close")
            return entries
        size = min(PAD_CHUNK, room - overhead)
        # A chunk must not leave a remainder too small for one more entry.
        if 0 < room - overhead - size < overhead + 1:
            size -= overhead + 1
        entries.append((name, generator.randbytes(size), zipfile.ZIP_STORED))
        room -= size + overhead


def choose_method(data, compression):
    if compression != "auto":
        return METHODS[compression]
    saved = 1 - len(zlib.compress(data, 9)) / max(1, len(data))
    return zipfile.ZIP_DEFLATED if saved >= AUTO_MIN_SAVING else zipfile.ZIP_STORED


def write_zip(out_path, entries, compression):
    """entries: (name, bytes[, forced method]) in order. Returns {name: (method, compressed size)}."""
    written = {}
    tmp = out_path + ".part"
    with zipfile.ZipFile(tmp, "w") as archive:
        for name, data, *forced in entries:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = forced[0] if forced else choose_method(data, compression)
            info.external_attr = 0o644 << 16
            info.create_system = 3
            archive.writestr(info, data, compresslevel=9 if info.compress_type != zipfile.ZIP_STORED else None)
    with zipfile.ZipFile(tmp) as archive:
        for info in archive.infolist():
            written[info.filename] = (METHOD_NAMES[info.compress_type], info.compress_size)
    os.replace(tmp, out_path)
    return written


def build(
    recordings_dir,
    out_path,
    vbr_quality=2,
    compression="auto",
    extra_entries=(),
    catalogue=None,
    jobs=None,
    pad_to=None,
    log=print,
    qualities=None,
    paths=None,
    documents=None,
    pack_version="unversioned",
    measure_decoded=False,
    annotations=None,
):
    """Builds the pack; extra_entries (name, bytes) and the files of documents go
    before pack.json and the sentinel, and pad_to (bytes) adds stored filler entries
    until the archive has exactly that size. qualities maps a path to its own LAME -V;
    paths, when given, stands for the catalogue's. Returns the report's numbers as a dict."""
    if paths is None:
        catalogue = read_catalogue() if catalogue is None else catalogue
        paths = recording_paths(catalogue)
    qualities = qualities or {}
    found, missing, unused = find_sources(recordings_dir, paths)
    if missing:
        raise PackError(
            f"{len(missing)} of the {len(paths)} catalogue recordings are missing from "
            f"{recordings_dir}:\n  " + "\n  ".join(missing)
        )
    with tempfile.TemporaryDirectory(prefix="sound-pack-") as workdir:
        with concurrent.futures.ThreadPoolExecutor(jobs or os.cpu_count() or 1) as pool:
            encoded = dict(
                zip(
                    paths,
                    pool.map(
                        lambda i: encode(
                            found[paths[i]], qualities.get(paths[i], vbr_quality), workdir, i, measure_decoded
                        ),
                        range(len(paths)),
                    ),
                )
            )
    entries = [(ENTRY_PREFIX + rel, encoded[rel][0]) for rel in paths]
    entries += list(extra_entries)
    if documents:
        entries += document_entries(documents)
    names = [e[0] for e in entries]
    if len(set(names)) != len(names) or MANIFEST in names or SENTINEL in names:
        raise PackError("an extra entry repeats a name already in the pack")
    entries.append((MANIFEST, manifest(pack_version, encoded, paths, annotations)))
    entries.append((SENTINEL, silence_wav()))
    written = write_zip(out_path, entries, compression)
    if pad_to:
        entries[-1:-1] = padding_entries(pad_to - os.path.getsize(out_path))
        written = write_zip(out_path, entries, compression)
        if os.path.getsize(out_path) != pad_to:
            raise PackError(f"padded to {os.path.getsize(out_path)} bytes instead of {pad_to}")

    log(
        f"{'entry':<44} {'source':>7} {'sec':>6} {'Hz':>6} {'ch':>2} {'kbit/s':>6} "
        f"{'delay':>5} {'pad':>5} {'bytes':>9} method"
    )
    for rel in paths:
        data, row = encoded[rel]
        name = ENTRY_PREFIX + rel
        method, _ = written[name]
        kbps = len(data) * 8 / row["seconds"] / 1000
        log(
            f"{name:<44} {os.path.splitext(found[rel])[1][1:]:>7} {row['seconds']:>6.2f} {row['rate']:>6} "
            f"{row['channels']:>2} {kbps:>6.0f} {row['delay']:>5} {row['padding']:>5} {len(data):>9} {method}"
        )
    for name, data, *_ in entries[len(paths) :]:
        log(f"{name:<44} {'':>7} {'':>6} {'':>6} {'':>2} {'':>6} {'':>5} {'':>5} {len(data):>9} {written[name][0]}")
    size = os.path.getsize(out_path)
    methods = {}
    for method, _ in written.values():
        methods[method] = methods.get(method, 0) + 1
    used = sorted({row["quality"] for _, row in encoded.values()})
    log(
        f"catalogue: {len(paths)} of {len(paths)} recordings present, every MP3 tagged for gapless looping "
        f"(LAME -V {', '.join(map(str, used))})"
    )
    if unused:
        log(f"left out, not in the catalogue ({len(unused)}): " + ", ".join(unused))
    log(
        f"archive: {out_path}, {len(written)} entries ("
        + ", ".join(f"{n} {m}" for m, n in sorted(methods.items()))
        + f"), {size} bytes"
    )
    return {
        "recordings": len(paths),
        "entries": len(written),
        "bytes": size,
        "unused": unused,
        "methods": {name: method for name, (method, _) in written.items()},
        "files": {rel: dict(row, bytes=len(data)) for rel, (data, row) in encoded.items()},
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recordings", help="folder of recordings laid out like the catalogue's paths")
    parser.add_argument("-o", "--output", required=True, help="the ZIP archive to write")
    parser.add_argument(
        "--vbr-quality",
        type=int,
        default=2,
        choices=range(10),
        metavar="0-9",
        help="LAME -V quality, 0 best (default 2, about 190 kbit/s on music)",
    )
    parser.add_argument(
        "--compression",
        choices=["auto", *METHODS],
        default="auto",
        help="ZIP method for every entry; auto: Deflate only where it saves 5 %% or more",
    )
    parser.add_argument("--documents", help="a folder whose files go into the pack under sounds/")
    parser.add_argument("--pack-version", default="unversioned", help="the version written to sounds/pack.json")
    parser.add_argument("--catalogue", default=CATALOGUE_SOURCE, help=argparse.SUPPRESS)
    options = parser.parse_args(argv)
    for tool in ("lame", "soxi", "sox"):
        if shutil.which(tool) is None:
            print(f"build_pack: {tool} is not installed (apt-get install lame sox)", file=sys.stderr)
            return 2
    try:
        build(
            options.recordings,
            options.output,
            options.vbr_quality,
            options.compression,
            catalogue=read_catalogue(options.catalogue),
            documents=options.documents,
            pack_version=options.pack_version,
        )
    except PackError as error:
        print(f"build_pack: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
