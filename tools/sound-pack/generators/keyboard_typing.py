"""Keyboard typing: each key a press (switch click, keycap-on-plate bottom-out thock) and a lighter release, spacebar with its stabiliser rattle, at a typist's bursty rhythm."""

import numpy as np

from . import dsp


def keycap(rng, rate, pitch, force, bottom_out=True):
    """A keycap's plastic shell ringing briefly; bottoming out adds the plate's low thock."""
    freqs = pitch * np.array([1.0, 1.7, 2.6, 3.9])
    out = dsp.modes(rate, 0.05, freqs, [0.02, 0.015, 0.01, 0.007], [1.0, 0.6, 0.4, 0.2], rng.uniform(0, 6.28, 4))
    out = dsp.fade(out, rate, 0.0003, 0.005)
    if bottom_out:
        thock = dsp.noise_burst(rng, rate, 0.03, 150, 1200, t60=0.015, attack=0.0005)
        dsp.add_at(out, thock, 0, 1.2)
    tick = dsp.noise_burst(rng, rate, 0.004, 3000, 9000, t60=0.002, attack=0.0001)
    dsp.add_at(out, tick, 0, 0.4)
    return force * out


def render(rng, rate, seconds, strokes_per_second=6.0, room=0.05, spread=0.35):
    n = dsp.frames(rate, seconds)
    out = np.zeros((n, 2))
    # Keys across the board sound a little different and sit at slightly different places.
    pitches = rng.uniform(1400, 2600, 50)
    t = rng.uniform(0.1, 0.6)
    word_left = int(rng.integers(2, 9))
    while t < seconds - 0.4:
        if word_left == 0:
            # The spacebar: a longer cap on a stabiliser wire, lower and with a rattle.
            bar = keycap(rng, rate, rng.uniform(700, 900), rng.uniform(0.7, 1.0))
            rattle = dsp.modes(rate, 0.04, rng.uniform(2500, 3500) * np.array([1.0, 1.4]), [0.02, 0.015], [1, 0.6])
            dsp.add_at(bar, dsp.fade(rattle, rate, 0.0003, 0.005), dsp.frames(rate, 0.004), 0.2)
            dsp.add_at(out, dsp.pan(bar, 0.0), dsp.frames(rate, t))
            word_left = int(rng.integers(1, 10))
            if rng.random() < 0.1:
                t += rng.uniform(0.5, 2.0)
        else:
            k = int(rng.integers(len(pitches)))
            place = (k / len(pitches) - 0.5) * 2 * spread
            press = keycap(rng, rate, pitches[k], rng.uniform(0.5, 1.0))
            dsp.add_at(out, dsp.pan(press, place), dsp.frames(rate, t))
            # The release comes as the finger lifts: the cap hits the top of its travel, softly.
            up = keycap(rng, rate, pitches[k] * 1.1, rng.uniform(0.15, 0.3), bottom_out=False)
            dsp.add_at(out, dsp.pan(up, place), dsp.frames(rate, t + rng.uniform(0.06, 0.12)))
            word_left -= 1
            if rng.random() < 0.015:
                # A correction: backspace a few times.
                for _ in range(rng.integers(1, 4)):
                    t += rng.uniform(0.12, 0.2)
                    dsp.add_at(out, dsp.pan(keycap(rng, rate, 1300, 0.8), spread), dsp.frames(rate, t))
        t += max(0.05, rng.lognormal(np.log(1 / strokes_per_second), 0.4))
    tone = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -3), rate, 1500) * 0.01 * room
    out += np.stack([tone, dsp.delay(tone, dsp.frames(rate, 0.011))], axis=-1)
    out = dsp.reverb(rng, out, rate, 0.4, wet=0.12, damping_hz=5000)
    return dsp.finish(out, rate)
