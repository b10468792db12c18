"""Free-free bar modes: aluminium tubes ringing at 1, 2.756, 5.404, 8.933 × f0, tuned to a pentatonic set and struck by a clapper the gusts swing."""

import numpy as np

from . import dsp

MODE_RATIOS = (1.0, 2.756, 5.404, 8.933)
# Upper modes of a tube die faster (more radiation and internal loss per cycle).
MODE_T60 = (6.0, 3.2, 1.6, 0.9)
MODE_AMPS = (1.0, 0.7, 0.4, 0.2)
# Major pentatonic steps in semitones above the lowest tube.
PENTATONIC = (0, 2, 4, 7, 9, 12)


def tube_freqs(base_hz):
    return [base_hz * 2 ** (s / 12) for s in PENTATONIC]


def tube(rng, rate, f0, blows, forces):
    """A tube struck at the sample positions `blows`: each bending mode is a pair split by the tube's slight ovality."""
    n = len(blows)
    out = np.zeros(n)
    for ratio, t60, amp in zip(MODE_RATIOS, MODE_T60, MODE_AMPS):
        # A harder blow brings the upper modes out.
        drive = blows.copy()
        hit = np.flatnonzero(blows)
        drive[hit] *= forces[hit] ** (0.5 * ratio**0.5)
        split = 1 + rng.uniform(0.0005, 0.002)
        for f in (f0 * ratio, f0 * ratio * split):
            out += amp * rng.uniform(0.6, 1.0) * dsp.ring(drive, rate, f, t60 * rng.uniform(0.85, 1.15))
    # The tap itself: a brief bright click at each blow.
    click = dsp.bandpass(blows, rate, 2500, 9000)
    return out + 0.05 * click


def strike(rng, rate, seconds, f0, force=1.0):
    """One tube struck once (for measuring its modes)."""
    blows = np.zeros(dsp.frames(rate, seconds))
    blows[0] = 1.0
    return tube(rng, rate, f0, blows, np.full(len(blows), force))


def render(
    rng, rate, seconds, base_hz=523.25, strikes_per_second=2.0, gust_hz=0.1, wind=0.25, spread=0.7, lead_seconds=6.0
):
    n = dsp.frames(rate, seconds)
    notes = tube_freqs(base_hz)
    places = np.linspace(-spread, spread, len(notes))
    rng.shuffle(places)
    lead = dsp.frames(rate, lead_seconds)
    g = dsp.gust(rng, n + lead, rate, gust_hz, floor=0.2)
    # Strikes come with the gusts (rate ∝ strength²), from before the start so the loop opens ringing.
    density = 0.12 + g**2
    blows = np.zeros((len(notes), n + lead))
    force = np.zeros(n + lead)
    for t0 in dsp.thinned_times(rng, density, rate, strikes_per_second / density.mean(), end_margin=0.5):
        k = dsp.frames(rate, t0)
        i = rng.integers(len(notes))
        f = np.clip(g[k] * rng.uniform(0.4, 1.1), 0.05, 1.0)
        blows[i, k] += f
        force[k] = f
        # The clapper often bounces straight onto a neighbour.
        if rng.random() < 0.3:
            j = (i + rng.choice([-1, 1])) % len(notes)
            k2 = min(len(force) - 1, k + dsp.frames(rate, rng.uniform(0.04, 0.15)))
            blows[j, k2] += 0.5 * f
            force[k2] = 0.5 * f
    out = np.zeros((n + lead, 2))
    for i, f0 in enumerate(notes):
        if blows[i].any():
            out += dsp.pan(tube(rng, rate, f0, blows[i], np.maximum(force, 0.05)), places[i])
    out = out[lead:]
    # The breeze that moves them, softly.
    air = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 150, 1800) * g[lead:]
    out += wind * np.stack([air, dsp.delay(air, dsp.frames(rate, 0.02))], axis=-1)
    out = dsp.reverb(rng, out, rate, 1.2, wet=0.2, damping_hz=5000)
    return dsp.finish(out, rate)
