"""Temple gong: a bossed bronze gong's inharmonic modes, the upper ones blooming in after the strike (nonlinear energy transfer) and the pitch settling slightly, in a stone hall."""

import numpy as np

from . import dsp

# Bossed gong partials (relative to the fundamental), their T60 (s), level and bloom time (s).
PARTIALS = (
    (1.0, 35.0, 1.0, 0.0),
    (1.52, 25.0, 0.7, 0.08),
    (2.0, 20.0, 0.7, 0.12),
    (2.93, 15.0, 0.6, 0.2),
    (4.1, 11.0, 0.55, 0.3),
    (5.4, 9.0, 0.45, 0.4),
    (6.9, 7.0, 0.35, 0.5),
    (8.7, 5.5, 0.25, 0.6),
    (11.2, 4.0, 0.18, 0.7),
    (14.3, 3.0, 0.12, 0.8),
)


def strike(rng, rate, seconds, f0, force, since=0.0):
    n = dsp.frames(rate, seconds)
    t = dsp.times(n, rate) + since
    left, right = np.zeros(n), np.zeros(n)
    for ratio, t60, amp, bloom in PARTIALS:
        f = f0 * ratio * (1 + 0.003 * rng.standard_normal())
        if f * 1.01 >= 0.45 * rate:
            continue
        # A harder blow shifts the pitch up a little at first (stiffening), settling as the ring decays.
        glide = f * (1 + 0.006 * force * np.exp(-t / 0.8))
        phase = 2 * np.pi * np.cumsum(glide) / rate + rng.uniform(0, 6.28) + 2 * np.pi * f * since
        env = np.exp(-6.91 * t / t60) * (1 - np.exp(-t / max(bloom * force, 0.005)))
        a = amp * force ** (0.3 + 0.15 * ratio)
        pan = rng.uniform(0.3, 0.7)
        # Close modes beat slowly: each partial is a pair.
        beat = 1 + 0.3 * np.cos(2 * np.pi * rng.uniform(0.2, 1.5) * t + rng.uniform(0, 6.28))
        wave = a * env * beat * np.sin(phase)
        left += wave * pan
        right += wave * (1 - pan)
    out = np.stack([left, right], axis=-1)
    if since == 0:
        mallet = dsp.noise_burst(rng, rate, 0.08, 40, 300, t60=0.06, attack=0.003)[:n]
        out[: len(mallet)] += 0.3 * force * mallet[:, None]
    return out


def render(rng, rate, seconds, f0=98.0, interval=(18.0, 30.0), hall_t60=2.8, hall=0.35, room_tone=0.008):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    # The last strike came before the start, so the loop opens on a ring already under way.
    t = -rng.uniform(*interval) * rng.uniform(0.3, 0.8)
    while t < seconds - min(3.0, 0.25 * seconds):
        start = max(0.0, t)
        force = rng.uniform(0.6, 1.0)
        dsp.add_at(out, strike(rng, rate, seconds - start, f0, force, since=start - t), dsp.frames(rate, start))
        t += rng.uniform(*interval)
    tone = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -4), rate, 600) * room_tone
    out += np.stack([tone, dsp.delay(tone, dsp.frames(rate, 0.017))], axis=-1)
    out = dsp.reverb(rng, out, rate, hall_t60, wet=hall, damping_hz=2500, predelay=0.03)
    return dsp.finish(out, rate)
