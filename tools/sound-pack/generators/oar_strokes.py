"""Rowing strokes: each ~3 s stroke the blades catch (splash and Minnaert bubbles), pull (swirl, oarlock creak), release and drip back along the recovery."""

import numpy as np

from . import dsp
from .bubbles import stream


def creak(rng, rate, seconds):
    """Oar loom turning in the rowlock: a stick-slip rub ringing a couple of wood/metal modes."""
    n = dsp.frames(rate, seconds)
    x = np.linspace(0, 1, n)
    phase = np.cumsum(rng.uniform(80, 180) * (1 + 0.5 * x) * (1 + 0.2 * rng.standard_normal(n).clip(-2, 2))) / rate
    drive = np.zeros(n)
    slips = np.flatnonzero(np.diff(np.floor(phase)) > 0)
    drive[slips] = np.sin(np.pi * x[slips])
    out = sum(
        a * dsp.ring(drive, rate, f, 0.04)
        for f, a in ((rng.uniform(500, 700), 1.0), (rng.uniform(1100, 1500), 0.6), (rng.uniform(2300, 2900), 0.3))
    )
    return dsp.fade(out, rate, 0.005, 0.02)


def stroke(rng, rate, n_out, start, side, out, bubbles_t, bubbles_pan):
    """One oar's stroke, added into `out` from frame `start`; bubble times are collected for one pass."""
    sec = start / rate
    # Catch: the blade's edge cuts in with a short splash.
    splash = dsp.noise_burst(rng, rate, 0.25, 250, 4000, t60=0.15, attack=0.005)
    dsp.add_at(out, dsp.pan(splash, side), start, rng.uniform(0.5, 0.8))
    for t in rng.uniform(0, 0.12, rng.integers(4, 10)):
        bubbles_t.append(sec + t)
        bubbles_pan.append(side)
    # Drive: water swirling off the blade.
    drive_len = rng.uniform(0.7, 0.9)
    k = dsp.frames(rate, drive_len)
    swirl = dsp.bandpass(rng.standard_normal(k), rate, 150, 1500) * np.sin(np.linspace(0, np.pi, k)) ** 2
    swirl *= 1 + 0.6 * dsp.smooth_noise(rng, k, rate, 8.0).clip(-1.5, 1.5) / 1.5
    dsp.add_at(out, dsp.pan(swirl, side), start + dsp.frames(rate, 0.05), 0.25)
    if rng.random() < 0.7:
        dsp.add_at(
            out,
            dsp.pan(creak(rng, rate, rng.uniform(0.15, 0.35)), side * 0.6),
            start + dsp.frames(rate, rng.uniform(0.05, 0.3)),
            0.12,
        )
    # Release and recovery: the blade lifts and drips, the drops thinning out.
    release = sec + drive_len + 0.05
    for t in release + np.cumsum(rng.exponential(0.05, rng.integers(8, 18)) * np.linspace(1, 4, 1)[0]):
        bubbles_t.append(t)
        bubbles_pan.append(side)


def render(rng, rate, seconds, stroke_seconds=3.0, jitter=0.06, creaks=1.0):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    bubble_times, bubble_pans = [], []
    t = rng.uniform(0.2, 1.0)
    while t < seconds - 2.0:
        for side in (-0.6, 0.6):
            lag = abs(rng.normal(0, 0.02))
            stroke(rng, rate, n, dsp.frames(rate, t + lag), side, out, bubble_times, bubble_pans)
        t += stroke_seconds * (1 + jitter * rng.standard_normal())
    bt = np.array(bubble_times)
    keep = bt < seconds - 0.1
    drops = stream(rng, rate, n, bt[keep], 0.0015, 0.006, 1.8, 0.12, 0.7)
    out += 0.5 * drops
    # The hull answers each catch with a soft knock.
    out = dsp.reverb(rng, out, rate, 0.6, wet=0.15, damping_hz=3000)
    return dsp.finish(out, rate)
