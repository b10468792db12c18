"""Blade-pass AM: a ceiling fan's air noise pulsing at blades × rev/s, motor hum, a faint once-a-turn tick from a loose fitting."""

import numpy as np

from . import dsp


def render(rng, rate, seconds, rpm=80.0, blades=3, depth=0.3, hum_hz=100.0, hum=0.02, tick=0.5, wobble=0.08):
    n = dsp.frames(rate, seconds)
    rev = rpm / 60.0 * (1 + 0.004 * dsp.smooth_noise(rng, n, rate, 0.05))
    phase = np.cumsum(rev) / rate
    # Each blade is pitched a little differently, so the turn itself shows under the blade pass.
    passes = blades * phase
    gains = 1 + 0.15 * rng.standard_normal(blades)
    pulse = (0.5 - 0.5 * np.cos(2 * np.pi * passes)) ** 1.5 * gains[np.floor(passes).astype(int) % blades]
    air = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 120, 3000)
    swish = dsp.bandpass(rng.standard_normal(n), rate, 500, 2500)
    am = 1 - depth + depth * pulse
    mono = air * (1 - depth / 2) + 0.6 * swish * am
    # The room gives the moving air a slow, uneven swell.
    mono *= 1 + wobble * dsp.smooth_noise(rng, n, rate, 0.3)
    motor = dsp.harmonic_tone(rate, np.full(n, hum_hz), [1, 0.5, 0.25]) * (1 + 0.1 * np.cos(2 * np.pi * phase))
    mono += hum * motor * 1.0
    out = np.stack([mono, 0.8 * mono + 0.2 * dsp.delay(air, dsp.frames(rate, 0.009))], axis=-1)
    # A loose canopy screw taps once a turn, not every turn, and not always equally.
    ticks = np.zeros(n)
    turns = np.flatnonzero(np.diff(np.floor(phase)) > 0) + 1
    for s in turns:
        if rng.random() < 0.8:
            freqs = rng.uniform(1800, 2400) * np.array([1.0, 2.3, 3.9])
            click = dsp.fade(dsp.modes(rate, 0.03, freqs, [0.02, 0.015, 0.01], [1, 0.5, 0.3]), rate, 0.0003, 0.005)
            dsp.add_at(ticks, click, s + dsp.frames(rate, rng.normal(0, 0.003)), rng.uniform(0.5, 1))
    out += tick * 0.15 * dsp.pan(ticks, -0.2)
    out = dsp.reverb(rng, out, rate, 0.6, wet=0.25, damping_hz=3500)
    return dsp.finish(out, rate)
