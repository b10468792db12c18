"""Humpback song: harmonic units gliding between 80 and 900 Hz (moans, up- and down-sweeps, pulsed grunts) in varied repeating phrases, formant-shaped, heard far off through a long underwater reverb over a low sea bed."""

import numpy as np

from . import dsp


def unit(rng, rate, kind):
    """One song unit: a pitch contour, a harmonic spectrum, an envelope; pulsed units are amplitude-chopped."""
    length = {
        "moan": rng.uniform(1.5, 3.5),
        "up": rng.uniform(0.6, 1.6),
        "down": rng.uniform(0.8, 2.0),
        "grunt": rng.uniform(0.3, 0.9),
        "cry": rng.uniform(1.0, 2.2),
    }[kind]
    n = dsp.frames(rate, length)
    x = np.linspace(0, 1, n)
    if kind == "moan":
        lo = rng.uniform(90, 200)
        contour = lo * (1 + 0.35 * np.sin(np.pi * x) * rng.uniform(0.5, 1.0))
    elif kind == "up":
        lo = rng.uniform(150, 350)
        contour = lo * (rng.uniform(1.6, 2.6)) ** (x**1.5)
    elif kind == "down":
        hi = rng.uniform(400, 850)
        contour = hi * (rng.uniform(0.25, 0.5)) ** x
    elif kind == "grunt":
        contour = np.full(n, rng.uniform(80, 140)) * (1 - 0.15 * x)
    else:
        hi = rng.uniform(500, 880)
        contour = hi * (1 - 0.25 * x + 0.12 * np.sin(2 * np.pi * x * rng.uniform(1, 2)))
    # Natural voices waver.
    contour = contour * (1 + 0.01 * np.sin(2 * np.pi * rng.uniform(3, 6) * x * length))
    contour = np.clip(contour, 80, 900)
    amps = [1.0, 0.6, 0.35, 0.2, 0.12, 0.06] if kind != "cry" else [1.0, 0.3, 0.1]
    tone = dsp.harmonic_tone(rate, contour, amps)
    env = np.sin(np.pi * x) ** 0.7
    if kind == "grunt":
        pulse = 0.5 + 0.5 * np.sign(np.sin(2 * np.pi * rng.uniform(15, 35) * x * length))
        tone = tone * dsp.lowpass(pulse, rate, 120) + 0.3 * dsp.bandpass(rng.standard_normal(n), rate, 100, 600)
    return dsp.fade(tone * env, rate, 0.05)


def phrase(rng):
    kinds = ["moan", "up", "down", "grunt", "cry"]
    return [kinds[i] for i in rng.integers(0, len(kinds), rng.integers(3, 6))]


def render(rng, rate, seconds, gap=(0.6, 2.5), repeats=(2, 4), ocean_t60=3.5, sea=0.5, formant_hz=550.0):
    n = dsp.frames(rate, seconds)
    voice = np.zeros(n)
    t = rng.uniform(0.3, 1.5)
    # A song is themes of a phrase sung a few times, each time a little different.
    while t < seconds - 4.0:
        shape = phrase(rng)
        for _ in range(rng.integers(repeats[0], repeats[1] + 1)):
            for kind in shape:
                if rng.random() < 0.15:
                    continue
                u = unit(rng, rate, kind)
                if t + len(u) / rate > seconds - 3.0:
                    break
                dsp.add_at(voice, u, dsp.frames(rate, t), rng.uniform(0.5, 1.0))
                t += len(u) / rate + rng.uniform(0.1, 0.6)
            t += rng.uniform(*gap)
        t += rng.uniform(*gap)
    # The body and water shape the spectrum: a broad resonance and a steep roll-off above 1.5 kHz.
    voice = 0.6 * voice + dsp.resonator(voice, rate, formant_hz, 1.2)
    voice = dsp.lowpass(voice, rate, 1500, order=4)
    # Far off, the song arrives by many paths: a long, dark tail with a few discrete echoes.
    wet = dsp.reverb(rng, voice, rate, ocean_t60, wet=0.6, damping_hz=900, predelay=0.08)
    for delay, gain in ((0.35, 0.3), (0.9, 0.18)):
        k = dsp.frames(rate, delay)
        wet[k:] += gain * wet[:-k][:, ::-1]
    bed = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6, floor_hz=40), rate, 300, order=4)
    bed2 = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6, floor_hz=40), rate, 300, order=4)
    swell = 1 + 0.3 * dsp.smooth_noise(rng, n, rate, 0.08)
    out = wet / (np.std(wet) + 1e-12) + sea * np.stack([bed, bed2], axis=-1) * swell[:, None]
    return dsp.finish(out, rate)
