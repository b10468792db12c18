"""Laryngeal purr: glottal pulses at ~25 Hz driven by the larynx muscles through both the out- and in-breath, filtered by the vocal tract (low-passed ~900 Hz), with breath noise."""

import numpy as np
from scipy import signal

from . import dsp


def breath_phases(rng, seconds, exhale, inhale):
    """(start, length, is_exhale) for alternating breaths with brief turns between them."""
    out, t, out_breath = [], -rng.uniform(0, exhale), True
    while t < seconds:
        length = (exhale if out_breath else inhale) * rng.uniform(0.85, 1.15)
        out.append((t, length, out_breath))
        t += length + rng.uniform(0.02, 0.08)
        out_breath = not out_breath
    return out


def render(rng, rate, seconds, pulse_hz=25.0, exhale=1.25, inhale=1.0, breath=0.12, tract_hz=900.0):
    n = dsp.frames(rate, seconds)
    pulses = np.zeros(n)
    airflow = np.zeros(n)
    for start, length, out_breath in breath_phases(rng, seconds, exhale, inhale):
        # The in-breath purr runs a touch faster and rougher.
        hz = pulse_hz * (1.0 if out_breath else 1.08) * rng.uniform(0.96, 1.04)
        level = rng.uniform(0.8, 1.0) * (1.0 if out_breath else 0.8)
        t = start
        while t < start + length:
            if 0 <= t < seconds:
                x = (t - start) / length
                # Each breath swells and fades: the pulses are strongest mid-breath.
                swell = np.sin(np.pi * x) ** 0.6
                pulses[dsp.frames(rate, t)] += level * swell * rng.uniform(0.7, 1.0)
            t += (1 / hz) * (1 + 0.04 * rng.standard_normal())
        a, b = dsp.frames(rate, max(0.0, start)), dsp.frames(rate, min(seconds, start + length))
        if b > a:
            xs = np.clip((np.arange(a, b) / rate - start) / length, 0, 1)
            airflow[a:b] += level * np.sin(np.pi * xs) ** 1.5
    # Each glottal pulse: a brief, noisy burst (the folds parting), shaped by the throat and mouth.
    k = dsp.frames(rate, 0.035)
    burst = rng.standard_normal(k) * dsp.decay(k, rate, 0.03, attack=0.002)
    thump = dsp.decay(k, rate, 0.02, attack=0.004)
    excitation = signal.fftconvolve(pulses, burst + 1.5 * thump)[:n]
    voiced = (
        dsp.resonator(excitation, rate, 220, 1.5)
        + 0.7 * dsp.resonator(excitation, rate, 520, 2.5)
        + 0.35 * dsp.resonator(excitation, rate, 1150, 3.0)
    )
    voiced = dsp.lowpass(voiced, rate, tract_hz, order=4)
    air = dsp.bandpass(rng.standard_normal(n), rate, 300, 3000) * dsp.lowpass(airflow, rate, 10)
    mono = voiced + breath * air / (np.std(air) + 1e-12) * np.std(voiced)
    # Held close: mostly centred, a little room.
    out = dsp.reverb(rng, dsp.widen(rng, mono, rate, 0.2), rate, 0.35, wet=0.1, damping_hz=3000)
    return dsp.finish(out, rate)
