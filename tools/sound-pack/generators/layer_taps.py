"""Modal impacts: each tap excites a few exponentially decaying resonances of the struck surface, at Poisson-timed onsets.

A composite layer for drops on glass, a car roof, an umbrella or a tent, tumbling
clothes or key clicks: the surface is its mode frequencies, their decay and the
share of click noise; rate and its slow swell set the density.
"""

import numpy as np
from scipy import signal


def hit(rng, rate, modes, decay, noise=0.3, spread=0.08, length=None):
    """One impact, mono: modes (Hz) detuned by up to ±spread, decaying in decay seconds (to −60 dB)."""
    length = length or min(2.0, 1.5 * decay)
    n = max(8, int(length * rate))
    t = np.arange(n) / rate
    out = np.zeros(n)
    for i, f in enumerate(modes):
        f = min(f * (1 + rng.uniform(-spread, spread)), 0.45 * rate)
        tau = decay / 6.9 / (1 + 0.5 * i)
        out += (
            rng.uniform(0.4, 1.0) / (1 + i) * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi)) * np.exp(-t / tau)
        )
    click = int(0.002 * rate) + 1
    out[:click] += noise * rng.standard_normal(click) * np.linspace(1, 0, click)
    attack = max(2, int(0.0005 * rate))
    out[:attack] *= np.linspace(0, 1, attack)
    return out


def render(
    rng,
    rate,
    seconds,
    modes=(1200.0,),
    decay=0.05,
    rate_per_s=5.0,
    noise=0.3,
    spread=0.08,
    level_db=6.0,
    swell_seconds=0.0,
    swell_depth=0.0,
    width=0.8,
    highpass=0.0,
    lowpass=0.0,
):
    n = int(round(seconds * rate))
    out = np.zeros((n + int(2 * rate), 2))
    t = 0.0
    while True:
        density = rate_per_s
        if swell_seconds:
            density *= 1 + swell_depth * np.sin(2 * np.pi * t / swell_seconds)
        t += rng.exponential(1 / max(density, 1e-3))
        if t >= seconds:
            break
        x = hit(rng, rate, modes, decay * rng.uniform(0.7, 1.3), noise, spread) * 10 ** (-rng.uniform(0, level_db) / 20)
        pan = rng.uniform(-width, width)
        at = int(t * rate)
        out[at : at + len(x), 0] += x * np.sqrt((1 - pan) / 2)
        out[at : at + len(x), 1] += x * np.sqrt((1 + pan) / 2)
    out = out[:n]
    for hz, kind in ((highpass, "highpass"), (lowpass, "lowpass")):
        if hz:
            out = signal.sosfilt(signal.butter(2, hz, kind, fs=rate, output="sos"), out, axis=0)
    out -= out.mean(axis=0)
    return 0.9 * out / max(1e-9, np.max(np.abs(out)))
