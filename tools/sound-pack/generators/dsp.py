"""Shared DSP for the procedural generators: noise colours, filters, envelopes, modal and bubble synthesis, motion, space.

Every function is deterministic given its `rng`; none keeps state between calls.
Frequencies are clamped below Nyquist so a generator can render at any rate
(the tests render at low rates to stay cheap).
"""

import numpy as np
from scipy import interpolate, signal

SPEED_OF_SOUND = 343.0
# Minnaert resonance of an air bubble in water at 1 atm: f0 * r ≈ 3.26 m/s.
MINNAERT_HZ_M = 3.26


def frames(rate, seconds):
    return int(round(seconds * rate))


def times(n, rate):
    return np.arange(n) / rate


def _clamp(hz, rate):
    return float(np.clip(hz, 1.0, 0.45 * rate))


# ---------------------------------------------------------------- noise


def coloured_noise(rng, n, rate, slope_db=-3.0, floor_hz=20.0):
    """Unit-variance noise whose spectrum falls by `slope_db` per octave (0 white, -3 pink, -6 brown)."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1.0 / rate)
    f = np.maximum(f, floor_hz)
    spectrum *= f ** (slope_db / (20 * np.log10(2)))
    spectrum[0] = 0
    x = np.fft.irfft(spectrum, n)
    return x / (x.std() + 1e-12)


def smooth_noise(rng, n, rate, hz):
    """Zero-mean, unit-std random curve wandering at about `hz` (cubic through random knots)."""
    seconds = n / rate
    k = int(np.ceil(seconds * hz)) + 4
    knots_t = (np.arange(k) - 1) / hz
    spline = interpolate.CubicSpline(knots_t, rng.standard_normal(k))
    y = spline(times(n, rate))
    return (y - y.mean()) / (y.std() + 1e-12)


def gust(rng, n, rate, hz=0.08, floor=0.15, detail=0.25):
    """A 0..1 wind-strength curve: slow swells with faster flutter on top, never fully calm."""
    slow = smooth_noise(rng, n, rate, hz)
    fast = smooth_noise(rng, n, rate, hz * 6)
    g = 1 / (1 + np.exp(-1.6 * (slow + detail * fast)))
    return floor + (1 - floor) * g


# ---------------------------------------------------------------- filters


def _guard(x):
    """Adds a sparse −600 dB floor: filter states decaying after sparse input would otherwise reach
    subnormal floats, which the FPU handles a hundred times slower."""
    x = np.array(x, dtype=float)
    x[::61] += 1e-30
    return x


def lowpass(x, rate, hz, order=2):
    return signal.sosfilt(signal.butter(order, _clamp(hz, rate), "low", fs=rate, output="sos"), _guard(x), axis=0)


def highpass(x, rate, hz, order=2):
    return signal.sosfilt(signal.butter(order, _clamp(hz, rate), "high", fs=rate, output="sos"), _guard(x), axis=0)


def bandpass(x, rate, lo, hi, order=2):
    lo, hi = _clamp(lo, rate), _clamp(hi, rate)
    if hi <= lo * 1.01:
        hi = min(lo * 1.2, 0.45 * rate)
        lo = hi / 1.2
    return signal.sosfilt(signal.butter(order, [lo, hi], "band", fs=rate, output="sos"), _guard(x), axis=0)


def resonator(x, rate, hz, q):
    """A two-pole resonance (a formant, a cavity, a panel mode)."""
    b, a = signal.iirpeak(_clamp(hz, rate), q, fs=rate)
    return signal.lfilter(b, a, _guard(x), axis=0)


def one_pole_lowpass(x, rate, hz):
    a = np.exp(-2 * np.pi * _clamp(hz, rate) / rate)
    return signal.lfilter([1 - a], [1, -a], x, axis=0)


def varying_lowpass(x, rate, cutoff, block=256):
    """A one-pole low-pass whose cutoff (array, Hz) changes over time: blockwise, with its state carried."""
    y = np.empty_like(x)
    z = np.zeros(1)
    for i in range(0, len(x), block):
        a = np.exp(-2 * np.pi * _clamp(cutoff[min(i + block // 2, len(x) - 1)], rate) / rate)
        y[i : i + block], z = signal.lfilter([1 - a], [1, -a], x[i : i + block], zi=z * 1.0)
    return y


# ---------------------------------------------------------------- envelopes and events


def decay(n, rate, t60, attack=0.0):
    """Exponential decay reaching -60 dB after t60 s, with an optional raised-cosine attack."""
    t = times(n, rate)
    env = np.exp(-6.91 * t / t60)
    if attack > 0:
        k = max(1, frames(rate, attack))
        env[:k] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(k) / k)
    return env


def fade(x, rate, seconds_in, seconds_out=None):
    """Raised-cosine fade in and out, so a cut burst of noise never clicks."""
    seconds_out = seconds_in if seconds_out is None else seconds_out
    x = np.array(x, dtype=float)
    for secs, sl in ((seconds_in, slice(None)), (seconds_out, slice(None, None, -1))):
        if secs <= 0:
            continue
        k = min(len(x), max(1, frames(rate, secs)))
        ramp = 0.5 - 0.5 * np.cos(np.pi * np.arange(k) / k)
        x[sl][:k] *= ramp if x.ndim == 1 else ramp[:, None]
    return x


def poisson_times(rng, per_second, start, end):
    """Event times of a Poisson process of the given rate on [start, end)."""
    out, t = [], start
    if per_second <= 0:
        return np.array(out)
    while True:
        t += rng.exponential(1.0 / per_second)
        if t >= end:
            return np.array(out)
        out.append(t)


def thinned_times(rng, density, rate, peak_per_second, end_margin=0.0):
    """Event times of a Poisson process whose rate follows `density` (0..1 array, sample-aligned)."""
    seconds = len(density) / rate
    candidates = poisson_times(rng, peak_per_second, 0.0, max(0.0, seconds - end_margin))
    if len(candidates) == 0:
        return candidates
    keep = rng.random(len(candidates)) < density[(candidates * rate).astype(int)]
    return candidates[keep]


def jittered_grid(rng, period, start, end, jitter):
    """Near-regular event times: a period with relative Gaussian jitter on each interval."""
    out, t = [], start
    while t < end:
        out.append(t)
        t += period * max(0.2, 1 + jitter * rng.standard_normal())
    return np.array(out)


def add_at(out, x, start, gain=1.0):
    """Adds event `x` into `out` at frame `start`, cutting whatever falls outside."""
    start = int(start)
    if start >= len(out) or start + len(x) <= 0:
        return
    a, b = max(0, start), min(len(out), start + len(x))
    out[a:b] += gain * x[a - start : b - start]


def impulse_train(n, rate, event_times, amplitudes=None):
    """Sample-aligned impulses (for convolving one event shape with many times)."""
    x = np.zeros(n)
    idx = np.clip((np.asarray(event_times) * rate).astype(int), 0, n - 1)
    np.add.at(x, idx, 1.0 if amplitudes is None else amplitudes)
    return x


# ---------------------------------------------------------------- sources


def modes(rate, seconds, freqs, t60s, amps, phases=None):
    """Sum of exponentially decaying sinusoids: the impulse response of a struck object's modes."""
    n = frames(rate, seconds)
    t = times(n, rate)
    y = np.zeros(n)
    phases = np.zeros(len(freqs)) if phases is None else phases
    for f, t60, a, ph in zip(freqs, t60s, amps, phases):
        if f < 0.45 * rate:
            y += a * np.exp(-6.91 * t / t60) * np.sin(2 * np.pi * f * t + ph)
    return y


