"""Renders a recipe to a finished loop: layers mixed, the loop closed by a
cross-fade, DC removed, loudness brought to the pack's target and peaks held
under the ceiling by a look-around limiter that wraps round the loop.

Beds and generator layers are rendered loop_seconds + crossfade long and the
tail is faded over the head (equal power): the wrap from the last frame to the
first is then the recording's own continuation. Event and notes layers are scheduled on
the loop itself, an event or a note running past the end continuing at the
start, so they need no cross-fade: a score that leads back to its first bar
then plays round the wrap as written.
"""

import functools
import math
import os
import subprocess
import sys
import wave

import measure
import numpy as np
from scipy import ndimage, signal

RATE = 44100
# ITU-R BS.1770 integrated loudness of a loop whose peaks allow it: loud enough that
# the catalogue's default volumes sit in the lower half of the slider, level with noise.
TARGET_LUFS = -16.0
# A loop with higher peaks than that allows ends up quieter rather than squashed:
# the limiter takes at most this much off its peaks (a recipe's max_limiting_db may allow
# more where the peaks are lone crackles), and its default volume makes up the rest.
MAX_LIMITING_DB = 4.0
DEFAULT_CROSSFADE = 2.0
DEFAULT_JOIN = 1.0
LIMIT_CEILING_DB = -1.5
LIMIT_WINDOW = 0.01

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)


class RenderError(Exception):
    pass


@functools.lru_cache(maxsize=24)
def decode(path, rate=RATE):
    """A source file (anything SoX reads: Ogg Vorbis, FLAC, WAV) as float32 stereo at rate."""
    result = subprocess.run(
        ["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2", "-r", str(rate), "-"],
        capture_output=True,
    )
    if result.returncode != 0:
        raise RenderError(f"{path}: SoX cannot decode it: {result.stderr.decode(errors='replace').strip()}")
    data = np.frombuffer(result.stdout, dtype="<f4").reshape(-1, 2)
    if len(data) == 0:
        raise RenderError(f"{path}: no audio in the file")
    return data


def write_wav(path, x, rate=RATE, seed=0):
    """16-bit WAV with TPDF dither (seeded, so a build is reproducible)."""
    rng = np.random.default_rng(seed)
    dither = rng.random(x.shape) - rng.random(x.shape)
    pcm = np.clip(np.round(x * 32767 + dither), -32768, 32767).astype("<i2")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(x.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, w.getnchannels())
        return data / 32768.0, w.getframerate()


def filtered(x, layer, rate=RATE):
    for key, kind in (("highpass", "highpass"), ("lowpass", "lowpass")):
        if layer.get(key):
            sos = signal.butter(2, layer[key], kind, fs=rate, output="sos")
            x = signal.sosfilt(sos, x, axis=0)
    return x


def repitched(x, ratio):
    """Played at ratio times the speed (pitch and tempo together)."""
    if abs(ratio - 1) < 1e-6:
        return x
    frames = max(1, int(round(len(x) / ratio)))
    return signal.resample(x, frames, axis=0)


def fade_join(a, b, frames):
    """a then b, overlapping by frames with an equal-power cross-fade."""
    frames = min(frames, len(a), len(b))
    if frames == 0:
        return np.concatenate([a, b])
    t = (np.arange(frames) + 0.5) / frames
    out = np.concatenate(
        [
            a[: len(a) - frames],
            a[len(a) - frames :] * np.cos(t * math.pi / 2)[:, None] + b[:frames] * np.sin(t * math.pi / 2)[:, None],
            b[frames:],
        ]
    )
    return out


def close_loop(x, loop_frames):
    """The first loop_frames of x with its tail beyond them faded over the head."""
    fade = len(x) - loop_frames
    out = x[:loop_frames].copy()
    if fade > 0:
        t = (np.arange(fade) + 0.5) / fade
        out[:fade] = x[:fade] * np.sin(t * math.pi / 2)[:, None] + x[loop_frames:] * np.cos(t * math.pi / 2)[:, None]
    return out


