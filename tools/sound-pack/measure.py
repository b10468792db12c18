"""Measurements of a finished loop: loudness (ITU-R BS.1770-4), true peak, DC,
silent stretches and the seam. Signals are float arrays of shape (frames, channels)
in full scale ±1; a loop is measured as played round and round.
"""

import math

import numpy as np
from scipy import signal

ABSOLUTE_GATE = -70.0
RELATIVE_GATE = -10.0
SILENCE_DBFS = -60.0
SILENCE_WINDOW = 0.05


def _k_weighting(rate):
    """The two K-weighting stages (high shelf, then high-pass) for any rate, from the
    analogue prototypes behind BS.1770's 48 kHz coefficients (as libebur128 does)."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh**0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = (
        np.array([vh + vb * k / q + k * k, 2 * (k * k - vh), vh - vb * k / q + k * k]) / a0,
        np.array([1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]),
    )
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high_pass = (np.array([1.0, -2.0, 1.0]), np.array([1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]))
    return shelf, high_pass


def _as_frames(x):
    x = np.asarray(x, dtype=np.float64)
    return x[:, None] if x.ndim == 1 else x


def block_loudness(x, rate, block=0.4, step=0.1, loop=True):
    """Loudness (LUFS, ungated) of each block; a loop's blocks wrap round its end."""
    x = _as_frames(x)
    if loop:
        # Filter state settles on one pass before the measured one.
        x = np.concatenate([x, x[: int(block * rate)]])
    y = x
    for b, a in _k_weighting(rate):
        y = signal.lfilter(b, a, y, axis=0)
    squares = np.sum(y**2, axis=1)  # channel weights are 1 for left and right
    n, hop = int(round(block * rate)), int(round(step * rate))
    if len(squares) < n:
        return np.array([-math.inf])
    cumulative = np.concatenate([[0.0], np.cumsum(squares)])
    starts = np.arange(0, len(squares) - n + 1, hop)
    power = (cumulative[starts + n] - cumulative[starts]) / n
    with np.errstate(divide="ignore"):
        return -0.691 + 10 * np.log10(power)


def integrated_loudness(x, rate, loop=True):
    """BS.1770 gated integrated loudness in LUFS (-inf for digital silence)."""
    blocks = block_loudness(x, rate, loop=loop)
    gated = blocks[blocks > ABSOLUTE_GATE]
    if gated.size == 0:
        return -math.inf
    relative = -0.691 + 10 * np.log10(np.mean(10 ** ((gated + 0.691) / 10))) + RELATIVE_GATE
    gated = gated[gated > relative]
    return float(-0.691 + 10 * np.log10(np.mean(10 ** ((gated + 0.691) / 10))))


# The interpolation filter resample_poly would design for 4×, designed once.
_HALF = 40
_UP4 = signal.firwin(2 * _HALF + 1, 1 / 4, window=("kaiser", 5.0)) * 4


def _upsampled(x):
    """x (frames, channels) at 4× the rate, delay removed."""
    return signal.upfirdn(_UP4, x, up=4, axis=0)[_HALF : _HALF + 4 * len(x)]


def oversampled_peaks(x, floor_ratio=0.7, loop=True):
    """Per frame, the largest magnitude of the 4× oversampled signal over its channels.
    Inter-sample peaks exceed the samples around them by a few dB at most, so only
    stretches with a sample above floor_ratio × the largest are oversampled."""
    x = _as_frames(x)
    peaks = np.abs(x).max(axis=1)
    n = len(x)
    top = peaks.max() if n else 0.0
    if top == 0:
        return peaks
    pad = 16
    ext = (
        np.concatenate([x[-pad:], x, x[:pad]])
        if loop
        else np.concatenate([np.zeros((pad, x.shape[1])), x, np.zeros((pad, x.shape[1]))])
    )
    hot = np.flatnonzero(peaks >= floor_ratio * top)
    if hot.size > n // 20:
        up = _upsampled(ext)[4 * pad : 4 * (pad + n)]
        return np.maximum(peaks, np.abs(up).max(axis=1).reshape(-1, 4).max(axis=1))
    # Runs of hot frames closer than two pads become one stretch.
    breaks = np.flatnonzero(np.diff(hot) > 2 * pad)
    starts = np.concatenate([[hot[0]], hot[breaks + 1]])
    ends = np.concatenate([hot[breaks], [hot[-1]]]) + 1
    for a, b in zip(starts, ends):
        # In ext, frame i of x sits at i + pad.
        up = _upsampled(ext[a : b + 2 * pad])[4 * pad : 4 * (pad + b - a)]
        peaks[a:b] = np.maximum(peaks[a:b], np.abs(up).max(axis=1).reshape(-1, 4).max(axis=1))
    return peaks


