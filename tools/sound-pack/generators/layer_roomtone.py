"""Room tone: coloured noise through the room's low-pass, slowly swelling like ventilation, with optional mains hum.

A composite layer under indoor scenes (library, office, church, laboratory): slope_db
sets the noise colour (−3 pink, −6 brown), swell_seconds and swell_depth the air
handling's breathing, hum_hz the electrical hum's fundamental (odd harmonics follow).
"""

import numpy as np
from scipy import signal


def render(
    rng,
    rate,
    seconds,
    slope_db=-4.5,
    lowpass=1200.0,
    highpass=40.0,
    swell_seconds=9.0,
    swell_depth=0.2,
    hum_hz=0.0,
    hum_db=-24.0,
    width=0.6,
):
    n = int(round(seconds * rate))
    f = np.maximum(np.fft.rfftfreq(n, 1 / rate), 20.0)
    out = np.zeros((n, 2))
    common = rng.standard_normal(n)
    for c in range(2):
        noise = np.sqrt(1 - width) * common + np.sqrt(width) * rng.standard_normal(n)
        spectrum = np.fft.rfft(noise) * f ** (slope_db / (20 * np.log10(2)))
        out[:, c] = np.fft.irfft(spectrum, n)
    sos = signal.butter(2, [highpass, lowpass], "bandpass", fs=rate, output="sos")
    out = signal.sosfilt(sos, out, axis=0)
    out /= out.std() + 1e-12
    t = np.arange(n) / rate
    if swell_seconds:
        phase = rng.uniform(0, 2 * np.pi)
        out *= (
            1
            + swell_depth
            * np.sin(2 * np.pi * t / swell_seconds + phase)
            * (0.7 + 0.3 * np.sin(2 * np.pi * t / (swell_seconds * 2.7)))
        )[:, None]
    if hum_hz:
        hum = sum(np.sin(2 * np.pi * hum_hz * k * t) / k for k in (1, 3, 5))
        out += 10 ** (hum_db / 20) * hum[:, None]
    out -= out.mean(axis=0)
    return 0.9 * out / np.max(np.abs(out))
