"""Boat creaks: as the hull rolls (~5 s), stick-slip creaks of planking and loaded lines ring wood modes at each end of the roll, with shackles clinking and a halyard tapping the mast."""

import numpy as np

from . import dsp


def stick_slip(rng, rate, seconds, slip_hz, modes, t60):
    """A surface dragged against another: slips at an irregular, gliding rate ringing the structure's modes."""
    n = dsp.frames(rate, seconds)
    x = np.linspace(0, 1, n)
    glide = 1 + rng.uniform(-0.4, 0.6) * x
    phase = np.cumsum(slip_hz * glide * (1 + 0.25 * rng.standard_normal(n).clip(-2, 2))) / rate
    drive = np.zeros(n)
    slips = np.flatnonzero(np.diff(np.floor(phase)) > 0)
    drive[slips] = rng.uniform(0.4, 1.0, len(slips)) * np.sin(np.pi * x[slips]) ** 0.7
    out = sum(dsp.ring(drive, rate, f, t60) / (1 + i) for i, f in enumerate(modes))
    return dsp.fade(out, rate, 0.01, 0.05)


def clink(rng, rate):
    freqs = rng.uniform(1800, 2600) * np.array([1.0, 2.4, 4.1])
    return dsp.fade(dsp.modes(rate, 0.25, freqs, [0.2, 0.12, 0.08], [1.0, 0.4, 0.2]), rate, 0.0003, 0.03)


def mast_tap(rng, rate):
    """A halyard slapping an aluminium mast: a dull hollow knock with a ring."""
    f0 = rng.uniform(380, 460)
    ring = dsp.modes(rate, 0.6, f0 * np.array([1.0, 2.76, 5.4]), [0.35, 0.2, 0.1], [1.0, 0.4, 0.2])
    knock = dsp.noise_burst(rng, rate, 0.03, 300, 3000, t60=0.015)
    ring[: len(knock)] += 0.6 * knock
    return dsp.fade(ring, rate, 0.0005, 0.05)


def render(rng, rate, seconds, roll_seconds=5.0, creak_chance=0.8, line_chance=0.4, clinks=0.15, taps=0.1):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    # Each half-roll ends with the load at its peak: that is when the planks and lines complain.
    t = rng.uniform(0, roll_seconds / 2)
    while t < seconds - 1.5:
        if rng.random() < creak_chance:
            length = rng.uniform(0.6, 1.6)
            base = rng.uniform(170, 260)
            c = stick_slip(rng, rate, length, rng.uniform(20, 50), base * np.array([1.0, 1.8, 2.7, 4.1]), 0.12)
            dsp.add_at(out, dsp.pan(c, rng.uniform(-0.7, 0.7)), dsp.frames(rate, t - length * 0.4), rng.uniform(0.5, 1))
        if rng.random() < line_chance:
            length = rng.uniform(0.2, 0.6)
            c = stick_slip(rng, rate, length, rng.uniform(60, 120), rng.uniform(600, 900) * np.array([1.0, 2.1]), 0.03)
            dsp.add_at(out, dsp.pan(c, rng.uniform(-0.5, 0.5)), dsp.frames(rate, t), 0.4 * rng.uniform(0.5, 1))
        t += roll_seconds / 2 * (1 + 0.08 * rng.standard_normal())
    for t0 in dsp.poisson_times(rng, clinks, 0, seconds - 0.5):
        dsp.add_at(out, dsp.pan(clink(rng, rate), rng.uniform(-0.6, 0.6)), dsp.frames(rate, t0), 0.1)
    for t0 in dsp.poisson_times(rng, taps, 0, seconds - 1.0):
        dsp.add_at(out, dsp.pan(mast_tap(rng, rate), rng.uniform(-0.3, 0.3)), dsp.frames(rate, t0), 0.25)
    out = dsp.reverb(rng, out, rate, 0.4, wet=0.15, damping_hz=3000)
    return dsp.finish(out, rate)
