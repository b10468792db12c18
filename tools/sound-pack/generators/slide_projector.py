"""Carousel slide projector: a lamp-cooling blower (motor hum, blade tone, air) and every 6-10 s the change cycle: solenoid clack, slide lifted, tray ratchets round, next slide drops."""

import numpy as np

from . import dsp


def plastic(rng, rate, lo, hi, t60, length=0.1):
    """A knock on moulded plastic: a few damped modes in a band, and a short noise edge."""
    freqs = rng.uniform(lo, hi, 4)
    body = dsp.modes(
        rate,
        length,
        freqs,
        [t60 * rng.uniform(0.6, 1.2) for _ in freqs],
        rng.uniform(0.3, 1.0, 4),
        rng.uniform(0, 6.28, 4),
    )
    edge = dsp.noise_burst(rng, rate, min(0.01, length), lo, min(hi * 3, 12000), t60=0.004, attack=0.0003)
    body[: len(edge)] += 0.5 * edge
    return dsp.fade(body, rate, 0.0003, 0.01)


def change(rng, rate):
    """One slide change, about 0.9 s from button to rest."""
    out = np.zeros(dsp.frames(rate, 1.2))
    t = 0.0
    # The remote's button, then the solenoid pulling the lift arm.
    dsp.add_at(out, plastic(rng, rate, 2500, 5000, 0.01, 0.03), 0, 0.15)
    t += rng.uniform(0.03, 0.06)
    dsp.add_at(out, plastic(rng, rate, 300, 1200, 0.04), dsp.frames(rate, t), 1.0)
    # The slide rises out of the gate with a short scrape.
    t += rng.uniform(0.08, 0.12)
    k = dsp.frames(rate, 0.12)
    scrape = dsp.bandpass(rng.standard_normal(k), rate, 1500, 6000) * np.sin(np.linspace(0, np.pi, k))
    dsp.add_at(out, scrape, dsp.frames(rate, t), 0.08)
    # The tray turns one step: a ratchet tooth and the tray settling.
    t += rng.uniform(0.12, 0.18)
    dsp.add_at(out, plastic(rng, rate, 600, 2000, 0.03), dsp.frames(rate, t), 0.7)
    t += rng.uniform(0.05, 0.09)
    dsp.add_at(out, plastic(rng, rate, 400, 1500, 0.05), dsp.frames(rate, t), 0.45)
    # The next slide drops into the gate, and the arm returns.
    t += rng.uniform(0.15, 0.22)
    dsp.add_at(out, plastic(rng, rate, 900, 3000, 0.02), dsp.frames(rate, t), 0.5)
    t += rng.uniform(0.04, 0.08)
    dsp.add_at(out, plastic(rng, rate, 250, 900, 0.05), dsp.frames(rate, t), 0.8)
    return out


def render(rng, rate, seconds, interval=(6.0, 10.0), motor_hz=50.0, fan=0.5, changes=1.0):
    n = dsp.frames(rate, seconds)
    t = dsp.times(n, rate)
    # An induction motor turning just under synchronous speed drives the blower: hum plus the blade tone.
    hum = dsp.harmonic_tone(rate, np.full(n, 2 * motor_hz), [1, 0.4, 0.3, 0.1])
    blade_hz = motor_hz * 0.96 * rng.integers(9, 13)
    blade = np.sin(2 * np.pi * blade_hz * t) * (1 + 0.2 * dsp.smooth_noise(rng, n, rate, 0.5))
    air = dsp.resonator(dsp.coloured_noise(rng, n, rate, -2), rate, rng.uniform(700, 1000), 0.8)
    air = dsp.bandpass(air, rate, 150, 6000)
    mono = fan * (0.08 * hum + 0.02 * blade + air / (np.std(air) + 1e-12) * 0.12)
    # The fan housing rattles faintly against the case.
    mono *= 1 + 0.05 * np.sin(2 * np.pi * motor_hz * 0.96 * t)
    out = np.stack([mono, 0.85 * mono + 0.2 * fan * dsp.delay(air, dsp.frames(rate, 0.008))], axis=-1)
    clacks = np.zeros(n)
    t0 = rng.uniform(0.5, interval[0])
    while t0 < seconds - 1.3:
        dsp.add_at(clacks, change(rng, rate), dsp.frames(rate, t0), rng.uniform(0.8, 1.0))
        t0 += rng.uniform(*interval)
    out += changes * 2.0 * dsp.pan(clacks, 0.15)
    out = dsp.reverb(rng, out, rate, 0.6, wet=0.2, damping_hz=3500)
    return dsp.finish(out, rate)
