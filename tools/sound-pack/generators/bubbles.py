"""Minnaert bubbles: air bubbles ringing at f0 = 3.26/r Hz, damped, their pitch rising as they near the surface, in clustered streams."""

import numpy as np

from . import dsp


def radii(rng, count, r_min, r_max, exponent):
    """Radii with a power-law size distribution p(r) ∝ r^-exponent (many small bubbles, few large)."""
    u = rng.random(count)
    a = 1 - exponent
    return (r_min**a + u * (r_max**a - r_min**a)) ** (1 / a)


def stream(rng, rate, n, times, r_min, r_max, exponent, rise, spread):
    """Bubbles at the given times, each its own size, rise and place in the stereo field."""
    out = np.zeros((n, 2))
    sizes = radii(rng, len(times), r_min, r_max, exponent)
    for t0, r in zip(times, sizes):
        # Larger bubbles displace more water: louder.
        amp = (r / r_max) ** 0.7 * rng.uniform(0.4, 1.0)
        b = dsp.bubble(rate, r, rise=rise * rng.uniform(0.6, 1.4), amp=amp)
        dsp.add_at(out, dsp.pan(b, rng.uniform(-spread, spread)), dsp.frames(rate, t0))
    return out


def render(
    rng,
    rate,
    seconds,
    per_second=9.0,
    burstiness=0.6,
    r_min=0.0012,
    r_max=0.007,
    exponent=2.2,
    rise=0.12,
    spread=0.6,
    water=0.04,
    tank_t60=0.35,
):
    n = dsp.frames(rate, seconds)
    # The stream comes in spurts: the rate follows a slow random curve and short clusters.
    density = np.clip(1 + burstiness * dsp.smooth_noise(rng, n, rate, 0.25), 0.05, None)
    density /= density.max()
    times = dsp.thinned_times(rng, density, rate, per_second / max(density.mean(), 1e-3), end_margin=0.1)
    clusters = []
    for t0 in times:
        clusters.append(t0)
        # A bubble often breaks into a quick run of smaller ones.
        for _ in range(rng.poisson(burstiness)):
            clusters.append(t0 + rng.exponential(0.03))
    clusters = np.sort(np.array(clusters))
    clusters = clusters[clusters < seconds - 0.1]
    out = stream(rng, rate, n, clusters, r_min, r_max, exponent, rise, spread)
    # Water sloshing at the surface: soft, low, slowly moving.
    slosh = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6), rate, 400)
    slosh *= 0.6 + 0.4 * np.tanh(dsp.smooth_noise(rng, n, rate, 0.4))
    out += water * np.stack([slosh, dsp.delay(slosh, dsp.frames(rate, 0.013))], axis=-1)
    out = dsp.reverb(rng, out, rate, tank_t60, wet=0.2, damping_hz=2500, predelay=0.003)
    return dsp.finish(out, rate)
