"""Raindrop impacts on a surface: Poisson drops (exponential size spread) each a short force pulse exciting the surface's modes (glass pane, steel roof panel, umbrella or tent membrane) at its own point."""

import numpy as np

from . import dsp

# Circular membrane (J_mn zeros relative to the fundamental) for fabric; a thin plate's denser set for steel.
MEMBRANE = (1.0, 1.594, 2.136, 2.296, 2.653, 2.918, 3.156, 3.501)
PLATE = (1.0, 1.52, 2.0, 2.48, 2.9, 3.6, 4.1, 4.7, 5.4, 6.3, 7.1, 8.2)

SURFACES = {
    # fundamental Hz, mode ratios, mode T60 s, click band Hz, click level, modal level
    "glass": dict(f0=190.0, ratios=PLATE[:8], t60=0.07, click=(2500, 9000), click_gain=1.0, body_gain=0.35),
    "metal": dict(f0=150.0, ratios=PLATE, t60=0.25, click=(1500, 7000), click_gain=0.35, body_gain=1.0),
    "umbrella": dict(f0=230.0, ratios=MEMBRANE, t60=0.05, click=(1200, 6000), click_gain=0.6, body_gain=1.0),
    "tent": dict(f0=95.0, ratios=MEMBRANE, t60=0.07, click=(800, 5000), click_gain=0.5, body_gain=1.0),
}


def drops(rng, seconds, per_second, mean_mm, steadiness):
    """Drop times and diameters; the rain's intensity breathes slowly unless it is steady."""
    times = dsp.poisson_times(rng, per_second, 0.0, seconds - 0.1)
    if steadiness < 1 and len(times):
        keep = rng.random(len(times)) < 1 - (1 - steadiness) * (
            0.5 + 0.5 * np.sin(2 * np.pi * times / rng.uniform(8, 14) + rng.uniform(0, 6.28))
        )
        times = times[keep]
    diameters = np.clip(rng.exponential(mean_mm, len(times)), 0.3, 5.0)
    return times, diameters


def render(rng, rate, seconds, surface="metal", per_second=150.0, mean_mm=1.0, steadiness=0.7, drips=0.0, drip_mm=4.0):
    modes = SURFACES[surface]
    n = dsp.frames(rate, seconds)
    times, diam = drops(rng, seconds, per_second, mean_mm, steadiness)
    if drips > 0:
        # Big drops gathering at an edge and falling at near-regular intervals.
        dt = dsp.jittered_grid(rng, 1 / drips, rng.uniform(0, 1 / drips), seconds - 0.2, 0.35)
        times = np.concatenate([times, dt])
        diam = np.concatenate([diam, np.full(len(dt), drip_mm) * rng.uniform(0.8, 1.1, len(dt))])
    # Momentum at terminal speed grows about as d^3.5; the ear (and a sound recordist) hears it compressed.
    force = (diam / 2.0) ** 1.2 * rng.uniform(0.7, 1.0, len(diam))
    idx = np.clip((times * rate).astype(int), 0, n - 1)
    pan_of = rng.uniform(-0.8, 0.8, len(times))
    out = np.zeros((n, 2))
    for side, weight in ((0, np.cos((pan_of + 1) * np.pi / 4)), (1, np.sin((pan_of + 1) * np.pi / 4))):
        body = np.zeros(n)
        for k, ratio in enumerate(modes["ratios"]):
            # Where the drop lands decides how much of each mode it wakes.
            drive = np.zeros(n)
            np.add.at(drive, idx, force * weight * rng.uniform(-1, 1, len(idx)))
            body += dsp.ring(drive, rate, modes["f0"] * ratio, modes["t60"] / (1 + 0.15 * k)) / (1 + 0.3 * k)
        clicks = np.zeros(n)
        np.add.at(clicks, idx, force * weight)
        # A drop's contact lasts well under a millisecond: the click is the splash's bright edge.
        click = dsp.bandpass(dsp.one_pole_lowpass(clicks, rate, 6000), rate, *modes["click"])
        out[:, side] = modes["body_gain"] * body * 0.05 + modes["click_gain"] * click
    return dsp.finish(out, rate)
