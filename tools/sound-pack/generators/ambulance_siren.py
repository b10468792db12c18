"""Siren with Doppler: a horn-loaded square-wave wail (650-1500 Hz) with yelp bursts, driven past the listener (delay-line Doppler, 1/r, air) down an echoing street."""

import numpy as np

from . import dsp


def sweep(rng, rate, n, low, high, wail_period, yelp_period, yelp_share):
    """The siren controller's pitch: slow wail cycles, switched now and then to a fast yelp, as drivers do at junctions."""
    freq = np.empty(n)
    i = 0
    mode_wail = True
    while i < n:
        period = wail_period if mode_wail else yelp_period
        cycles = rng.integers(2, 5) if mode_wail else rng.integers(6, 14)
        k = min(n - i, dsp.frames(rate, period * cycles))
        p = np.arange(k) / (period * rate)
        # Up fast, down slower: the motor-siren shape electronic sirens imitate.
        frac = p % 1.0
        shape = np.where(frac < 0.4, np.sin(np.pi / 2 * frac / 0.4), np.cos(np.pi / 2 * (frac - 0.4) / 0.6))
        freq[i : i + k] = low + (high - low) * shape**1.3
        i += k
        mode_wail = rng.random() > yelp_share if mode_wail else True
    return freq


def render(
    rng,
    rate,
    seconds,
    low=650.0,
    high=1500.0,
    wail_period=4.2,
    yelp_period=0.32,
    yelp_share=0.35,
    speed=14.0,
    distance=18.0,
    street_t60=1.6,
    city=0.2,
):
    n = dsp.frames(rate, seconds)
    lead = 2.0
    m = n + dsp.frames(rate, lead)
    freq = sweep(rng, rate, m, low, high, wail_period, yelp_period, yelp_share)
    # A square wave through a horn: odd harmonics, a few even from the driver's distortion.
    tone = dsp.harmonic_tone(rate, freq, [1, 0.08, 0.33, 0.05, 0.2, 0.03, 0.14, 0, 0.1])
    tone = dsp.bandpass(tone, rate, 500, 5000)
    if speed > 0:
        moving = dsp.pass_by(
            tone, rate, seconds * rng.uniform(0.45, 0.55), speed, distance, lead=lead, lane_offset=0.1, air_hz=2500
        )
    else:
        moving = dsp.pan(tone[-n:], 0.0)
    out = dsp.reverb(rng, moving, rate, street_t60, wet=0.35, damping_hz=3000, predelay=0.03)
    # The city goes on around it.
    bed = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -4.5), rate, 1200)
    bed *= 1 + 0.3 * dsp.smooth_noise(rng, n, rate, 0.15)
    out += city * 0.3 * np.stack([bed, dsp.delay(bed, dsp.frames(rate, 0.017))], axis=-1)
    return dsp.finish(out, rate)
