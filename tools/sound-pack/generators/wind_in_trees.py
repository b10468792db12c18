"""Gusty wind in leaves: a pink-noise airflow whose brightness and level follow a gust envelope, with 2-8 kHz leaf-rustle grains whose density follows the gust squared."""

import numpy as np
from scipy import signal

from . import dsp


def grains(rng, rate, n, density, peak_per_second, length):
    """Leaf flicks: an impulse train at gust-driven Poisson times smeared by a short decaying grain shape."""
    times = dsp.thinned_times(rng, density, rate, peak_per_second)
    train = dsp.impulse_train(n, rate, times, rng.uniform(0.2, 1.0, len(times)) ** 2)
    k = dsp.frames(rate, length)
    shape = dsp.decay(k, rate, length / 2, attack=min(0.001, length / 5))
    return signal.fftconvolve(train, shape)[:n]


def leaves(rng, rate, n, g, rustle_per_second):
    """One tree's canopy: flicks of bright noise, fluttering faster as the gust rises."""
    density = g**2
    env = grains(rng, rate, n, density, rustle_per_second, 0.012) + 0.5 * grains(
        rng, rate, n, density, rustle_per_second / 3, 0.04
    )
    hiss = dsp.bandpass(rng.standard_normal(n), rate, 2000, 8000)
    soft = dsp.bandpass(rng.standard_normal(n), rate, 900, 3500)
    return env * (hiss + 0.5 * soft) + 0.15 * density * hiss


def render(rng, rate, seconds, gust_hz=0.08, rustle_per_second=350.0, leaves_gain=0.5, roar=1.0):
    n = dsp.frames(rate, seconds)
    g = dsp.gust(rng, n, rate, gust_hz, floor=0.15)
    # Air through branches: louder and brighter as the gust builds.
    air = dsp.varying_lowpass(dsp.coloured_noise(rng, n, rate, -3), rate, 250 + 1800 * g**1.5)
    air2 = dsp.varying_lowpass(dsp.coloured_noise(rng, n, rate, -3), rate, 250 + 1800 * g**1.5)
    body = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6), rate, 180) * g
    bed = np.stack([air, 0.5 * air + 0.85 * air2], axis=-1) * (g**1.3)[:, None] + 0.5 * body[:, None]
    # Trees left and right catch the same gust a moment apart.
    lag = dsp.frames(rate, 0.7)
    g_right = np.concatenate([np.full(lag, g[0]), g[:-lag]]) if lag < n else g
    rustle = np.stack(
        [leaves(rng, rate, n, g, rustle_per_second), leaves(rng, rate, n, g_right, rustle_per_second)], axis=-1
    )
    out = roar * 0.5 * bed + leaves_gain * rustle
    out = dsp.reverb(rng, out, rate, 0.9, wet=0.15, damping_hz=4000)
    return dsp.finish(out, rate)
