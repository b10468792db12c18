"""Laboratory equipment: a centrifuge spinning up, holding and coasting down (rotor harmonics and windage), instrument beeps in timer patterns, a fume hood's airflow and a flask bubbling."""

import numpy as np

from . import dsp
from .bubbles import stream


def centrifuge_speed(rate, n, start, ramp, hold, top_hz):
    """Rotor speed (rev/s) of one run: spin up, hold, coast down, as a curve over the whole layer."""
    t = dsp.times(n, rate) - start
    up = np.clip(t / ramp, 0, 1)
    down = np.clip(1 - (t - ramp - hold) / (ramp * 1.5), 0, 1)
    return top_hz * np.where(t < ramp + hold, up**0.8, down**1.3) * (t >= 0)


def render(rng, rate, seconds, rotor_hz=70.0, run_seconds=(20.0, 35.0), beeps_per_minute=3.0, hood=0.5, flask=0.3):
    n = dsp.frames(rate, seconds)
    speed = np.zeros(n)
    t0 = rng.uniform(-10.0, 3.0)
    while t0 < seconds:
        hold = rng.uniform(*run_seconds)
        speed = np.maximum(speed, centrifuge_speed(rate, n, t0, rng.uniform(4, 7), hold, rotor_hz))
        t0 += hold + rng.uniform(15, 25)
    level = (speed / rotor_hz) ** 1.5
    rotor = dsp.harmonic_tone(rate, np.maximum(speed, 0.1), [0.5, 1.0, 0.4, 0.6, 0.2, 0.3, 0.1]) * level
    windage = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 200, 4000) * level**1.2
    # The drive motor's whine sits at a fixed multiple of the rotor.
    whine = dsp.harmonic_tone(rate, np.maximum(speed * 24, 1.0), [1.0]) * level * 0.08
    machine = 0.25 * rotor + 0.3 * windage + whine
    out = dsp.pan(0.35 * machine, -0.35)
    # The fume hood: steady, broad air.
    air = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -2), rate, 120, 5000)
    air2 = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -2), rate, 120, 5000)
    out += hood * 0.15 * np.stack([0.7 * air + 0.3 * air2, air2], axis=-1)
    # Instruments finishing a step: short beep patterns.
    beeps = np.zeros(n)
    for t1 in dsp.poisson_times(rng, beeps_per_minute / 60, 0, seconds - 2.0):
        hz, count = rng.choice([1000.0, 2000.0, 2900.0, 3300.0]), rng.integers(1, 4)
        for k in range(count):
            m = dsp.frames(rate, 0.12)
            tone = np.sin(2 * np.pi * hz * dsp.times(m, rate)) * dsp.fade(np.ones(m), rate, 0.003)
            dsp.add_at(beeps, tone, dsp.frames(rate, t1 + 0.25 * k))
    out += 0.12 * dsp.pan(beeps, 0.5)
    times = dsp.poisson_times(rng, 6.0, 0, seconds - 0.2)
    out += flask * 0.5 * stream(rng, rate, n, times, 0.0015, 0.004, 2.0, 0.1, 0.2)
    out = dsp.reverb(rng, out, rate, 0.8, wet=0.25, damping_hz=4000)
    return dsp.finish(out, rate)
