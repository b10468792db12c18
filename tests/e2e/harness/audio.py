"""Measurements on recordings of the null sink."""

import wave

import numpy as np


class Recording:
    def __init__(self, samples, rate):
        self.samples = samples  # float64, shape (frames, channels), full scale = 1.0
        self.rate = rate

    @classmethod
    def load(cls, path):
        with wave.open(path, "rb") as w:
            if w.getsampwidth() != 2:
                raise ValueError(f"{path}: expected 16-bit samples")
            channels, rate = w.getnchannels(), w.getframerate()
            raw = w.readframes(w.getnframes())
        data = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768.0
        return cls(data.reshape(-1, channels), rate)

    @property
    def duration(self):
        return len(self.samples) / self.rate

    def trim(self, start, end=None):
        a = int(start * self.rate)
        b = len(self.samples) if end is None else int(end * self.rate)
        return Recording(self.samples[a:b], self.rate)

    def channel(self, index):
        # One channel, not the mix: summing channels misreports frequencies of
        # out-of-phase content.
        return self.samples[:, index]

    def rms(self, channel=None):
        x = self.samples if channel is None else self.channel(channel)
        return float(np.sqrt(np.mean(np.square(x)))) if x.size else 0.0

    def peak(self, channel=None):
        x = self.samples if channel is None else self.channel(channel)
        return float(np.max(np.abs(x))) if x.size else 0.0

    def dominant_frequency(self, channel=0):
        """Frequency of the strongest FFT bin, refined by parabolic interpolation."""
        x = self.channel(channel)
        if x.size < 16:
            raise ValueError("recording too short")
        spectrum = np.abs(np.fft.rfft(x * np.hanning(x.size)))
        spectrum[0] = 0.0
        k = int(np.argmax(spectrum))
        if 0 < k < spectrum.size - 1:
            a, b, c = np.log(spectrum[k - 1 : k + 2] + 1e-300)
            k = k + 0.5 * (a - c) / (a - 2 * b + c)
        return float(k * self.rate / x.size)

    def tone_level(self, frequency, channel=0):
        """Amplitude of one frequency (Goertzel); a full-scale sine gives ~1.0."""
        x = self.channel(channel)
        if not x.size:
            return 0.0
        n = np.arange(x.size)
        return float(2.0 * np.abs(np.dot(x, np.exp(-2j * np.pi * frequency * n / self.rate))) / x.size)

    def active_span(self, threshold=0.01, window=0.01, channel=None):
        """(start, end) in seconds of the part louder than threshold RMS, or None."""
        step = max(1, int(window * self.rate))
        x = self.samples if channel is None else self.channel(channel)[:, None]
        frames = len(x) // step
        if frames == 0:
            return None
        blocks = x[: frames * step].reshape(frames, step, -1)
        levels = np.sqrt(np.mean(np.square(blocks), axis=(1, 2)))
        loud = np.nonzero(levels > threshold)[0]
        if not loud.size:
            return None
        return loud[0] * step / self.rate, (loud[-1] + 1) * step / self.rate
