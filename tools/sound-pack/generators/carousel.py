"""Band organ at a carousel: a waltz (3/4, I-IV-V7 harmony, seeded melody) on detuned pipe ranks with tremulant, glockenspiel, bass drum and snare, over the ride's motor rumble and creaks and a far crowd."""

import numpy as np

from . import dsp

CHORDS = {
    "I": (0, 4, 7),
    "IV": (5, 9, 12),
    "V7": (7, 11, 14, 17),
    "ii": (2, 5, 9),
    "vi": (9, 12, 16),
    "V/V": (2, 6, 9, 12),
}
SECTION_A = ["I", "I", "I", "V7", "V7", "V7", "V7", "I", "I", "I", "IV", "IV", "I", "V7", "I", "I"]
SECTION_B = ["IV", "IV", "I", "I", "ii", "V7", "I", "I", "vi", "vi", "V/V", "V/V", "I", "V7", "I", "I"]
SCALE = (0, 2, 4, 5, 7, 9, 11)
RHYTHMS = [(2, 1), (3,), (1, 1, 1), (1.5, 0.5, 1), (1, 2), (0.5, 0.5, 1, 1)]
# Pipe ranks: harmonic amplitudes (an open string-toned pipe, a flute an octave up, a reed, a stopped bass pipe).
VIOLIN = [1, 0.55, 0.4, 0.3, 0.2, 0.14, 0.1, 0.07]
FLUTE = [1, 0.2, 0.06]
REED = [1, 0.9, 0.8, 0.65, 0.55, 0.45, 0.35, 0.25, 0.18, 0.12]
BOURDON = [1, 0.05, 0.35, 0.03, 0.12]


def hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


def melody_for(rng, chords, tonic):
    """(midi, beat offset, beats) notes for a section: chord tones on strong beats, steps between, cadences held."""
    notes, pitch = [], tonic + 7
    for bar, name in enumerate(chords):
        chord = CHORDS[name]
        cadence = bar % 8 == 7
        rhythm = (3,) if cadence else RHYTHMS[rng.integers(len(RHYTHMS))]
        beat = 0.0
        for length in rhythm:
            pool = chord if (beat == 0 or cadence) else SCALE
            options = [tonic + o + 12 * k for o in pool for k in (0, 1) if o + 12 * k <= 21]
            target = pitch + rng.integers(-4, 5)
            pitch = min(options, key=lambda p: abs(p - target) + 0.1 * rng.random())
            notes.append((pitch, bar * 3 + beat, length))
            beat += length
    return notes


def pipe(rng, rate, freq, seconds, amps, tremulant):
    """One pipe speaking: harmonics with a breathy onset (chiff), tremulant wobble, quick release."""
    n = dsp.frames(rate, seconds)
    t = dsp.times(n, rate)
    wobble = 1 + 0.003 * np.sin(2 * np.pi * tremulant * t)
    tone = dsp.harmonic_tone(rate, np.full(n, freq) * wobble, amps)
    tone *= 1 - 0.12 + 0.12 * np.sin(2 * np.pi * tremulant * t)
    chiff = dsp.noise_burst(rng, rate, 0.03, freq * 2, freq * 6, t60=0.02, attack=0.003)
    tone[: len(chiff)] += 0.15 * chiff
    return dsp.fade(tone, rate, 0.02, 0.05)


def glock(rate, freq):
    """A glockenspiel bar doubling the tune: free-free bar modes, struck by the roll's hammer."""
    bar = dsp.modes(rate, 1.2, freq * np.array([1.0, 2.756, 5.404]), [1.1, 0.45, 0.2], [1.0, 0.35, 0.12])
    return dsp.fade(bar, rate, 0.0005, 0.05)


