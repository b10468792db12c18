import os
import signal
import subprocess

from .poll import Abort, stop_process, wait_until

SINK = "sonavel_e2e"


class PulseServer:
    """A private PulseAudio whose only output is a null sink we can record."""

    def __init__(self, root):
        self.root = root
        runtime = os.path.join(root, "runtime")
        home = os.path.join(root, "home")
        for d in (runtime, home):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.socket = os.path.join(root, "native")
        self.server = f"unix:{self.socket}"
        self.sink = SINK
        self.monitor = f"{SINK}.monitor"
        self._env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime)
        for key in ("PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE"):
            self._env.pop(key, None)
        self.log_path = os.path.join(root, "pulseaudio.log")
        self.start()

    def start(self):
        """Starts the server on the socket; again after kill(), on the same one."""
        # norewinds=1: with rewinds the monitor loses audio (6.2 s played records as 4.4 s).
        self.proc = subprocess.Popen(
            [
                "pulseaudio",
                "-n",
                "--daemonize=no",
                "--exit-idle-time=-1",
                "--use-pid-file=no",
                "--disallow-exit",
                "--log-target=stderr",
                "-L",
                f"module-null-sink sink_name={SINK} rate=48000 channels=2 norewinds=1",
                "-L",
                f"module-native-protocol-unix socket={self.socket} auth-anonymous=1",
            ],
            env=self._env,
            stdout=subprocess.DEVNULL,
            stderr=open(self.log_path, "ab"),
        )
        try:
            wait_until(
                lambda: self.proc.poll() is None and self._pactl_ok("info"), timeout=15, what="pulseaudio to answer"
            )
            self.pactl("set-default-sink", SINK)
        except Exception:
            self.stop()
            with open(self.log_path, errors="replace") as log:
                raise RuntimeError("pulseaudio did not start:\n" + log.read()) from None

    def env(self):
        return {"PULSE_SERVER": self.server}

    def _pactl_ok(self, *args):
        return (
            subprocess.run(
                ["pactl", *args],
                env=dict(os.environ, **self.env()),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            ).returncode
            == 0
        )

    def pactl(self, *args):
        return subprocess.run(
            ["pactl", *args], env=dict(os.environ, **self.env()), check=True, capture_output=True, text=True
        ).stdout

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        """Dies as a crashed server does: no goodbye to its clients, the socket file left behind."""
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        stop_process(self.proc)


class Recorder:
    """Records the null sink's monitor to a WAV file (48 kHz, stereo, s16le).

    Use as a context manager; leaving it stops with SIGINT because SIGTERM
    drops parec's buffered audio.
    """

    def __init__(self, pulse, path):
        self.pulse = pulse
        self.path = path
        self.proc = None

    def start(self):
        before = self._recording_streams()
        self.proc = subprocess.Popen(
            [
                "parec",
                "-d",
                self.pulse.monitor,
                "--latency-msec=50",
                "--rate=48000",
                "--channels=2",
                "--format=s16le",
                "--file-format=wav",
                self.path,
            ],
            env=dict(os.environ, **self.pulse.env()),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        # Sound played before the stream is connected would be lost.
        wait_until(
            lambda: self._check_alive() and len(self._recording_streams()) > len(before),
            timeout=10,
            what="parec to connect",
        )
        return self

    def _check_alive(self):
        if self.proc.poll() is not None:
            raise Abort("parec exited: " + self.proc.stderr.read().decode(errors="replace"))
        return True

    def _recording_streams(self):
        out = self.pulse.pactl("list", "short", "source-outputs")
        return [line for line in out.splitlines() if line.strip()]

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.path

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def play_file(pulse, path, timeout=30):
    """Plays a sound file into the null sink and waits until it has finished."""
    subprocess.run(["paplay", "-d", pulse.sink, path], env=dict(os.environ, **pulse.env()), check=True, timeout=timeout)
