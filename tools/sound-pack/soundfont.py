"""Notes played on a SoundFont instrument: a compact score parsed into notes, the
notes written as a standard MIDI file, and FluidSynth rendering that file offline.

Score: tokens separated by spaces, each `PITCHES[/BEATS][@VELOCITY]`. PITCHES is
`r` (a rest) or note names joined by `+` for a chord (`C4` is MIDI 60, `F#3`,
`Bb2`), or MIDI numbers. BEATS and VELOCITY carry over to the following tokens
until changed (at first 1 beat and the layer's velocity). `|` marks a bar line:
with a meter, every bar must hold exactly that many beats.
"""

import os
import re
import shutil
import subprocess
import tempfile

import numpy as np

# 1000 ticks a second: tempo 500000 µs a quarter note at 500 ticks a quarter note.
TICKS_PER_BEAT = 500
TEMPO_US = 500000
TICKS_PER_SECOND = TICKS_PER_BEAT * 1_000_000 // TEMPO_US
DRUM_CHANNEL = 9
DRUM_BANK = 128
NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
TOKEN = re.compile(r"^([^/@]+)(?:/([0-9.]+))?(?:@([0-9]+))?$")


class ScoreError(Exception):
    pass


def pitch_number(text):
    if text.isdigit():
        value = int(text)
    else:
        m = re.fullmatch(r"([A-G])([#b]?)(-?\d)", text)
        if not m:
            raise ScoreError(f"{text!r} is not a note name")
        value = 12 * (int(m.group(3)) + 1) + NAMES[m.group(1)] + {"#": 1, "b": -1, "": 0}[m.group(2)]
    if not 0 <= value <= 127:
        raise ScoreError(f"{text!r} is outside MIDI's 0-127")
    return value


def parse_score(score, bpm, velocity=80, legato=1.0, meter=None, start=0.0):
    """[(onset s, pitch, duration s, velocity)] and the score's length in seconds."""
    beat_seconds = 60.0 / bpm
    notes, beat, bar_beat, beats, vel = [], 0.0, 0.0, 1.0, velocity
    for token in score.replace("|", " | ").split():
        if token == "|":
            if meter and abs(bar_beat - meter) > 1e-6:
                raise ScoreError(f"a bar ending at beat {beat:g} holds {bar_beat:g} beats, not {meter:g}")
            bar_beat = 0.0
            continue
        m = TOKEN.match(token)
        if not m:
            raise ScoreError(f"cannot read {token!r}")
        if m.group(2):
            beats = float(m.group(2))
            if beats <= 0:
                raise ScoreError(f"{token!r}: a note lasts a positive number of beats")
        if m.group(3):
            vel = int(m.group(3))
            if not 1 <= vel <= 127:
                raise ScoreError(f"{token!r}: velocity is 1-127")
        if m.group(1) != "r":
            for name in m.group(1).split("+"):
                notes.append((start + beat * beat_seconds, pitch_number(name), beats * beat_seconds * legato, vel))
        beat += beats
        bar_beat += beats
    if meter and bar_beat > 1e-6 and abs(bar_beat - meter) > 1e-6:
        raise ScoreError(f"the last bar holds {bar_beat:g} beats, not {meter:g}")
    return notes, beat * beat_seconds


def _varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_bytes(notes, program, bank=0, reverb_send=0, end_seconds=None):
    """A format-0 MIDI file: one channel (the drum channel for bank 128) set to the
    bank and program, the notes, and the end of the track at end_seconds."""
    channel = DRUM_CHANNEL if bank == DRUM_BANK else 0
    timed = []  # (tick, order, bytes): at one tick note-offs go before note-ons
    for onset, pitch, duration, velocity in notes:
        on = round(onset * TICKS_PER_SECOND)
        off = max(on + 1, round((onset + duration) * TICKS_PER_SECOND))
        timed.append((on, 1, bytes([0x90 | channel, pitch, velocity])))
        timed.append((off, 0, bytes([0x80 | channel, pitch, 0])))
    timed.sort(key=lambda e: (e[0], e[1], e[2]))
    setup = [b"\xff\x51\x03" + TEMPO_US.to_bytes(3, "big")]
    if channel != DRUM_CHANNEL:
        setup += [bytes([0xB0 | channel, 0, bank]), bytes([0xB0 | channel, 32, 0])]
    setup += [
        bytes([0xC0 | channel, program]),
        bytes([0xB0 | channel, 91, reverb_send]),
        bytes([0xB0 | channel, 93, 0]),
    ]
    track, last = b"".join(b"\x00" + e for e in setup), 0
    for tick, _, event in timed:
        track += _varlen(tick - last) + event
        last = tick
    end = max(last, round((end_seconds or 0) * TICKS_PER_SECOND))
    track += _varlen(end - last) + b"\xff\x2f\x00"
    header = b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
    return header + TICKS_PER_BEAT.to_bytes(2, "big") + b"MTrk" + len(track).to_bytes(4, "big") + track