def true_peak_dbtp(x, loop=True):
    """The 4× oversampled peak in dBTP (BS.1770 Annex 2); a loop is read across its seam too."""
    peak = float(oversampled_peaks(x, loop=loop).max()) if len(x) else 0.0
    return 20 * math.log10(peak) if peak > 0 else -math.inf


def short_levels(x, rate, window=SILENCE_WINDOW):
    """RMS level in dBFS of consecutive windows."""
    x = _as_frames(x)
    n = max(1, int(window * rate))
    frames = len(x) // n * n
    power = np.mean(x[:frames].reshape(-1, n, x.shape[1]) ** 2, axis=(1, 2))
    with np.errstate(divide="ignore"):
        return 10 * np.log10(power)


def longest_silence(x, rate, threshold=SILENCE_DBFS, window=SILENCE_WINDOW):
    """Seconds of the longest run of windows below threshold, counted round the loop."""
    quiet = short_levels(x, rate, window) < threshold
    if quiet.all():
        return len(quiet) * window
    # Start right after a loud window so a run across the seam is counted whole.
    first_loud = int(np.argmax(~quiet))
    quiet = np.roll(quiet, -first_loud)
    longest = run = 0
    for q in quiet:
        run = run + 1 if q else 0
        longest = max(longest, run)
    return longest * window


def seam(x, rate):
    """How the wrap from the last frame to the first compares with the rest of the loop:
    step: the seam's largest sample step as a percentile of the loop's own steps (0-100);
    level_jump: |level after − level before| in dB over 50 ms windows, and the 99th
    percentile of such jumps inside the loop; spectral_jump likewise for the band spectrum."""
    x = _as_frames(x)
    steps = np.abs(np.diff(x, axis=0))
    seam_step = np.abs(x[0] - x[-1])
    percentiles = [100.0 * np.mean(steps[:, c] < seam_step[c]) for c in range(x.shape[1])]

    window = int(0.05 * rate)
    rolled = np.roll(x, len(x) // 2, axis=0)  # the seam now sits in the middle, between two windows
    middle = len(x) // 2
    start = middle % window
    frames = (len(x) - start) // window * window
    blocks = rolled[start : start + frames].reshape(-1, window, x.shape[1])
    seam_index = (middle - start) // window  # first window after the seam
    with np.errstate(divide="ignore"):
        levels = 10 * np.log10(np.mean(blocks**2, axis=(1, 2)) + 1e-12)
    spectra = np.abs(np.fft.rfft(blocks.mean(axis=2) * np.hanning(window), axis=1))
    edges = np.geomspace(50, rate / 2, 9) * window / rate
    bands = np.stack(
        [spectra[:, int(lo) : max(int(lo) + 1, int(hi))].sum(axis=1) for lo, hi in zip(edges[:-1], edges[1:])], axis=1
    )
    shape = np.log10(bands + 1e-9)
    shape -= shape.mean(axis=1, keepdims=True)
    level_jumps = np.abs(np.diff(levels))
    spectral_jumps = np.sqrt(np.mean(np.diff(shape, axis=0) ** 2, axis=1))
    at = seam_index - 1
    inside = np.ones(len(level_jumps), dtype=bool)
    inside[at] = False
    return {
        "step_percentile": float(max(percentiles)),
        "level_jump_db": float(level_jumps[at]),
        "level_jump_max_db": float(level_jumps[inside].max()),
        "spectral_jump": float(spectral_jumps[at]),
        "spectral_jump_max": float(spectral_jumps[inside].max()),
    }


def measure(x, rate):
    x = _as_frames(x)
    return {
        "frames": len(x),
        "seconds": len(x) / rate,
        "lufs": integrated_loudness(x, rate),
        "true_peak": true_peak_dbtp(x),
        "dc": float(np.max(np.abs(np.mean(x, axis=0)))),
        "longest_silence": longest_silence(x, rate),
        "seam": seam(x, rate),
    }
