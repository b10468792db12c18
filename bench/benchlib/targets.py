"""The programs under test, each driven the same way from outside: the app,
the same page in Chromium as an app window, and a GStreamer pipeline."""

import os
import shutil
import signal
import subprocess
import time

from harness import a11y, app as app_mod, xdo
from harness.poll import wait_until

from . import procs

FIRST_CARD = "溪流"
# The mix both programs play, at its sounds' default volumes: five recordings of
# the first category, so that all five playing cards are in view.
MIX_RECORDINGS = [
    ("溪流", "sounds/nature/river.mp3", 0.18),
    ("海浪", "sounds/nature/waves.mp3", 0.22),
    ("篝火", "sounds/nature/campfire.mp3", 0.18),
    ("微风", "sounds/nature/wind.mp3", 0.22),
    ("呼啸的风", "sounds/nature/howling-wind.mp3", 0.2),
]
NOISE_TAB = "噪声"
MASTER = 0.6
POLL = 0.02


def _find_fast(root, **criteria):
    try:
        return a11y.find_now(root, **criteria)
    except Exception:  # noqa: BLE001 - the tree changes under us while starting
        return None


class ProcessGroup:
    """A program started as the leader of its own process group."""

    @property
    def pid(self):
        return self.proc.pid

    def pids(self):
        return list(procs.tree(self.pid))

    def memory(self):
        return procs.memory(self.pid)


class Session(ProcessGroup):
    """One launch of a windowed program. Subclasses say how to start it and
    which accessible application is theirs."""

    name = "?"
    press_actions = ("press", "click", "check", "activate")

    def __init__(self, env):
        self.env = env
        self.proc = None
        self.root = None
        # The desktop's "reduce motion" preference, which stills the playing halo.
        self.reduced_motion = False

    # --- process -------------------------------------------------------------
    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc is None:
            return
        for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(wait)
                # Helpers of the group may outlive the leader for a moment.
                deadline = time.monotonic() + wait
                while time.monotonic() < deadline and procs.tree(self.pid):
                    time.sleep(0.05)
                if not procs.tree(self.pid):
                    break
            except subprocess.TimeoutExpired:
                continue
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    # --- accessibility ---------------------------------------------------------
    def _app_accessible(self):
        return a11y.app_now(self.a11y_name, self.pid)

    def wait_first_card(self, timeout=60):
        """Monotonic time at which the sound grid's first card is on the bus."""

        def probe():
            if self.proc.poll() is not None:
                raise RuntimeError(f"{self.name} exited with {self.proc.returncode}")
            root = self.root or self._app_accessible()
            if root is None:
                return None
            self.root = root
            return _find_fast(root, role="toggle button", name=FIRST_CARD)

        wait_until(probe, timeout=timeout, interval=POLL, what=f"{self.name}: first card")
        return time.monotonic()

    def find(self, timeout=15, **criteria):
        return wait_until(
            lambda: _find_fast(self.root, **criteria), timeout=timeout, interval=POLL, what=f"{self.name}: {criteria}"
        )

    def press(self, acc):
        names = a11y.action_names(acc)
        for wanted in self.press_actions:
            if wanted in names:
                return acc.queryAction().doAction(names.index(wanted))
        # WebKit gives a tab one action without a name: its click.
        if len(names) == 1:
            return acc.queryAction().doAction(0)
        raise AssertionError(f"{self.name}: {acc.name!r} has no press action ({names})")

    def click_card(self, name):
        self.press(self.find(role="toggle button", name=name))

    def card_pressed(self, name):
        card = _find_fast(self.root, role="toggle button", name=name)
        return card is not None and bool({"pressed", "checked"} & a11y.states(card))

    def select_tab(self, label):
        self.press(self.find(role="page tab", name=label))
        wait_until(
            lambda: "selected" in a11y.states(self.find(role="page tab", name=label)), timeout=10, what=f"tab {label}"
        )

    def play_button(self):
        return wait_until(
            lambda: (
                _find_fast(self.root, role="push button", name="暂停")
                or _find_fast(self.root, role="push button", name="播放")
            ),
            timeout=15,
            what=f"{self.name}: play button",
        )

    def set_playing(self, playing):
        want = "暂停" if playing else "播放"
        button = self.play_button()
        if button.name != want:
            self.press(button)
            self.find(role="push button", name=want)

    def build_mix(self):
        """The shared mix, card by card, as a user would click it."""
        for name, _, _ in MIX_RECORDINGS:
            self.click_card(name)
            wait_until(lambda n=name: self.card_pressed(n), timeout=20, what=f"{name} in the mix")
        self.set_playing(True)