def ring(excitation, rate, freq, t60):
    """A single mode as a two-pole resonator driven by `excitation`: each unit impulse rings sin(2πft)·e^(-6.91t/t60)."""
    if freq >= 0.45 * rate:
        return np.zeros_like(excitation)
    w = 2 * np.pi * freq / rate
    r = np.exp(-6.91 / (t60 * rate))
    return signal.lfilter([0, r * np.sin(w)], [1, -2 * r * np.cos(w), r * r], _guard(excitation), axis=0)


def minnaert_hz(radius_m):
    return MINNAERT_HZ_M / radius_m


def bubble(rate, radius_m, rise=0.1, amp=1.0):
    """One bubble's pressure wave: Minnaert tone, damped (thermal + radiation), rising as it nears the surface.

    Damping d = 0.13 f0 + 0.0072 f0^1.5 (1/s) and the rising pitch f(t) = f0 (1 + rise·d·t)
    follow van den Doel's liquid-sound model.
    """
    f0 = minnaert_hz(radius_m)
    d = 0.13 * f0 + 0.0072 * f0**1.5
    n = max(2, frames(rate, 6.91 / d))
    t = times(n, rate)
    sigma = rise * d
    f_end = f0 * (1 + sigma * t[-1])
    if f_end >= 0.45 * rate:
        return np.zeros(n)
    phase = 2 * np.pi * f0 * (t + 0.5 * sigma * t * t)
    # The pressure starts at zero and rises smoothly (the wall is set moving, not jumped).
    onset = 1 - np.exp(-t * f0 * 2.0)
    return amp * np.sin(phase) * np.exp(-d * t) * onset


