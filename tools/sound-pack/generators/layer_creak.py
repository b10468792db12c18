"""Stick-slip creaks: a train of friction pulses whose rate glides, ringing a wooden body's resonances (rigging, hull, oarlock).

Each creak lasts duration = [min, max] s with a pulse rate gliding within pulse_hz;
body_hz are the resonances of the creaking part; creaks come every interval s.
"""

import numpy as np
from scipy import signal


def render(
    rng,
    rate,
    seconds,
    interval=(3.0, 8.0),
    duration=(0.4, 1.2),
    pulse_hz=(25.0, 90.0),
    body_hz=(420.0, 900.0, 1900.0),
    q=12.0,
    level_db=8.0,
    width=0.6,
):
    n = int(round(seconds * rate))
    out = np.zeros((n + int(3 * rate), 2))
    bank = [signal.iirpeak(min(f, 0.45 * rate), q, fs=rate) for f in body_hz]
    t = rng.uniform(0, interval[1])
    while t < seconds:
        d = rng.uniform(*duration)
        m = int(d * rate)
        glide = np.linspace(rng.uniform(*pulse_hz), rng.uniform(*pulse_hz), m)
        phase = np.cumsum(glide) / rate
        pulses = np.diff(np.floor(phase), prepend=0.0) * (1 + 0.3 * rng.standard_normal(m))
        excitation = pulses + 0.05 * rng.standard_normal(m) * (pulses.cumsum() > 0)
        x = sum(signal.lfilter(b, a, excitation) for b, a in bank)
        env = np.sin(np.pi * np.linspace(0, 1, m)) ** 0.7
        x = x * env * 10 ** (-rng.uniform(0, level_db) / 20)
        pan = rng.uniform(-width, width)
        at = int(t * rate)
        out[at : at + m, 0] += x * np.sqrt((1 - pan) / 2)
        out[at : at + m, 1] += x * np.sqrt((1 + pan) / 2)
        t += d + rng.uniform(*interval)
    out = out[:n]
    out -= out.mean(axis=0)
    return 0.9 * out / max(1e-9, np.max(np.abs(out)))