class AppSession(Session):
    name = "Sonavel"
    a11y_name = app_mod.ACCESSIBLE_APP_NAME

    def __init__(self, env, user):
        super().__init__(env)
        self.user = user

    def launch(self):
        environment = self.user.env(display=self.env.display, extra=self.env.pulse.env())
        if self.reduced_motion:
            # WebKitGTK takes prefers-reduced-motion from GTK's animations setting.
            gtk = os.path.join(self.user.dirs["XDG_CONFIG_HOME"], "gtk-3.0")
            os.makedirs(gtk, exist_ok=True)
            with open(os.path.join(gtk, "settings.ini"), "w") as f:
                f.write("[Settings]\ngtk-enable-animations=false\n")
        logs = os.path.join(self.user.root, "logs")
        os.makedirs(logs, exist_ok=True)
        self.t_launch = time.monotonic()
        self.proc = subprocess.Popen(
            [self.env.binary],
            env=environment,
            cwd=self.user.root,
            stdin=subprocess.DEVNULL,
            stdout=open(os.path.join(logs, "app.out"), "ab"),
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        return self

    def ui_pid(self):
        return self.pid

    def hide(self):
        # Ctrl+W closes the window to the tray: the app keeps playing.
        xdo.key(self.env.display, self._x_window(), "ctrl+w")
        wait_until(
            lambda: not xdo.find_windows(self.env.display, app_mod.WINDOW_TITLE), timeout=10, what="the window hidden"
        )

    def show(self):
        # A second launch shows the running instance's window.
        environment = self.user.env(display=self.env.display, extra=self.env.pulse.env())
        subprocess.run(
            [self.env.binary], env=environment, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        wait_until(
            lambda: xdo.find_windows(self.env.display, app_mod.WINDOW_TITLE), timeout=10, what="the window shown"
        )

    def _x_window(self):
        return wait_until(
            lambda: (xdo.find_windows(self.env.display, app_mod.WINDOW_TITLE) or [None])[0],
            timeout=10,
            what="the app's X window",
        )


class ChromiumSession(Session):
    name = "Chromium"
    a11y_name = "Chromium"

    def __init__(self, env, profile):
        super().__init__(env)
        self.profile = profile

    def launch(self):
        os.makedirs(self.profile, exist_ok=True)
        environment = dict(
            os.environ,
            DISPLAY=self.env.display,
            GSETTINGS_BACKEND="memory",
            # Without it Chromium keeps its tree off the accessibility bus.
            ACCESSIBILITY_ENABLED="1",
            **self.env.pulse.env(),
        )
        args = [
            "chromium",
            f"--app={self.env.site_url}",
            f"--user-data-dir={self.profile}",
            "--no-first-run",
            "--no-default-browser-check",
            "--password-store=basic",
            "--force-renderer-accessibility",
            "--autoplay-policy=no-user-gesture-required",
            "--window-size=1280,800",
            "--window-position=0,0",
        ]
        if self.reduced_motion:
            args.append("--force-prefers-reduced-motion")
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.t_launch = time.monotonic()
        self.proc = subprocess.Popen(
            args,
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=open(self.profile + ".log", "ab"),
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        return self

    def ui_pid(self):
        return self.pid

    def _windows(self):
        out = subprocess.run(
            ["xdotool", "search", "--pid", str(self.pid), "--name", "Sonavel"],
            env=dict(os.environ, DISPLAY=self.env.display),
            capture_output=True,
            text=True,
        )
        return out.stdout.split()

    def hide(self):
        # No window manager to minimise to: unmapping is what a minimise does to the window.
        for wid in self._windows():
            subprocess.run(["xdotool", "windowunmap", "--sync", wid], env=dict(os.environ, DISPLAY=self.env.display))

    def show(self):
        for wid in self._windows():
            subprocess.run(["xdotool", "windowmap", "--sync", wid], env=dict(os.environ, DISPLAY=self.env.display))


class GstSession(ProcessGroup):
    """The floor: the same recordings looped and mixed by GStreamer into the
    same sink, at the same gains."""

    name = "GStreamer"

    def __init__(self, env):
        self.env = env
        self.proc = None

    def launch(self):
        caps = "audio/x-raw,format=F32LE,rate=44100,channels=2"
        parts = ["audiomixer", "name=mix", "!", "audioconvert", "!", "audioresample", "!", "pulsesink"]
        for _, path, gain in MIX_RECORDINGS:
            parts += [
                "multifilesrc",
                f"location={os.path.join(self.env.installed, path)}",
                "loop=true",
                "!",
                "mpegaudioparse",
                "!",
                "mpg123audiodec",
                "!",
                "audioconvert",
                "!",
                "audioresample",
                "!",
                caps,
                "!",
                "volume",
                f"volume={gain * MASTER}",
                "!",
                "mix.",
            ]
        self.proc = subprocess.Popen(
            ["gst-launch-1.0", "-q", *parts],
            env=dict(os.environ, **self.env.pulse.env()),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.proc.wait()


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path
