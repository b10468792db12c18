"""Underwater: low-passed brown-noise swell, the surface wash muffled through water, a diver's Minnaert bubble bursts and far snapping shrimp."""

import numpy as np

from . import dsp
from .bubbles import stream


def exhale(rng, rate, seconds):
    """One breath out through a regulator: a couple of seconds of bubbles, thick at first."""
    count = int(seconds * rng.uniform(40, 70))
    times = np.sort(seconds * rng.random(count) ** 1.6)
    return times


def render(rng, rate, seconds, swell_hz=0.09, breath_interval=7.0, bubbles=1.6, shrimp=0.02, surface=0.5):
    n = dsp.frames(rate, seconds)
    swell = 0.65 + 0.35 * np.tanh(dsp.smooth_noise(rng, n, rate, swell_hz))
    bed = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6, floor_hz=35), rate, 450, order=4)
    bed2 = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6, floor_hz=35), rate, 450, order=4)
    out = np.stack([bed, 0.7 * bed + 0.7 * bed2], axis=-1) * swell[:, None]
    # Waves breaking overhead arrive as slow, dull surges.
    wash_env = np.clip(np.sin(2 * np.pi * np.cumsum(0.11 + 0.03 * dsp.smooth_noise(rng, n, rate, 0.05)) / rate), 0, 1)
    wash = dsp.bandpass(rng.standard_normal(n), rate, 150, 900, order=2) * wash_env**2
    out += surface * 0.25 * np.stack([wash, dsp.delay(wash, dsp.frames(rate, 0.02))], axis=-1)
    # The diver breathes out every few seconds; the bubbles rise past, bright and close.
    times = []
    start = rng.uniform(0.5, breath_interval)
    while start < seconds - 3.0:
        length = rng.uniform(1.2, 2.2)
        times.extend(start + exhale(rng, rate, length))
        start += length + breath_interval * rng.uniform(0.6, 1.3)
    out += bubbles * stream(rng, rate, n, np.array(times), 0.002, 0.01, 1.6, 0.1, 0.4)
    # Snapping shrimp far off: a faint, irregular crackle.
    clicks = dsp.impulse_train(n, rate, dsp.poisson_times(rng, 30, 0, seconds), rng.uniform(0.2, 1, 1))
    crackle = dsp.highpass(clicks, rate, 1500)
    out += shrimp * dsp.lowpass(np.stack([crackle, dsp.delay(crackle, 17)], axis=-1), rate, 5000)
    out = dsp.reverb(rng, out, rate, 1.5, wet=0.35, damping_hz=1200, predelay=0.02)
    return dsp.finish(out, rate)
