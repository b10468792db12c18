"""Electronic beeps: short sine bursts with soft edges, in groups at random intervals (scanners, instruments, a phone's ring).

pattern lists (frequency Hz, seconds on, seconds off) steps of one group; a group
starts every interval = [min, max] seconds; level_db varies the groups' level.
"""

import numpy as np


def render(
    rng,
    rate,
    seconds,
    pattern=((1800.0, 0.12, 0.0),),
    interval=(4.0, 9.0),
    level_db=4.0,
    pan=0.0,
    harmonics=0.15,
    trill_hz=0.0,
):
    n = int(round(seconds * rate))
    out = np.zeros(n + int(10 * rate))
    t = rng.uniform(0, interval[1])
    edge = int(0.004 * rate)
    while t < seconds:
        at = int(t * rate)
        gain = 10 ** (-rng.uniform(0, level_db) / 20)
        for hz, on, off in pattern:
            m = int(on * rate)
            tt = np.arange(m) / rate
            tone = np.sin(2 * np.pi * hz * tt) + harmonics * np.sin(2 * np.pi * 3 * hz * tt)
            if trill_hz:
                tone *= 0.5 * (1 + np.sign(np.sin(2 * np.pi * trill_hz * tt)))
            env = np.ones(m)
            env[:edge] = np.linspace(0, 1, edge)
            env[-edge:] = np.linspace(1, 0, edge)
            out[at : at + m] += gain * tone * env
            at += m + int(off * rate)
        t += rng.uniform(*interval)
    out = out[:n]
    angle = (pan + 1) * np.pi / 4
    stereo = np.stack([out * np.cos(angle), out * np.sin(angle)], axis=1)
    stereo -= stereo.mean(axis=0)
    return 0.9 * stereo / max(1e-9, np.max(np.abs(stereo)))