class Renderer:
    def __init__(self, source_paths, rate=RATE):
        self.source_paths = source_paths  # sha256 → local file
        self.rate = rate

    def clip(self, recipe, item, layer):
        """One clip of a layer: the named source, trimmed, re-pitched, as float64 stereo."""
        name, start, end, gain = (
            (item, None, None, 0.0)
            if isinstance(item, str)
            else (item["source"], item.get("start"), item.get("end"), item.get("gain_db", 0.0))
        )
        if isinstance(item, str) and layer.get("source") == item:
            start, end = layer.get("start"), layer.get("end")
        source = recipe["sources"][name]
        audio = decode(self.source_paths[source["sha256"]], self.rate)
        a = 0 if start is None else int(start * self.rate)
        b = len(audio) if end is None else min(len(audio), int(end * self.rate))
        if b - a < int(0.01 * self.rate):
            raise RenderError(f"{recipe['path']}: source {name!r} has nothing between {start} and {end} s")
        x = audio[a:b].astype(np.float64)
        if layer.get("mono"):
            x = np.repeat(x.mean(axis=1, keepdims=True), 2, axis=1)
        return repitched(x, layer.get("pitch", 1.0)) * 10 ** (gain / 20)

    def bed(self, recipe, layer, frames):
        items = layer.get("sources") or [layer["source"]]
        join = int(layer.get("join", DEFAULT_JOIN) * self.rate)
        chain = None
        clips = [self.clip(recipe, item, layer) for item in items]
        skip = int(layer.get("offset", 0) * self.rate)
        while chain is None or len(chain) < frames + skip:
            for clip in clips:
                chain = clip if chain is None else fade_join(chain, clip, min(join, len(clip) // 3))
        return filtered(chain[skip : skip + frames], layer, self.rate)

    def events(self, recipe, layer, loop_frames):
        rng = np.random.default_rng(layer["seed"])
        low, high = layer["interval"]
        clips = [filtered(self.clip(recipe, item, layer), layer, self.rate) for item in layer["sources"]]
        out = np.zeros((loop_frames, 2))
        loop_seconds = loop_frames / self.rate
        t = layer.get("offset", 0.0) + rng.uniform(0, high)
        onsets = []
        while t < loop_seconds + layer.get("offset", 0.0):
            onsets.append(t % loop_seconds)
            t += rng.uniform(low, high)
        # The wrap from the last onset to the first counts as a gap too.
        if len(onsets) > 1 and (onsets[0] - onsets[-1]) % loop_seconds < low:
            onsets.pop()
        previous = None
        for onset in onsets:
            choices = [i for i in range(len(clips)) if i != previous] or [0]
            index = int(rng.choice(choices))
            previous = index
            clip = clips[index]
            ratio = 1 + rng.uniform(-1, 1) * layer.get("pitch_jitter", 0.0)
            gain = 10 ** (rng.uniform(-1, 1) * layer.get("gain_jitter_db", 0.0) / 20)
            pan = rng.uniform(-1, 1) * layer.get("pan_jitter", 0.0)
            angle = (pan + 1) * math.pi / 4
            shaped = repitched(clip, ratio) * gain * np.array([math.cos(angle), math.sin(angle)]) * math.sqrt(2)
            shaped = shaped[:loop_frames]
            at = int(onset * self.rate)
            first = min(len(shaped), loop_frames - at)
            out[at : at + first] += shaped[:first]
            out[: len(shaped) - first] += shaped[first:]
        return out

    def score(self, recipe, layer):
        """A notes layer's notes [(onset s, pitch, duration s, velocity)], onsets inside the loop."""
        import soundfont

        notes, _ = soundfont.parse_score(
            layer["score"],
            layer["bpm"],
            velocity=layer.get("velocity", 80),
            legato=layer.get("legato", 1.0),
            meter=layer.get("meter"),
            start=layer.get("offset", 0.0),
        )
        loop = recipe["loop_seconds"]
        return [(onset % loop, pitch, duration, velocity) for onset, pitch, duration, velocity in notes]

    def notes(self, recipe, layer, loop_frames):
        """A notes layer played on its SoundFont by FluidSynth, wrapped round the loop."""
        import soundfont

        source = recipe["sources"][layer["source"]]
        try:
            x = soundfont.render(
                self.source_paths[source["sha256"]],
                self.score(recipe, layer),
                self.rate,
                layer["program"],
                bank=layer.get("bank", 0),
                reverb=layer.get("reverb", 0.0),
                room=layer.get("room", 0.7),
            )
        except (RuntimeError, soundfont.ScoreError) as error:
            raise RenderError(f"{recipe['path']}: {error}") from None
        pan = layer.get("pan", 0.0)
        angle = (pan + 1) * math.pi / 4
        x = x * np.array([math.cos(angle), math.sin(angle)]) * math.sqrt(2)
        return soundfont.fold(filtered(x, layer, self.rate), loop_frames)

    def structure(self, recipe):
        """What the review reports of a loop's make-up: how many distinct event clips it
        draws from and distinct chords or notes it plays (None without event or notes
        layers), and the longest stretch in which nothing repeats: the loop, or less where
        a bed shorter than the loop or a stretch of the score comes round again."""
        import soundfont

        loop = recipe["loop_seconds"]
        event_layers = [layer for layer in recipe.get("layer", []) if layer["type"] == "events"]
        scores = [self.score(recipe, layer) for layer in recipe.get("layer", []) if layer["type"] == "notes"]
        events = None
        if event_layers or scores:
            events = sum(len(layer["sources"]) for layer in event_layers)
            events += sum(soundfont.distinct_events(notes) for notes in scores)
        span = soundfont.repeat_free_seconds(scores, loop) if scores else loop
        for layer in recipe.get("layer", []):
            if layer["type"] != "bed":
                continue
            clips = [self.clip(recipe, item, layer) for item in layer.get("sources") or [layer["source"]]]
            join = layer.get("join", DEFAULT_JOIN) if len(clips) > 1 else 0.0
            material = sum(len(c) for c in clips) / self.rate - join * (len(clips) - 1)
            span = min(span, material)
        return {"events": events, "repeat_free_seconds": round(span, 1)}

    def generator(self, layer, frames):
        import generators

        module = generators.load(layer["generator"] if "generator" in layer else layer["name"])
        rng = np.random.default_rng(layer.get("seed", 0))
        x = np.asarray(module.render(rng, self.rate, frames / self.rate, **layer.get("params", {})), dtype=np.float64)
        if x.ndim == 1:
            x = np.repeat(x[:, None], 2, axis=1)
        if x.shape != (frames, 2):
            raise RenderError(
                f"generator {layer.get('generator', layer.get('name'))} gave {x.shape} samples, not ({frames}, 2)"
            )
        return x

    def mix(self, recipe):
        """The un-normalised loop of a recipe."""
        loop_frames = int(round(recipe["loop_seconds"] * self.rate))
        fade_frames = int(round(recipe.get("crossfade", DEFAULT_CROSSFADE) * self.rate))
        frames = loop_frames + fade_frames
        if recipe["kind"] == "procedural":
            return close_loop(self.generator(recipe["generator"], frames), loop_frames)
        long_layers = np.zeros((frames, 2))
        loop = np.zeros((loop_frames, 2))
        for layer in recipe["layer"]:
            gain = 10 ** (layer.get("gain_db", 0.0) / 20)
            if layer["type"] == "events":
                loop += gain * self.events(recipe, layer, loop_frames)
            elif layer["type"] == "notes":
                loop += gain * self.notes(recipe, layer, loop_frames)
            elif layer["type"] == "bed":
                long_layers += gain * self.bed(recipe, layer, frames)
            else:
                x = filtered(self.generator(layer, frames), layer, self.rate)
                skip = int(layer.get("offset", 0) * self.rate) % frames
                long_layers += gain * np.roll(x, -skip, axis=0)
        return loop + close_loop(long_layers, loop_frames)

    def render(self, recipe):
        """The finished loop and its measurements."""
        return master(self.mix(recipe), self.rate, max_limiting_db=recipe.get("max_limiting_db", MAX_LIMITING_DB))


def limit(x, ceiling_db=LIMIT_CEILING_DB, rate=RATE):
    """Gain riding that keeps the 4× oversampled peak under the ceiling; the gain curve
    is the running minimum of what each frame needs, smoothed, both wrapping round the loop."""
    ceiling = 10 ** (ceiling_db / 20)
    peaks = measure.oversampled_peaks(x, floor_ratio=min(1.0, 0.5 * ceiling / max(1e-12, np.abs(x).max())))
    need = np.minimum(1.0, ceiling / np.maximum(peaks, 1e-12))
    if need.min() >= 1.0:
        return x
    window = max(3, int(LIMIT_WINDOW * rate) | 1)
    gain = ndimage.minimum_filter1d(need, window, mode="wrap")
    gain = ndimage.uniform_filter1d(gain, window, mode="wrap")
    # The smoothed minimum never exceeds what a frame needs, but for rounding.
    return x * np.minimum(gain, need)[:, None]


def master(x, rate=RATE, target=TARGET_LUFS, max_limiting_db=MAX_LIMITING_DB):
    """DC removed, loudness at target (lower where reaching it would take more than
    max_limiting_db off the peaks), true peak under the ceiling; returns (loop, gain applied in dB).
    Loudness scales with gain, so one measurement sets it unless the limiter had to act."""
    x = x - x.mean(axis=0)
    lufs = measure.integrated_loudness(x, rate)
    if not math.isfinite(lufs):
        raise RenderError("the loop is silent")
    peak_to_loudness = measure.true_peak_dbtp(x) - lufs
    target = min(target, LIMIT_CEILING_DB + max_limiting_db - peak_to_loudness)
    total_db = 0.0
    for _ in range(4):
        step = target - lufs
        x = x * 10 ** (step / 20)
        total_db += step
        limited = limit(x, LIMIT_CEILING_DB, rate)
        if limited is x:
            break
        x = limited
        lufs = measure.integrated_loudness(x, rate)
        if abs(lufs - target) < 0.2:
            break
    x = x - x.mean(axis=0)
    return x, total_db
