"""Detuned partial pairs: each bending mode of the bowl (≈ 1, 2.74, 5.15, 8.3, 11.9 × f0) splits into two close modes that beat."""

import numpy as np

from . import dsp

RATIOS = (1.0, 2.74, 5.15, 8.3, 11.9)
# Splitting of each mode pair (Hz): the slow beating that makes a bowl "breathe".
SPLITS = (0.9, 2.3, 3.4, 4.6, 6.2)
T60S = (45.0, 22.0, 10.0, 5.0, 3.0)
AMPS = (1.0, 0.55, 0.32, 0.14, 0.07)


def strike(rng, rate, seconds, f0, hardness, since=0.0):
    """One mallet strike, stereo: the two modes of a pair radiate toward different sides, so the beat moves.

    `since`: how long before the returned stretch the bowl was struck (for a ring already under way).
    """
    n = dsp.frames(rate, seconds)
    t = dsp.times(n, rate) + since
    left, right = np.zeros(n), np.zeros(n)
    # Where the mallet lands decides how the energy divides between the two modes of each pair.
    angle = rng.uniform(0, np.pi)
    for k, (ratio, split, t60, amp) in enumerate(zip(RATIOS, SPLITS, T60S, AMPS)):
        f = f0 * ratio * (1 + 0.002 * rng.standard_normal())
        if f + split >= 0.45 * rate:
            continue
        # A harder mallet excites the upper modes more.
        a = amp * hardness**k
        env = np.exp(-6.91 * t / (t60 * rng.uniform(0.9, 1.1)))
        w1, w2 = np.cos((k + 1) * angle) ** 2, np.sin((k + 1) * angle) ** 2
        m1 = np.sin(2 * np.pi * (f - split / 2) * t + rng.uniform(0, 2 * np.pi))
        m2 = np.sin(2 * np.pi * (f + split / 2) * t + rng.uniform(0, 2 * np.pi))
        a1, a2 = a * (0.25 + w1), a * (0.55 + w2)
        left += env * (a1 * m1 * 0.8 + a2 * m2 * 0.45)
        right += env * (a1 * m1 * 0.45 + a2 * m2 * 0.8)
    out = np.stack([left, right], axis=-1)
    if since == 0:
        # A padded mallet: a few milliseconds of contact, a soft thud under the ring.
        contact = dsp.fade(np.ones(min(n, dsp.frames(rate, 0.004))), rate, 0.002, 0.0)
        out[: len(contact)] *= contact[:, None]
        thud = dsp.noise_burst(rng, rate, 0.05, 80, 600, t60=0.04)[:n] * 0.15 * hardness
        out[: len(thud)] += thud[:, None]
    return out


def render(
    rng, rate, seconds, f0=196.0, strike_interval=15.0, jitter=0.3, room_t60=1.4, room_wet=0.18, first_strike=None
):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    # By default the last strike came before the start: the loop opens on a bowl already ringing, as after the wrap.
    t = -strike_interval * rng.uniform(0.3, 0.9) if first_strike is None else first_strike
    while t < seconds - min(2.0, 0.25 * seconds):
        hardness, gain = rng.uniform(0.45, 0.8), rng.uniform(0.7, 1.0)
        start = max(0.0, t)
        ring = strike(rng, rate, seconds - start, f0, hardness, since=start - t)
        dsp.add_at(out, ring, dsp.frames(rate, start), gain=gain)
        t += strike_interval * max(0.5, 1 + jitter * rng.uniform(-1, 1))
    out = dsp.reverb(rng, out, rate, room_t60, wet=room_wet, damping_hz=3000)
    return dsp.finish(out, rate)
