"""Supermarket: checkout lanes (barcode-scanner beeps at an item rhythm, each lane its own pitch), trolleys rattling past on tiles, refrigerated cases humming, a PA chime, and shoppers' chatter in a large soft hall."""

import numpy as np

from . import dsp


def lane(rng, rate, n, beep_hz):
    """One checkout: customers' items scanned about once a second, a pause to pay, the next customer."""
    out = np.zeros(n)
    seconds = n / rate
    t = rng.uniform(0, 6)
    while t < seconds - 0.5:
        for _ in range(rng.integers(4, 25)):
            length = rng.uniform(0.07, 0.11)
            k = dsp.frames(rate, length)
            beep = np.sin(2 * np.pi * beep_hz * dsp.times(k, rate)) * dsp.fade(np.ones(k), rate, 0.004)
            dsp.add_at(out, beep, dsp.frames(rate, t))
            # A missed scan is tried again at once.
            t += rng.uniform(0.18, 0.4) if rng.random() < 0.1 else rng.lognormal(np.log(1.1), 0.4)
            if t > seconds - 0.5:
                break
        t += rng.uniform(6, 15)
    return out


def trolley(rng, rate, seconds):
    """A trolley pushed past: wheel clatter at the rolling rate, swelling and fading as it goes by."""
    n = dsp.frames(rate, seconds)
    x = np.linspace(0, 1, n)
    roll = rng.uniform(6, 10)
    phase = np.cumsum(np.full(n, roll) * (1 + 0.1 * rng.standard_normal(n).clip(-2, 2))) / rate
    clatter = np.zeros(n)
    hits = np.flatnonzero(np.diff(np.floor(phase * rng.integers(2, 4))) > 0)
    clatter[hits] = rng.uniform(0.3, 1.0, len(hits))
    body = sum(dsp.ring(clatter, rate, f, 0.03) for f in rng.uniform(900, 3500, 4))
    wheels = dsp.bandpass(rng.standard_normal(n), rate, 300, 2500) * 0.3
    return (body * 0.3 + wheels) * np.sin(np.pi * x) ** 2


def chime(rate):
    """Two-note PA chime before an announcement."""
    out = np.zeros(dsp.frames(rate, 2.2))
    for k, f in enumerate((784.0, 622.0)):
        note = dsp.modes(rate, 1.6, f * np.array([1, 2, 3.01]), [1.4, 0.8, 0.5], [1, 0.3, 0.1])
        dsp.add_at(out, dsp.fade(note, rate, 0.002, 0.1), dsp.frames(rate, 0.55 * k))
    return out


def render(rng, rate, seconds, lanes=3, trolleys_per_minute=4.0, chimes_per_minute=0.6, people=0.5, hum=0.3):
    n = dsp.frames(rate, seconds)
    t = dsp.times(n, rate)
    out = np.zeros((n, 2))
    for i in range(lanes):
        # Scanner models differ: each lane gets its own slice of the 1.8-3.2 kHz range.
        beeps = lane(rng, rate, n, 1800 + 1400 * (i + rng.uniform(0.15, 0.85)) / lanes)
        out += 0.12 * dsp.pan(beeps, -0.7 + 1.4 * i / max(1, lanes - 1))
    for t0 in dsp.poisson_times(rng, trolleys_per_minute / 60, 0, seconds - 4.0):
        dsp.add_at(
            out, dsp.pan(trolley(rng, rate, rng.uniform(2.5, 4.0)), rng.uniform(-0.6, 0.6)), dsp.frames(rate, t0), 0.15
        )
    for t0 in dsp.poisson_times(rng, chimes_per_minute / 60, 0, seconds - 2.5):
        dsp.add_at(out, dsp.pan(chime(rate), 0.0), dsp.frames(rate, t0), 0.1)
    # Refrigerated cases: compressor hum and their fans, steady.
    cases = dsp.harmonic_tone(rate, np.full(n, 50.0 * rng.uniform(0.995, 1.005)), [0.3, 1, 0.4, 0.2])
    fans = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 200, 3000)
    out += hum * 0.1 * (cases + 0.8 * fans)[:, None]
    chatter = dsp.lowpass(dsp.babble(rng, rate, n, voices=10), rate, 2500)
    out += people * 0.25 * chatter[:, None] / (np.std(chatter) + 1e-12) * (1 + 0.05 * np.sin(0.1 * t))[:, None]
    out = dsp.reverb(rng, out, rate, 1.3, wet=0.35, damping_hz=2500, predelay=0.02)
    return dsp.finish(out, rate)
