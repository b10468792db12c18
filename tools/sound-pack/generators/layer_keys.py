"""Typing: key switches (a bottom-out thock and a lighter release click through the case's resonances) on a word-and-pause rhythm.

Words of 2-9 keys at keys_per_s with jittered spacing, a space bar (deeper) between
words, and pauses of pause = [min, max] s every few words.
"""

import numpy as np
from generators.layer_taps import hit


def render(
    rng,
    rate,
    seconds,
    keys_per_s=6.0,
    pause=(1.0, 4.0),
    case_hz=(380.0, 1150.0, 2600.0, 4100.0),
    width=0.3,
    words_between_pauses=(3, 9),
):
    n = int(round(seconds * rate))
    out = np.zeros((n + int(rate), 2))
    t = rng.uniform(0, 1)
    pan_centre = 0.0
    while t < seconds:
        for _ in range(int(rng.integers(*words_between_pauses))):
            for k in range(int(rng.integers(2, 10)) + 1):
                space = k == 0
                modes = [f * (0.8 if space else rng.uniform(0.95, 1.05)) for f in case_hz]
                press = hit(rng, rate, modes, 0.035 if space else 0.025, noise=0.6, spread=0.03, length=0.06)
                release = 0.45 * hit(rng, rate, [m * 1.3 for m in modes], 0.015, noise=0.4, spread=0.03, length=0.04)
                gain = 10 ** (-rng.uniform(0, 5) / 20) * (1.2 if space else 1.0)
                hold = rng.uniform(0.06, 0.11)
                pan = pan_centre + rng.uniform(-width, width)
                for offset, x in ((0.0, press), (hold, release)):
                    at = int((t + offset) * rate)
                    if at + len(x) <= len(out):
                        out[at : at + len(x), 0] += gain * x * np.sqrt((1 - pan) / 2)
                        out[at : at + len(x), 1] += gain * x * np.sqrt((1 + pan) / 2)
                t += rng.gamma(6.0, 1 / (6.0 * keys_per_s))
        t += rng.uniform(*pause)
    out = out[:n]
    out -= out.mean(axis=0)
    return 0.9 * out / max(1e-9, np.max(np.abs(out)))
