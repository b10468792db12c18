"""Windscreen wipers: a crank-driven blade sweeping at ~1.2 s a cycle, rubber-on-wet-glass swish following blade speed, stick-slip squeaks, linkage thumps at each reversal and the gear motor's whine."""

import numpy as np

from . import dsp


def squeak(rng, rate, seconds):
    """Rubber sticking and slipping on drying glass: a short gliding tone with a rough edge."""
    n = dsp.frames(rate, seconds)
    f = rng.uniform(700, 1600) * (1 + rng.uniform(-0.25, 0.25) * np.linspace(0, 1, n))
    tone = dsp.harmonic_tone(rate, f, [1, 0.5, 0.3, 0.15])
    return dsp.fade(tone * (1 + 0.5 * rng.standard_normal(n).clip(-2, 2) * 0.3), rate, 0.02)


def render(rng, rate, seconds, cycle=1.2, squeaks=0.15, motor=0.25, thumps=1.0, wetness=1.0):
    n = dsp.frames(rate, seconds)
    # The crank turns at a steady rate; the blade angle follows its cosine, so it slows at each end.
    crank = np.cumsum(np.full(n, 1 / cycle) * (1 + 0.01 * dsp.smooth_noise(rng, n, rate, 0.2))) / rate
    crank += rng.uniform(0, 1)
    speed = np.abs(np.sin(2 * np.pi * crank))
    swish = dsp.bandpass(rng.standard_normal(n), rate, 300, 3500) * speed**1.5
    # A wet screen swishes; a film of water breaks into a hiss at the blade's edge.
    film = dsp.bandpass(rng.standard_normal(n), rate, 3000, 8000) * speed * 0.08 * wetness
    whine_hz = rng.uniform(130, 170)
    whine = dsp.harmonic_tone(rate, whine_hz * (0.9 + 0.1 * speed), [1, 0.5, 0.4, 0.2, 0.15])
    brush = dsp.bandpass(rng.standard_normal(n), rate, 2000, 6000) * 0.2
    mono = 0.5 * swish + film + motor * 0.2 * (whine + brush)
    out = np.stack([mono, mono], axis=-1)
    # Each end of the sweep: the linkage takes up its play with a dull knock.
    ends = np.flatnonzero(np.diff(np.floor(2 * crank)) > 0) + 1
    for e in ends:
        park_side = (np.floor(2 * crank[e]) % 2) == 0
        knock = dsp.modes(
            rate,
            0.2,
            rng.uniform(90, 110) * np.array([1.0, 1.7, 2.9]),
            [0.08, 0.06, 0.04],
            [1.0, 0.5, 0.3],
            rng.uniform(0, 6.28, 3),
        )
        knock = dsp.fade(knock, rate, 0.002, 0.03)
        knock[: dsp.frames(rate, 0.015)] += dsp.noise_burst(rng, rate, 0.015, 200, 2000, t60=0.01)
        dsp.add_at(
            out,
            dsp.pan(knock, -0.4 if park_side else 0.4),
            e + dsp.frames(rate, 0.01 * rng.standard_normal()),
            thumps * (0.5 if park_side else 0.35) * rng.uniform(0.8, 1.0),
        )
    # Now and then a squeak mid-sweep.
    for t0 in dsp.poisson_times(rng, squeaks / cycle * 2, 0, seconds - 0.6):
        dsp.add_at(
            out, dsp.pan(squeak(rng, rate, rng.uniform(0.08, 0.25)), rng.uniform(-0.5, 0.5)), dsp.frames(rate, t0), 0.08
        )
    out = dsp.reverb(rng, out, rate, 0.25, wet=0.2, damping_hz=3000)
    return dsp.finish(out, rate)
