"""Traffic pass-bys: tyre-road noise and engine harmonics on vehicles moving past at highway speed (retarded-time Doppler, 1/r, air absorption) over a distant traffic bed."""

import numpy as np

from . import dsp

WINDOW = 9.0  # seconds either side of the closest approach that a vehicle is heard above the bed


def emitted(rng, rate, n, truck):
    """What one vehicle radiates at cruise: tyre noise peaking near 1 kHz, engine firing harmonics, wind."""
    tyre = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -2), rate, 350, 2800)
    tyre = dsp.resonator(tyre, rate, rng.uniform(800, 1200), 1.2) * 0.7 + tyre * 0.5
    firing = rng.uniform(35, 55) if truck else rng.uniform(70, 110)
    freq = firing * (1 + 0.003 * dsp.smooth_noise(rng, n, rate, 0.5))
    amps = [1, 0.7, 0.5, 0.35, 0.25, 0.15, 0.1, 0.06] if truck else [1, 0.5, 0.25, 0.12, 0.06]
    engine = dsp.harmonic_tone(rate, freq, amps)
    engine = dsp.lowpass(engine, rate, 900)
    wind = dsp.highpass(rng.standard_normal(n), rate, 2500) * 0.1
    if truck:
        return 1.8 * (0.6 * tyre + 0.5 * engine + wind)
    return 0.55 * tyre + 0.12 * engine + wind


def schedule_of(rng, seconds, per_second, truck_share):
    """(closest-approach time, speed m/s, distance m, truck, direction) for a Poisson stream of vehicles."""
    out = []
    # Vehicles keep coming through the end: the loop's cross-fade carries them over its head.
    for t in dsp.poisson_times(rng, per_second, -WINDOW * 0.6, seconds + WINDOW * 0.6):
        truck = rng.random() < truck_share
        direction = 1 if rng.random() < 0.5 else -1
        # Lanes toward the listener's side are nearer.
        distance = rng.choice([18.0, 22.0]) if direction > 0 else rng.choice([30.0, 34.0])
        speed = rng.uniform(22, 27) if truck else rng.uniform(27, 36)
        out.append((t, speed, distance + rng.uniform(-1, 1), truck, direction))
    return out


def render(rng, rate, seconds, per_second=0.55, truck_share=0.15, bed=0.35, schedule=None):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    lead = 1.5
    vehicles = schedule_of(rng, seconds, per_second, truck_share) if schedule is None else schedule
    for t_closest, speed, distance, truck, direction in vehicles:
        start = max(0.0, t_closest - WINDOW)
        stop = min(seconds, t_closest + WINDOW)
        if stop <= start:
            continue
        m = dsp.frames(rate, stop - start)
        src = emitted(rng, rate, m + dsp.frames(rate, lead), truck)
        heard = dsp.pass_by(src, rate, t_closest - start, speed, distance, lead=lead, air_hz=1500)
        heard = dsp.fade(heard, rate, 0.5 if start > 0 else 0.0, 0.5 if stop < seconds else 0.0)
        if direction < 0:
            heard = heard[:, ::-1]
        dsp.add_at(out, heard, dsp.frames(rate, start))
    # Everything further off: a dull, slowly breathing roar.
    far = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -4.5), rate, 900)
    far *= 1 + 0.25 * dsp.smooth_noise(rng, n, rate, 0.1)
    far2 = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -4.5), rate, 900)
    out += bed * 0.15 * np.stack([far, 0.6 * far + 0.8 * far2], axis=-1)
    out = dsp.reverb(rng, out, rate, 0.8, wet=0.12, damping_hz=2500, predelay=0.02)
    return dsp.finish(out, rate)
