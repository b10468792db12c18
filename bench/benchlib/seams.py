"""Loop seams read off the null sink: the loop's period (from the level notch
that each pass of a synthetic recording carries half-way) and what happens to
the tone where the loop wraps."""

import math

import numpy as np

from . import pack


def envelope(x, rate, freq):
    """The level of one tone, sample by sample (complex demodulation). The box
    spans whole periods of the 2f product, so it cancels exactly, and ≥ 4 ms."""
    n = np.arange(x.size)
    base = x * np.exp(-2j * np.pi * freq * n / rate)
    periods = math.ceil(0.004 * 2 * freq)
    width = max(1, round(periods * rate / (2 * freq)))
    return 2 * np.abs(np.convolve(base, np.ones(width) / width, mode="same")), width


def quiet_runs(x, rate, threshold, min_s=0.005):
    """(start s, length s) of every run of samples below threshold lasting min_s or more."""
    quiet = np.concatenate([[False], np.abs(x) < threshold, [False]])
    edges = np.flatnonzero(np.diff(quiet.astype(np.int8)))
    starts, ends = edges[::2], edges[1::2]
    keep = (ends - starts) >= min_s * rate
    return [(s / rate, (e - s) / rate) for s, e in zip(starts[keep], ends[keep])]


def notch_times(env, rate, level, margin):
    """Centres of the notches. A dropout also lowers the level but to nothing;
    a notch keeps about half."""
    low = env < level * (1 - pack.NOTCH_DEPTH * 0.5)
    low[:margin] = low[-margin:] = False
    padded = np.concatenate([[False], low, [False]])
    edges = np.flatnonzero(np.diff(padded.astype(np.int8)))
    times = []
    for a, b in zip(edges[::2], edges[1::2]):
        k = a + int(np.argmin(env[a:b]))
        depth = env[k] / level
        if not (0.25 < depth < 0.8) or (b - a) > 0.04 * rate:
            continue
        if 0 < k < env.size - 1:
            y0, y1, y2 = env[k - 1 : k + 2]
            denom = y0 - 2 * y1 + y2
            times.append((k + (0.5 * (y0 - y2) / denom if denom else 0)) / rate)
    return times


def analyse(recording, freq, seconds=pack.SECONDS):
    """The loop's period (s) and, within 50 ms of each loop point, the longest
    silent gap (ms) and deepest level dip (fraction); plus silent gaps elsewhere."""
    x = recording.channel(0)
    rate = recording.rate
    env, width = envelope(x, rate, freq)
    level = float(np.median(env))
    notches = notch_times(env, rate, level, margin=width)
    if len(notches) < 2:
        return None
    span = notches[-1] - notches[0]
    period = span / max(1, round(span / seconds))
    threshold = 0.02 * level
    gaps = quiet_runs(x, rate, threshold, min_s=max(0.005, 1.0 / freq))
    worst_gap, worst_dip, seam_gaps = 0.0, 0.0, set()
    half = 0.05
    for t in notches:
        for seam in (t - pack.NOTCH_AT * period, t + (1 - pack.NOTCH_AT) * period):
            if seam - half < width / rate or seam + half > x.size / rate - width / rate:
                continue
            region = env[int((seam - half) * rate) : int((seam + half) * rate)]
            worst_dip = max(worst_dip, 1 - float(region.min()) / level)
            for g in gaps:
                if g[0] < seam + half and g[0] + g[1] > seam - half:
                    worst_gap = max(worst_gap, 1000 * g[1])
                    seam_gaps.add(g)
    elsewhere = [g for g in gaps if g not in seam_gaps]
    return {
        "period_s": period,
        "loops": len(notches),
        "gap_ms": worst_gap,
        "dip": worst_dip,
        "other_gaps": len(elsewhere),
        "other_longest_ms": 1000 * max((g[1] for g in elsewhere), default=0.0),
    }
