"""The null sink heard live: parec's raw stream read as it arrives, so the
moment sound first comes out can be set against the moment of a click."""

import os
import signal
import subprocess
import threading
import time

import numpy as np
from harness.audio import Recording
from harness.poll import wait_until

RATE = 48000
CHANNELS = 2
BLOCK = 240  # frames: 5 ms


class Listener:
    def __init__(self, pulse, keep=True):
        """keep=False holds only each 5 ms block's peak: enough for gaps over hours."""
        self.pulse = pulse
        self.keep = keep
        self.blocks = []  # (arrival monotonic time, frames×2 floats, or the block's peak)
        self.frames = 0
        self.lock = threading.Lock()
        self.proc = None

    def start(self):
        before = self._streams()
        self.proc = subprocess.Popen(
            [
                "parec",
                "-d",
                self.pulse.monitor,
                "--latency-msec=10",
                f"--rate={RATE}",
                f"--channels={CHANNELS}",
                "--format=s16le",
                "--raw",
            ],
            env=dict(os.environ, **self.pulse.env()),
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        wait_until(lambda: len(self._streams()) > len(before), timeout=10, what="parec to connect")
        # The first blocks carry whatever the sink held before we joined.
        time.sleep(0.1)
        return self

    def _streams(self):
        out = self.pulse.pactl("list", "short", "source-outputs")
        return [line for line in out.splitlines() if line.strip()]

    def _read(self):
        size = BLOCK * CHANNELS * 2
        pipe = self.proc.stdout
        while True:
            raw = pipe.read(size)
            if not raw:
                return
            now = time.monotonic()
            data = np.frombuffer(raw[: len(raw) // 4 * 4], dtype="<i2").astype(np.float32) / 32768.0
            block = data.reshape(-1, CHANNELS)
            with self.lock:
                self.blocks.append((now, block if self.keep else float(np.abs(block).max())))
                self.frames += len(block)

    def first_sound_after(self, t0, threshold=0.003, timeout=10.0):
        """Monotonic time of the first sample above threshold in a block that
        arrived after t0; the sample's own place in its block is accounted for."""
        deadline = time.monotonic() + timeout
        seen = 0
        while time.monotonic() < deadline:
            with self.lock:
                fresh = self.blocks[seen:]
                seen = len(self.blocks)
            for arrival, block in fresh:
                if arrival < t0:
                    continue
                if not self.keep:
                    if block > threshold:
                        return arrival
                    continue
                loud = np.nonzero(np.abs(block).max(axis=1) > threshold)[0]
                if loud.size:
                    # A block's arrival time jitters by a few ms; a sound
                    # placed before t0 by it started with t0, not before.
                    return max(t0, arrival - (len(block) - loud[0]) / RATE)
            time.sleep(0.002)
        return None

    def silent_now(self, seconds=0.2, threshold=0.003):
        with self.lock:
            recent = self.blocks[-int(seconds * RATE / BLOCK) :]
        return bool(recent) and all(np.abs(b).max() <= threshold for _, b in recent)

    def peaks(self, since=0.0):
        """(arrival times, block peaks) of the blocks that arrived after since."""
        with self.lock:
            picked = [(t, b if not self.keep else float(np.abs(b).max())) for t, b in self.blocks if t >= since]
        return np.array([t for t, _ in picked]), np.array([p for _, p in picked])

    def mark(self):
        """A position (in frames) to cut the recording at later."""
        with self.lock:
            return self.frames

    def recording(self, start_frame=0, end_frame=None):
        with self.lock:
            data = np.concatenate([b for _, b in self.blocks]) if self.blocks else np.zeros((0, CHANNELS))
        return Recording(data[start_frame:end_frame].astype(np.float64), RATE)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.thread.join(2)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