def harmonic_tone(rate, freq, amps, phase0=None):
    """A band-limited harmonic tone with a time-varying frequency array `freq` (Hz per sample)."""
    phase = 2 * np.pi * np.cumsum(freq) / rate
    y = np.zeros(len(freq))
    for k, a in enumerate(amps, start=1):
        if a == 0:
            continue
        # Harmonics fade out as they near Nyquist instead of switching off (no aliasing, no click mid-glide).
        room = np.clip((0.45 * rate - k * freq) / (0.05 * rate), 0.0, 1.0)
        if not room.any():
            continue
        y += a * room * np.sin(k * phase + (0 if phase0 is None else phase0[k - 1]))
    return y


def noise_burst(rng, rate, seconds, lo, hi, t60=None, attack=0.0005):
    n = max(2, frames(rate, seconds))
    x = bandpass(rng.standard_normal(n), rate, lo, hi)
    env = decay(n, rate, t60 if t60 else seconds / 2, attack=attack)
    return fade(x * env, rate, 0.0, min(0.003, seconds / 4))


# Vowel formants (F1, F2 Hz) of an average adult voice.
VOWELS = ((730, 1090), (530, 1840), (270, 2290), (570, 840), (300, 870), (660, 1720), (490, 1350))


def babble(rng, rate, n, voices=6, syllables_per_second=4.5):
    """Far-off chatter: voiced syllables (glottal harmonics through a vowel's two formants, a consonant's noise
    edge) with intonation, in talk spurts and pauses, one stream per talker. Unintelligible by construction."""
    out = np.zeros(n)
    seconds = n / rate
    for _ in range(voices):
        f0 = rng.uniform(95, 230)
        t = rng.uniform(0, 2.0)
        while t < seconds - 0.3:
            # A talk spurt of a few words, then a listener's pause.
            spurt_end = t + rng.uniform(1.0, 4.0)
            pitch = f0 * rng.uniform(1.0, 1.25)
            while t < min(spurt_end, seconds - 0.3):
                length = rng.uniform(0.1, 0.28)
                k = frames(rate, length)
                glide = pitch * (1 + rng.uniform(-0.08, 0.05) * np.linspace(0, 1, k))
                src = harmonic_tone(rate, glide, [1 / h for h in range(1, 16)])
                f1, f2 = VOWELS[rng.integers(len(VOWELS))]
                syl = resonator(src, rate, f1, 4) + 0.6 * resonator(src, rate, f2, 6)
                syl = fade(syl * np.sin(np.linspace(0, np.pi, k)) ** 0.8, rate, 0.01)
                if rng.random() < 0.6:
                    cons = noise_burst(rng, rate, 0.04, 2000, 6000, t60=0.03)
                    add_at(out, cons, frames(rate, t), 0.15)
                add_at(out, syl, frames(rate, t + 0.02), rng.uniform(0.5, 1.0))
                t += length + rng.uniform(0.02, 0.1)
                # Speech declines in pitch across a phrase.
                pitch *= rng.uniform(0.97, 1.0)
            t += rng.uniform(0.5, 3.0)
    return out


# ---------------------------------------------------------------- space and motion


def pan(mono, position):
    """Equal-power pan; position -1 (left) .. 1 (right), scalar or per-sample array."""
    a = (np.clip(position, -1, 1) + 1) * np.pi / 4
    return np.stack([mono * np.cos(a), mono * np.sin(a)], axis=-1)


def room_ir(rng, rate, t60, damping_hz=4000.0, predelay=0.01, channels=2):
    """Diffuse-tail impulse response: exponentially decaying noise, highs dying faster, decorrelated channels."""
    n = frames(rate, t60 * 1.1 + predelay)
    t = times(n, rate)
    irs = []
    for _ in range(channels):
        noise = rng.standard_normal(n)
        low = lowpass(noise, rate, damping_hz) * np.exp(-6.91 * t / t60)
        high = highpass(noise, rate, damping_hz) * np.exp(-6.91 * t / (t60 * 0.35))
        ir = low + high
        ir[: frames(rate, predelay)] = 0
        irs.append(ir / np.sqrt(np.sum(ir**2)))
    return np.stack(irs, axis=-1)