def music(rng, rate, n, bpm, tonic, tremulant):
    beat = 60.0 / bpm
    out = np.zeros(n)
    detune = {
        "violin": 1 + 0.0015 * rng.standard_normal(),
        "flute": 1 + 0.002 * rng.standard_normal(),
        "reed": 1 + 0.0015 * rng.standard_normal(),
    }
    bars_needed = int(n / rate / (3 * beat)) + 2
    sections, melodies = [], {}
    while sum(len(s[0]) for s in sections) < bars_needed:
        label = "A" if len(sections) % 2 == 0 else "B"
        chords = SECTION_A if label == "A" else SECTION_B
        # A section comes back with its tune mostly kept and a few bars re-imagined, as a roll's arrangement does.
        if label in melodies and rng.random() < 0.7:
            old = melodies[label]
            fresh = melody_for(rng, chords, tonic)
            keep = set(rng.choice(16, 11, replace=False).tolist())
            notes = [m for m in old if int(m[1] // 3) in keep] + [m for m in fresh if int(m[1] // 3) not in keep]
        else:
            notes = melody_for(rng, chords, tonic)
        melodies[label] = notes
        sections.append((chords, notes, label))
    start_bar = 0
    for chords, notes, label in sections:
        origin = start_bar * 3 * beat
        # The roll brings the glockenspiel in for some sections.
        bells = rng.random() < 0.5
        for midi, at, length in notes:
            t0 = origin + at * beat + 0.008 * rng.standard_normal()
            if t0 >= n / rate:
                continue
            dur = length * beat * 0.92
            f = hz(midi)
            voice = pipe(rng, rate, f * detune["violin"], dur, VIOLIN, tremulant)
            voice += 0.35 * pipe(rng, rate, 2 * f * detune["flute"], dur, FLUTE, tremulant)
            if label == "B":
                voice += 0.3 * pipe(rng, rate, f * detune["reed"], dur, REED, tremulant)
            dsp.add_at(out, 0.5 * voice, dsp.frames(rate, t0))
            if bells:
                dsp.add_at(out, 0.12 * glock(rate, 2 * f), dsp.frames(rate, t0))
        for bar, name in enumerate(chords):
            t_bar = origin + bar * 3 * beat
            if t_bar >= n / rate:
                break
            chord = CHORDS[name]
            root = tonic - 24 + (chord[0] if bar % 2 == 0 else chord[2 if len(chord) > 2 else 0])
            dsp.add_at(out, 0.6 * pipe(rng, rate, hz(root), beat * 0.9, BOURDON, tremulant), dsp.frames(rate, t_bar))
            kick = dsp.modes(rate, 0.35, [rng.uniform(55, 62), 95.0], [0.25, 0.15], [1.0, 0.3])
            dsp.add_at(out, 0.5 * dsp.fade(kick, rate, 0.002, 0.05), dsp.frames(rate, t_bar))
            for b in (1, 2):
                t_b = t_bar + b * beat + 0.006 * rng.standard_normal()
                for o in chord[:3]:
                    dsp.add_at(
                        out,
                        0.12 * pipe(rng, rate, hz(tonic - 12 + o), beat * 0.45, VIOLIN[:5], tremulant),
                        dsp.frames(rate, t_b),
                    )
                snare = dsp.noise_burst(rng, rate, 0.12, 1200, 7000, t60=0.08, attack=0.0005)
                dsp.add_at(out, 0.05 * rng.uniform(0.6, 1.0) * snare, dsp.frames(rate, t_b))
            if bar == 0:
                dsp.add_at(out, 0.08 * dsp.noise_burst(rng, rate, 1.5, 3000, 12000, t60=1.2), dsp.frames(rate, t_bar))
        start_bar += len(chords)
    return out


def render(
    rng, rate, seconds, bpm=168.0, tonic_midi=65, tremulant=6.5, ride=0.25, people=0.12, rotation=13.0, band=True
):
    """band=False leaves only the ride and the crowd, for a band played from real samples over them."""
    n = dsp.frames(rate, seconds)
    if band:
        organ = music(rng, rate, n, bpm, tonic_midi, tremulant)
        out = dsp.reverb(rng, dsp.widen(rng, organ, rate, 0.4), rate, 0.8, wet=0.25, damping_hz=4500)
    else:
        out = np.zeros((n, 2))
    t = dsp.times(n, rate)
    # The platform turning: motor rumble, the floor creaking once a turn, horses' cranks squeaking softly.
    rumble = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6, floor_hz=35), rate, 120)
    turn = 0.5 + 0.5 * np.cos(2 * np.pi * t / rotation + rng.uniform(0, 6.28))
    mech = rumble * (0.8 + 0.2 * turn)
    creaks = np.zeros(n)
    k = rng.uniform(0, rotation)
    while k < seconds - 1.0:
        m = dsp.frames(rate, rng.uniform(0.3, 0.7))
        drive = np.zeros(m)
        drive[:: max(1, dsp.frames(rate, 1 / rng.uniform(60, 120)))] = 1.0
        creak = sum(dsp.ring(drive, rate, f, 0.05) for f in rng.uniform(250, 900, 3))
        dsp.add_at(creaks, dsp.fade(creak * np.hanning(m), rate, 0.01), dsp.frames(rate, k), rng.uniform(0.3, 1.0))
        k += rotation * rng.uniform(0.45, 0.55)
    out += ride * np.stack([mech + 0.02 * creaks, 0.9 * mech + 0.03 * creaks], axis=-1)
    chatter = dsp.lowpass(dsp.babble(rng, rate, n, voices=8), rate, 3000)
    chatter /= np.std(chatter) + 1e-12
    out += people * 0.5 * dsp.reverb(rng, chatter, rate, 1.0, wet=0.6, damping_hz=2500)
    return dsp.finish(out, rate)
