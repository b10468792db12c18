"""Paper rustle: bursts of band-passed noise with a crackle of sparse impulses, one burst per page turned or sheet moved.

Each event is a swell of noise (duration seconds) whose band follows the sheet's
motion, plus crackle; events come every interval = [min, max] seconds.
"""

import numpy as np
from scipy import signal


def render(
    rng,
    rate,
    seconds,
    interval=(5.0, 14.0),
    duration=(0.5, 1.2),
    band=(1500.0, 7000.0),
    crackle=0.4,
    level_db=6.0,
    width=0.5,
):
    n = int(round(seconds * rate))
    out = np.zeros((n + int(3 * rate), 2))
    t = rng.uniform(0, interval[1])
    while t < seconds:
        d = rng.uniform(*duration)
        m = int(d * rate)
        env = np.sin(np.pi * np.linspace(0, 1, m)) ** 1.5 * (1 + 0.5 * rng.standard_normal(m).cumsum() / np.sqrt(m))
        env = np.clip(env, 0, None)
        noise = rng.standard_normal(m)
        lo, hi = band
        centre = rng.uniform(lo, hi)
        sos = signal.butter(
            2, [max(100.0, centre / 2.5), min(0.45 * rate, centre * 1.8)], "bandpass", fs=rate, output="sos"
        )
        x = signal.sosfilt(sos, noise) * env
        clicks = (rng.random(m) < 200 / rate) * rng.standard_normal(m) * crackle * 4
        x += signal.sosfilt(signal.butter(2, 2000, "highpass", fs=rate, output="sos"), clicks) * env
        x *= 10 ** (-rng.uniform(0, level_db) / 20)
        pan = rng.uniform(-width, width)
        at = int(t * rate)
        out[at : at + m, 0] += x * np.sqrt((1 - pan) / 2)
        out[at : at + m, 1] += x * np.sqrt((1 + pan) / 2)
        t += d + rng.uniform(*interval)
    out = out[:n]
    out -= out.mean(axis=0)
    return 0.9 * out / max(1e-9, np.max(np.abs(out)))
