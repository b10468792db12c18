"""Page turns: a sheet lifted, swept over and laid down, its stiffness heard as a crackle of tiny buckling clicks over the air it moves."""

import numpy as np
from scipy import signal

from . import dsp


def crackle(rng, rate, n, per_second, envelope):
    """Buckling clicks of paper: sparse bright impulses whose density follows the motion."""
    times = dsp.thinned_times(rng, envelope / (envelope.max() + 1e-12), rate, per_second)
    train = dsp.impulse_train(n, rate, times, rng.uniform(0.1, 1.0, len(times)) ** 2)
    kernel = dsp.decay(dsp.frames(rate, 0.003), rate, 0.0015, attack=0.0002)
    return dsp.bandpass(signal.fftconvolve(train, kernel)[:n] * rng.standard_normal(n), rate, 1500, 9000)


def turn(rng, rate, stiffness):
    length = rng.uniform(0.6, 1.0)
    n = dsp.frames(rate, length)
    x = np.linspace(0, 1, n)
    # Lift (slow), sweep (fast), land (a flap).
    motion = np.interp(x, [0, 0.2, 0.35, 0.7, 0.85, 1.0], [0, 0.3, 0.5, 1.0, 0.4, 0])
    air = dsp.bandpass(rng.standard_normal(n), rate, 150, 2500) * motion**1.5
    out = 0.35 * air + stiffness * crackle(rng, rate, n, 400, motion)
    flap = dsp.noise_burst(rng, rate, 0.06, 120, 1500, t60=0.04, attack=0.003)
    dsp.add_at(out, flap, dsp.frames(rate, length * 0.82), 0.8)
    return dsp.fade(out, rate, 0.01, 0.03)


def render(rng, rate, seconds, interval=(12.0, 35.0), stiffness=0.6, room=0.15, riffle_chance=0.1):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    t = rng.uniform(0.5, interval[0])
    while t < seconds - 1.5:
        count = rng.integers(2, 5) if rng.random() < riffle_chance else 1
        place = rng.uniform(-0.4, 0.4)
        for k in range(count):
            dsp.add_at(
                out, dsp.pan(turn(rng, rate, stiffness), place), dsp.frames(rate, t + 0.45 * k), rng.uniform(0.6, 1.0)
            )
        t += rng.uniform(*interval)
    # A quiet room, so the layer never drops to digital silence.
    tone = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -4), rate, 800) * 0.01 * room
    out += np.stack([tone, dsp.delay(tone, dsp.frames(rate, 0.013))], axis=-1)
    out = dsp.reverb(rng, out, rate, 0.9, wet=0.2, damping_hz=3500)
    return dsp.finish(out, rate)
