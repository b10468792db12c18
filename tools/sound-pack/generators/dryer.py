"""Rotation AM: a tumble dryer's drum turning at ~0.8 rev/s, its rumble swelling once a turn, laundry lifted and dropped each turn over blower and motor hum."""

import numpy as np

from . import dsp


def thud(rng, rate, weight):
    """Laundry landing on the drum: a soft low thump that rings the drum's sheet-metal modes briefly."""
    body = dsp.noise_burst(rng, rate, 0.12, 40, 300, t60=0.08, attack=0.006)
    freqs = rng.uniform(70, 95) * np.array([1.0, 1.63, 2.41, 3.3])
    ring = dsp.modes(rate, 0.25, freqs, [0.18, 0.12, 0.08, 0.05], [1, 0.5, 0.3, 0.15], rng.uniform(0, 6.28, 4))
    ring = dsp.fade(ring, rate, 0.004, 0.02)
    out = np.zeros(len(ring))
    out[: len(body)] += body * 3
    return weight * (out + 0.25 * ring)


def clink(rng, rate):
    """A zip or button striking the drum: a short bright metallic tick."""
    freqs = rng.uniform(2200, 3200) * np.array([1.0, 1.47, 2.09, 2.8])
    return dsp.fade(dsp.modes(rate, 0.08, freqs, [0.05, 0.04, 0.03, 0.02], [1, 0.7, 0.4, 0.2]), rate, 0.0003, 0.01)


def render(rng, rate, seconds, rev_per_second=0.8, depth=0.45, thuds=1.0, clinks=0.25, hum_hz=100.0, blower=0.35):
    n = dsp.frames(rate, seconds)
    # The drum's speed wanders slightly with the load; its phase gives every turn-locked event.
    speed = rev_per_second * (1 + 0.015 * dsp.smooth_noise(rng, n, rate, 0.1))
    phase = np.cumsum(speed) / rate
    turn = 0.5 + 0.5 * np.cos(2 * np.pi * phase)
    rumble = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6), rate, 220, order=4)
    rumble *= 1 - depth + depth * turn**1.5
    # The blower: steady broadband air, a little brighter than the drum.
    air = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 150, 2500)
    motor = dsp.harmonic_tone(rate, np.full(n, hum_hz), [1, 0.4, 0.2, 0.1])
    mono = 0.6 * rumble + blower * air + 0.04 * motor
    out = np.stack([mono, 0.85 * mono + 0.15 * dsp.delay(air, dsp.frames(rate, 0.011))], axis=-1)
    # Each turn the baffles lift the load and it drops near the same point of the turn.
    drop = np.zeros(n)
    whole = np.floor(phase)
    starts = np.flatnonzero(np.diff(whole) > 0) + 1
    for s in starts:
        if rng.random() < 0.9:
            late = rng.normal(0.55, 0.06) / rev_per_second
            dsp.add_at(drop, thud(rng, rate, rng.uniform(0.6, 1.0)), s + dsp.frames(rate, late))
        if rng.random() < 0.3:
            late = rng.uniform(0.2, 0.9) / rev_per_second
            dsp.add_at(drop, thud(rng, rate, rng.uniform(0.15, 0.35)), s + dsp.frames(rate, late))
    out += thuds * 0.5 * drop[:, None]
    ticks = np.zeros(n)
    for t0 in dsp.poisson_times(rng, clinks * rev_per_second, 0, seconds - 0.2):
        dsp.add_at(ticks, clink(rng, rate), dsp.frames(rate, t0), rng.uniform(0.2, 1))
    out += 0.03 * dsp.pan(ticks, 0.2)
    out = dsp.reverb(rng, out, rate, 0.5, wet=0.2, damping_hz=2500)
    return dsp.finish(out, rate)
