"""Minnaert bubbles at a rolling boil: hundreds of small vapour bubbles a second, larger ones bursting, a low pot rumble and hiss."""

import numpy as np

from . import dsp
from .bubbles import stream


def render(
    rng, rate, seconds, small_per_second=220.0, large_per_second=6.0, surge=0.35, rumble=0.5, hiss=0.05, pot_t60=0.25
):
    n = dsp.frames(rate, seconds)
    # The boil surges: convection cells carry the vigour round the pot every few seconds.
    vigour = np.clip(0.75 + surge * dsp.smooth_noise(rng, n, rate, 0.3), 0.2, None)
    vigour /= vigour.max()
    small = dsp.thinned_times(rng, vigour, rate, small_per_second / vigour.mean(), end_margin=0.05)
    large = dsp.thinned_times(rng, vigour**2, rate, large_per_second / np.mean(vigour**2), end_margin=0.2)
    out = 0.35 * stream(rng, rate, n, small, 0.0008, 0.003, 2.5, 0.15, 0.5)
    out += stream(rng, rate, n, large, 0.003, 0.012, 1.5, 0.08, 0.35)
    # Vapour collapsing on the hot base: a broad hiss that swells with the boil.
    h = dsp.bandpass(rng.standard_normal(n), rate, 2500, 9000) * vigour
    out += hiss * np.stack([h, dsp.delay(h, dsp.frames(rate, 0.007))], axis=-1)
    # The pot and the burner: a low, breathing rumble.
    r = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6), rate, 160, order=4) * (0.5 + 0.5 * vigour)
    out += 0.02 * rumble * r[:, None]
    out = dsp.reverb(rng, out, rate, pot_t60, wet=0.25, damping_hz=3000, predelay=0.002)
    return dsp.finish(out, rate)
