"""Manual typewriter: type-bar impacts on the platen (click, bar ring 1-3 kHz, rubber thud) and escapement ticks at a typist's bursty rhythm, the margin bell and a ratcheting carriage return each line."""

import numpy as np

from . import dsp


def keystroke(rng, rate, bar_hz, force):
    """Key lever thock, then the type bar striking through ribbon and paper, then the escapement tick."""
    out = np.zeros(dsp.frames(rate, 0.12))
    thock = dsp.noise_burst(rng, rate, 0.03, 200, 900, t60=0.02, attack=0.002)
    dsp.add_at(out, thock, 0, 0.25)
    hit = dsp.frames(rate, rng.uniform(0.012, 0.02))
    click = dsp.noise_burst(rng, rate, 0.006, 1500, 9000, t60=0.003, attack=0.0002)
    ring = dsp.modes(
        rate, 0.08, bar_hz * np.array([1.0, 2.8, 5.3]), [0.05, 0.03, 0.02], [1.0, 0.5, 0.3], rng.uniform(0, 6.28, 3)
    )
    thud = dsp.noise_burst(rng, rate, 0.03, 120, 500, t60=0.015, attack=0.0005)
    dsp.add_at(out, click, hit, 0.5 * force)
    dsp.add_at(out, dsp.fade(ring, rate, 0.0005, 0.01), hit, 0.12 * force)
    dsp.add_at(out, thud, hit, 0.8 * force)
    esc = dsp.modes(rate, 0.02, rng.uniform(3500, 4500) * np.array([1.0, 1.6]), [0.01, 0.008], [1, 0.6])
    dsp.add_at(out, dsp.fade(esc, rate, 0.0002, 0.004), hit + dsp.frames(rate, rng.uniform(0.02, 0.03)), 0.15)
    return out


def space(rng, rate):
    """The space bar: no type bar, a heavier key and the escapement."""
    out = np.zeros(dsp.frames(rate, 0.08))
    dsp.add_at(out, dsp.noise_burst(rng, rate, 0.04, 150, 700, t60=0.025, attack=0.002), 0, 0.5)
    esc = dsp.modes(rate, 0.02, rng.uniform(3500, 4500) * np.array([1.0, 1.6]), [0.01, 0.008], [1, 0.6])
    dsp.add_at(out, dsp.fade(esc, rate, 0.0002, 0.004), dsp.frames(rate, 0.025), 0.2)
    return out


def shift(rng, rate):
    """The shift key lifting (or dropping) the whole type basket: a heavy, low clunk."""
    ring = dsp.modes(rate, 0.1, rng.uniform(180, 240) * np.array([1.0, 2.3]), [0.06, 0.04], [1.0, 0.4])
    out = 0.15 * dsp.fade(ring, rate, 0.002, 0.02)
    dsp.add_at(out, dsp.noise_burst(rng, rate, 0.06, 80, 700, t60=0.04, attack=0.002), 0)
    return out


def bell(rate, bell_hz):
    """The margin bell: a small struck bell's inharmonic partials."""
    b = dsp.modes(rate, 1.2, bell_hz * np.array([1.0, 2.32, 4.25, 5.0]), [0.9, 0.5, 0.3, 0.25], [1.0, 0.4, 0.25, 0.1])
    return dsp.fade(b, rate, 0.0005, 0.05)


def carriage_return(rng, rate):
    """Throwing the lever: line-feed ratchet clicks, the carriage sliding back, the stop."""
    length = rng.uniform(0.55, 0.8)
    out = np.zeros(dsp.frames(rate, length + 0.2))
    for k in range(rng.integers(2, 4)):
        tick = dsp.modes(rate, 0.03, rng.uniform(1800, 2600) * np.array([1.0, 1.7, 2.9]), [0.02] * 3, [1, 0.6, 0.4])
        dsp.add_at(out, dsp.fade(tick, rate, 0.0003, 0.005), dsp.frames(rate, 0.03 + 0.045 * k), 0.4)
    slide_n = dsp.frames(rate, length - 0.2)
    slide = dsp.bandpass(rng.standard_normal(slide_n), rate, 400, 4000) * np.sin(np.linspace(0, np.pi, slide_n)) ** 2
    dsp.add_at(out, slide, dsp.frames(rate, 0.15), 0.06)
    stop = dsp.noise_burst(rng, rate, 0.08, 100, 1200, t60=0.05, attack=0.001)
    dsp.add_at(out, stop, dsp.frames(rate, length - 0.05), 0.3)
    return out


def render(rng, rate, seconds, strokes_per_second=5.5, line_chars=60, bell_at=8, bell_hz=2650.0, room=0.05):
    n = dsp.frames(rate, seconds)
    out = np.zeros(n)
    # Every type bar is a slightly different length: each letter rings its own note.
    bars = rng.uniform(1300, 2600, 40)
    t = rng.uniform(0.2, 0.8)
    column = int(rng.integers(0, max(1, line_chars - bell_at)))
    word_left = int(rng.integers(2, 9))
    # Starting mid-line, the bell may already have rung for this line.
    rung = column >= line_chars - bell_at
    while t < seconds - 1.5:
        if column >= line_chars or (column >= line_chars - bell_at and word_left == 0):
            t += rng.uniform(0.2, 0.5)
            dsp.add_at(out, carriage_return(rng, rate), dsp.frames(rate, t))
            t += rng.uniform(1.0, 1.6)
            column, word_left, rung = 0, int(rng.integers(2, 9)), False
            continue
        if word_left == 0:
            dsp.add_at(out, space(rng, rate), dsp.frames(rate, t))
            word_left = int(rng.integers(1, 10))
            if rng.random() < 0.12:
                # A capital: shift down before the next key, up after it.
                t += max(0.07, rng.lognormal(np.log(1 / strokes_per_second), 0.35))
                dsp.add_at(out, shift(rng, rate), dsp.frames(rate, t), 0.5)
                t += rng.uniform(0.12, 0.2)
                dsp.add_at(
                    out, keystroke(rng, rate, bars[rng.integers(len(bars))], rng.uniform(0.7, 1.0)), dsp.frames(rate, t)
                )
                column += 1
                word_left -= 1
                t += rng.uniform(0.1, 0.18)
                dsp.add_at(out, shift(rng, rate), dsp.frames(rate, t), 0.4)
            # Now and then the typist stops to read or think.
            pause = rng.uniform(0.6, 2.0) if rng.random() < 0.12 else 0.0
            t += pause
        else:
            force = rng.uniform(0.6, 1.0)
            dsp.add_at(out, keystroke(rng, rate, bars[rng.integers(len(bars))], force), dsp.frames(rate, t))
            word_left -= 1
        column += 1
        if not rung and column >= line_chars - bell_at:
            dsp.add_at(out, bell(rate, bell_hz), dsp.frames(rate, t + 0.03), 0.1)
            rung = True
        # Typing comes in bursts: quick within familiar letter pairs, slower across awkward ones.
        t += max(0.07, rng.lognormal(np.log(1 / strokes_per_second), 0.35))
    # The room the machine stands in.
    out += room * dsp.lowpass(dsp.coloured_noise(rng, n, rate, -3), rate, 2000) * 0.05
    stereo = dsp.reverb(rng, dsp.widen(rng, out, rate, 0.3), rate, 0.45, wet=0.18, damping_hz=4000)
    return dsp.finish(stereo, rate)
