"""Windshield wiper: a worm-gear motor whine, the rubber blade's squeaky stick-slip sweep and a soft thump at each end of the arc.

One sweep lasts cycle/2 seconds; the motor whine's pitch dips as the blade loads.
"""

import numpy as np
from generators.layer_taps import hit
from scipy import signal


def render(rng, rate, seconds, cycle=1.3, motor_hz=95.0, squeak_db=-10.0, thump_db=-6.0, motor_db=-12.0):
    n = int(round(seconds * rate))
    t = np.arange(n) / rate
    sweep_phase = (t / (cycle / 2)) % 1.0
    load = np.sin(np.pi * sweep_phase)
    motor_freq = motor_hz * (1 - 0.08 * load)
    motor_phase = 2 * np.pi * np.cumsum(motor_freq) / rate
    motor = sum(np.sin(k * motor_phase) / k for k in (1, 2, 3, 4)) * (0.6 + 0.4 * load)
    motor = signal.sosfilt(signal.butter(2, 1200, "lowpass", fs=rate, output="sos"), motor)
    squeak = rng.standard_normal(n)
    squeak = signal.lfilter(*signal.iirpeak(1700.0, 8.0, fs=rate), squeak)
    squeak *= load**2 * (1 + 0.6 * np.sin(2 * np.pi * 31 * t)) * (rng.random(n) < 0.6)
    squeak = signal.sosfilt(signal.butter(2, 600, "highpass", fs=rate, output="sos"), squeak)
    out = np.zeros(n + int(rate))
    out[:n] = 10 ** (motor_db / 20) * motor / (np.std(motor) + 1e-9) * 0.2
    out[:n] += 10 ** (squeak_db / 20) * squeak / (np.std(squeak) + 1e-9) * 0.2
    for k in range(int(seconds / (cycle / 2)) + 1):
        x = hit(rng, rate, (110.0, 260.0, 540.0), 0.12, noise=0.4, length=0.2) * 10 ** (thump_db / 20)
        at = int(k * cycle / 2 * rate)
        out[at : at + len(x)] += x
    out = out[:n]
    stereo = np.stack([out, 0.85 * out], axis=1)
    stereo -= stereo.mean(axis=0)
    return 0.9 * stereo / np.max(np.abs(stereo))
