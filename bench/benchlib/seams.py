"""Loop seams read off the null sink: the loop's period (from the level notch
that each pass of a synthetic recording carries half-way) and what happens to
the tone where the loop wraps."""
import numpy as np

from . import pack


def envelope(x, rate, freq, smooth=0.001):
    """The level of one tone, sample by sample (complex demodulation)."""
    n = np.arange(x.size)
    base = x * np.exp(-2j * np.pi * freq * n / rate)
    width = max(1, int(smooth * rate))
    kernel = np.ones(width) / width
    return 2 * np.abs(np.convolve(base, kernel, mode="same"))


def notch_times(env, rate, period_guess):
    """Centres of the notches, refined to a sample by a parabola through the minimum."""
    step = int(period_guess * rate)
    times = []
    start = 0
    level = np.median(env)
    while start + step <= env.size:
        window = env[start:start + step]
        k = int(np.argmin(window))
        if window[k] < level * (1 - pack.NOTCH_DEPTH * 0.6) and 2 < k < step - 2:
            a, b, c = window[k - 1:k + 2]
            denom = a - 2 * b + c
            times.append((start + k + (0.5 * (a - c) / denom if denom else 0)) / rate)
            start += k + step // 2
        else:
            start += step // 2
    return times


def analyse(recording, freq, seconds=pack.SECONDS):
    """Period of the loop in seconds, and the worst silent gap (ms) and level dip
    (fraction of the steady level) within 50 ms of each loop point."""
    x = recording.channel(0)
    rate = recording.rate
    env = envelope(x, rate, freq)
    notches = notch_times(env, rate, seconds)
    if len(notches) < 2:
        return None
    period = (notches[-1] - notches[0]) / (len(notches) - 1)
    steady = float(np.median(env))
    worst_gap, worst_dip = 0.0, 0.0
    half = int(0.05 * rate)
    for t in notches:
        seam = int((t + period * (1 - pack.NOTCH_AT)) * rate)
        if seam + half > x.size:
            continue
        region = slice(seam - half, seam + half)
        quiet = np.abs(x[region]) < 0.001 * max(steady, 1e-6) / 0.05
        run = longest = 0
        for q in quiet:
            run = run + 1 if q else 0
            longest = max(longest, run)
        # Below one cycle of the tone a quiet run is only a zero crossing.
        gap_ms = 1000 * longest / rate if longest > rate / freq else 0.0
        worst_gap = max(worst_gap, gap_ms)
        worst_dip = max(worst_dip, 1 - float(env[region].min()) / steady)
    return {"period_s": period, "loops": len(notches), "gap_ms": worst_gap, "dip": worst_dip}
