"""Inside a submarine: generator hum harmonics and ventilation, stick-slip hull creaks ringing low hull modes, and an active sonar ping every 8-12 s with its reverberation and echo."""

import numpy as np

from . import dsp


def creak(rng, rate):
    """Hull plates slipping under pressure: an irregular stick-slip pulse train ringing a few low modes."""
    length = rng.uniform(0.6, 2.0)
    n = dsp.frames(rate, length)
    x = np.linspace(0, 1, n)
    # The slip rate glides, which is what makes a creak sound like a groan.
    rate_hz = rng.uniform(25, 60) * (1 + rng.uniform(-0.5, 0.8) * x)
    phase = np.cumsum(rate_hz * (1 + 0.15 * rng.standard_normal(n).clip(-2, 2))) / rate
    slips = np.flatnonzero(np.diff(np.floor(phase)) > 0)
    drive = np.zeros(n)
    drive[slips] = rng.uniform(0.3, 1.0, len(slips)) * np.sin(np.pi * x[slips]) ** 0.5
    base = rng.uniform(70, 110)
    out = sum(
        a * dsp.ring(drive, rate, base * r, t60)
        for r, t60, a in ((1.0, 0.25, 1.0), (1.73, 0.2, 0.7), (2.6, 0.15, 0.5), (3.9, 0.1, 0.3), (6.1, 0.06, 0.2))
    )
    return dsp.fade(out, rate, 0.01, 0.1)


def ping(rng, rate, hz, seconds):
    """A sonar pulse through the hull: a shaped tone burst, then the sea's reverberation and the target's echo."""
    n = dsp.frames(rate, seconds)
    t = dsp.times(n, rate)
    pulse_len = rng.uniform(0.25, 0.4)
    gate = np.clip(t / 0.004, 0, 1) * np.exp(-np.maximum(t - pulse_len, 0) / 0.05)
    out = np.sin(2 * np.pi * hz * t) * gate
    # The echo comes back from a moving target: later, weaker, Doppler-shifted by a fraction of a percent.
    delay = rng.uniform(1.2, 3.0)
    shift = 1 + rng.uniform(-0.006, 0.006)
    te = np.maximum(t - delay, 0)
    echo_gate = np.clip(te / 0.02, 0, 1) * np.exp(-np.maximum(te - pulse_len, 0) / 0.15) * (t > delay)
    out += 0.2 * np.sin(2 * np.pi * hz * shift * te) * echo_gate
    return out


def render(
    rng,
    rate,
    seconds,
    hum_hz=60.0,
    ping_hz=1450.0,
    ping_interval=(8.0, 12.0),
    creaks_per_minute=5.0,
    vent=0.4,
    hum=0.35,
    pings=1.6,
):
    n = dsp.frames(rate, seconds)
    # Two generators a hair apart in speed: the hum beats slowly.
    t = dsp.times(n, rate)
    amps = [1, 0.5, 0.6, 0.25, 0.2, 0.1]
    hum_sig = dsp.harmonic_tone(rate, np.full(n, hum_hz), amps)
    hum_sig += 0.7 * dsp.harmonic_tone(rate, np.full(n, hum_hz * 1.0025), amps)
    whine = 0.05 * np.sin(2 * np.pi * 400 * t) * (1 + 0.3 * dsp.smooth_noise(rng, n, rate, 0.2))
    air = dsp.bandpass(dsp.coloured_noise(rng, n, rate, -3), rate, 120, 2200)
    rumble = dsp.lowpass(dsp.coloured_noise(rng, n, rate, -6, floor_hz=35), rate, 150)
    # The screw far aft: a low rumble throbbing at the blade rate.
    throb = 1 + 0.4 * np.sin(2 * np.pi * rng.uniform(9, 14) * t)
    mono = hum * 0.3 * hum_sig + whine + vent * 0.4 * air + 0.25 * rumble * throb
    out = np.stack([mono, 0.8 * mono + 0.3 * vent * dsp.delay(air, dsp.frames(rate, 0.011))], axis=-1)
    creaks = np.zeros((n, 2))
    for t0 in dsp.poisson_times(rng, creaks_per_minute / 60, 0, seconds - 2.5):
        dsp.add_at(
            creaks, dsp.pan(creak(rng, rate), rng.uniform(-0.8, 0.8)), dsp.frames(rate, t0), rng.uniform(0.4, 1.0)
        )
    out += 1.5 * creaks
    sonar = np.zeros(n)
    t0 = rng.uniform(0.5, ping_interval[0])
    while t0 < seconds - 1.0:
        p = ping(rng, rate, ping_hz, min(seconds - t0, 6.0))
        dsp.add_at(sonar, p, dsp.frames(rate, t0))
        t0 += rng.uniform(*ping_interval)
    sonar = dsp.lowpass(sonar, rate, 2500)
    out += pings * dsp.reverb(rng, sonar, rate, 2.6, wet=0.6, damping_hz=2000, predelay=0.03)
    out = dsp.reverb(rng, out, rate, 0.5, wet=0.15, damping_hz=2500)
    return dsp.finish(out, rate)