def reverb(rng, x, rate, t60, wet=0.3, damping_hz=4000.0, predelay=0.01):
    """Mono or stereo in, stereo out: dry plus a convolved diffuse tail of the given T60."""
    ir = room_ir(rng, rate, t60, damping_hz, predelay)
    stereo = x if x.ndim == 2 else np.stack([x, x], axis=-1)
    wet_sig = np.stack([signal.fftconvolve(stereo[:, c], ir[:, c])[: len(stereo)] for c in range(2)], axis=-1)
    dry_rms = np.sqrt(np.mean(stereo**2)) + 1e-12
    wet_rms = np.sqrt(np.mean(wet_sig**2)) + 1e-12
    return (1 - wet) * stereo + wet * wet_sig * dry_rms / wet_rms


def pass_by(source, rate, t_closest, speed, distance, lead=0.0, lane_offset=0.0, air_hz=None):
    """A source moving on a straight line past the listener: propagation delay (Doppler), 1/r level, pan, air.

    `source` is the signal as emitted from `lead` seconds before the output starts (sound emitted then is still
    on its way); the result (stereo, `lead` s shorter) is what arrives, y(t) = s(τ) · distance / r(τ)
    with τ the retarded time, t = τ + r(τ)/c.
    """
    skip = frames(rate, lead)
    n = len(source) - skip
    c = SPEED_OF_SOUND
    since = times(n, rate) - t_closest
    # What arrives at t left the source earlier, at τ = t_closest + u: solve c (t - τ) = r(τ) for the source
    # on its line, x_s = speed · u, closest approach `distance` (using r at arrival would give the wrong shift).
    u = (c * c * since - np.sqrt((c * speed * since) ** 2 + (c * c - speed**2) * distance**2)) / (c * c - speed**2)
    x = speed * u
    r = np.sqrt(x**2 + distance**2)
    emitted_at = (u + t_closest) * rate + skip
    received = np.interp(emitted_at, np.arange(len(source)), source, left=0.0, right=0.0)
    received *= distance / r
    if air_hz:
        # Air and ground absorb highs with distance: blend toward a low-passed copy as r grows.
        far = lowpass(received, rate, air_hz)
        w = np.clip((r - distance) / (8 * distance + 1e-9), 0, 1)
        received = (1 - w) * received + w * far
    azimuth = np.clip(x / r, -1, 1) * 0.9 + lane_offset
    return pan(received, np.clip(azimuth, -1, 1))


def doppler_ratio(speed, approaching=True):
    """Frequency heard / emitted for a source moving straight at (or away from) a still listener."""
    return SPEED_OF_SOUND / (SPEED_OF_SOUND - speed) if approaching else SPEED_OF_SOUND / (SPEED_OF_SOUND + speed)


def delay(x, k):
    """`x` late by k frames (silence before it), same length: a second ear's copy without np.roll's wrap-around step."""
    k = int(k)
    if k <= 0:
        return np.array(x, dtype=float)
    return np.concatenate([np.zeros((k,) + np.shape(x)[1:]), x[:-k]]) if k < len(x) else np.zeros_like(x)


def widen(rng, mono, rate, amount=0.5, seconds=0.012):
    """Mono to stereo by adding a little decorrelated, short-reflection copy to each side."""
    chans = []
    for _ in range(2):
        ir = np.zeros(max(2, frames(rate, seconds)))
        taps = rng.integers(1, len(ir), 6)
        ir[taps] = rng.standard_normal(6) * amount / 3
        ir[0] = 1.0
        chans.append(signal.fftconvolve(mono, ir)[: len(mono)])
    return np.stack(chans, axis=-1)


# ---------------------------------------------------------------- output


def finish(x, rate, peak=0.8, highpass_hz=18.0):
    """Stereo float64 at `peak` with no DC: the form every generator returns."""
    x = np.asarray(x, dtype=float)
    if x.ndim == 1:
        x = np.stack([x, x], axis=-1)
    x = highpass(x, rate, highpass_hz)
    x = x - x.mean(axis=0)
    top = np.max(np.abs(x))
    if top > 0:
        x *= peak / top
    return x