def render(sf2, notes, rate, program, bank=0, reverb=0.0, room=0.7, tail_seconds=4.0, gain=0.5):
    """The notes on the SoundFont's preset bank:program as float64 stereo at rate, long
    enough for the last note's release (tail_seconds after it ends). Chorus stays off;
    FluidSynth's reverb runs only when reverb (the send, 0-1) is above 0."""
    fluidsynth = shutil.which("fluidsynth")
    if fluidsynth is None:
        raise RuntimeError("fluidsynth is not installed (scripts/setup.sh installs it)")
    end = max((onset + duration for onset, _, duration, _ in notes), default=0.0) + tail_seconds
    with tempfile.TemporaryDirectory(prefix="sonavel-sf-") as tmp:
        mid, raw = os.path.join(tmp, "score.mid"), os.path.join(tmp, "out.raw")
        with open(mid, "wb") as f:
            f.write(midi_bytes(notes, program, bank, round(127 * reverb), end))
        settings = {
            "synth.chorus.active": 0,
            "synth.reverb.active": int(reverb > 0),
            "synth.reverb.room-size": room,
            "synth.reverb.damp": 0.4,
            "synth.reverb.width": 1.0,
            "synth.reverb.level": 1.0,
            "synth.cpu-cores": 1,
            "synth.polyphony": 256,
            "synth.gain": gain,
            "audio.file.endian": "little",
            "player.reset-synth": 1,
        }
        command = [fluidsynth, "-n", "-i", "-q", "-F", raw, "-T", "raw", "-O", "float", "-r", str(rate)]
        for key, value in settings.items():
            command += ["-o", f"{key}={value}"]
        result = subprocess.run(command + [sf2, mid], capture_output=True, text=True)
        if result.returncode != 0 or not os.path.isfile(raw):
            raise RuntimeError(f"fluidsynth failed: {(result.stderr or result.stdout).strip()[-500:]}")
        data = np.fromfile(raw, dtype="<f4").reshape(-1, 2).astype(np.float64)
    frames = int(round(end * rate))
    if len(data) < frames:
        data = np.concatenate([data, np.zeros((frames - len(data), 2))])
    return data[:frames]


def fold(x, frames):
    """x wrapped round a loop of frames: what sounds past the end continues at the start."""
    out = np.zeros((frames,) + x.shape[1:])
    for at in range(0, len(x), frames):
        chunk = x[at : at + frames]
        out[: len(chunk)] += chunk
    return out


def distinct_events(notes):
    """How many different chords (or single notes) the notes make: those struck together, with their lengths."""
    groups = {}
    for onset, pitch, duration, _ in notes:
        groups.setdefault(round(onset, 3), set()).add((pitch, round(duration, 2)))
    return len({frozenset(g) for g in groups.values()})


def repeat_free_seconds(voices, loop_seconds, min_repeat=4.0):
    """The shortest shift round the loop at which at least min_repeat seconds of the
    music (every voice at once) come again unchanged; the loop when none does."""
    cents = round(loop_seconds * 100)
    content, spans = {}, []
    for voice, notes in enumerate(voices):
        for onset, pitch, duration, velocity in notes:
            start = round(onset * 100) % cents
            content.setdefault(start, set()).add((voice, pitch, round(duration * 100), velocity))
            spans.append((start, round(duration * 100), voice, pitch))
    # A note held across an onset is part of what sounds there: the same tune over another bass is no repeat.
    for o in content:
        content[o] |= {
            ("held", voice, pitch) for start, length, voice, pitch in spans if 0 < (o - start) % cents < length
        }
    onsets = sorted(content)
    if len(onsets) < 2:
        return loop_seconds
    shape = {o: frozenset(c) for o, c in content.items()}
    alike = {}
    for o in onsets:
        alike.setdefault(shape[o], []).append(o)
    shifts = sorted({(b - a) % cents for group in alike.values() for a in group for b in group if a != b})
    following = {o: onsets[(i + 1) % len(onsets)] for i, o in enumerate(onsets)}
    for shift in shifts:
        # Walk the onsets twice round so that a run across the wrap is seen whole.
        run = 0
        for o in onsets + onsets:
            moved = (o + shift) % cents
            same = shape.get(moved) == shape[o] and (following[o] + shift) % cents == following[moved]
            run = run + (following[o] - o) % cents if same else 0
            if run >= min_repeat * 100:
                return shift / 100
    return loop_seconds
