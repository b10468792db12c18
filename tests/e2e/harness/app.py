import os
import signal
import subprocess

from . import a11y, xdo
from .poll import Abort, wait_until

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
APP_ID = "sonavel.ambient.app"
WINDOW_TITLE = "Sonavel 环境音"
ACCESSIBLE_APP_NAME = "sonavel"
START_TIMEOUT = 30.0


def binary_path():
    return os.environ.get("SONAVEL_BIN") or os.path.join(REPO, "build", "host", "sonavel")


class UserDirs:
    """A fresh set of per-user directories: no test sees the developer's data or
    another test's. Relaunching with the same UserDirs is "the same user again"."""

    def __init__(self, root):
        self.root = str(root)
        self.dirs = {
            "HOME": os.path.join(self.root, "home"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
        }
        for path in self.dirs.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.data_dir = os.path.join(self.dirs["XDG_DATA_HOME"], APP_ID)

    def env(self, display=None, extra=None):
        env = dict(os.environ)
        for key in (
            "DISPLAY",
            "WAYLAND_DISPLAY",
            "GDK_BACKEND",
            "NO_AT_BRIDGE",
            "PULSE_SINK",
            "PULSE_SOURCE",
            "SONAVEL_BIN",
        ):
            env.pop(key, None)
        env.update(self.dirs)
        env["GSETTINGS_BACKEND"] = "memory"
        if display:
            env["DISPLAY"] = display
        env.update(extra or {})
        return env


class App:
    """The app under test, in its own process group so the WebKit processes it
    spawns go down with it."""

    _launches = 0

    def __init__(self, user, env, args=(), binary=None, display=None, wrapper=()):
        App._launches += 1
        self.user = user
        self.env = env
        self.display = display
        self.binary = binary or binary_path()
        self.data_dir = user.data_dir
        logs = os.path.join(user.root, "logs")
        os.makedirs(logs, exist_ok=True)
        self.stdout_path = os.path.join(logs, f"{App._launches}.stdout")
        self.stderr_path = os.path.join(logs, f"{App._launches}.stderr")
        if not os.access(self.binary, os.X_OK):
            raise FileNotFoundError(f"app binary not found: {self.binary} (build it or set SONAVEL_BIN)")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # A wrapper (e.g. unshare) must exec the app in its own process, so the pid stays the app's.
            self.proc = subprocess.Popen(
                [*wrapper, self.binary, *args],
                env=env,
                cwd=user.root,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
                start_new_session=True,
            )
        self.pid = self.proc.pid
        self.accessible = self.window = None

    # --- process ---------------------------------------------------------------

    def running(self):
        return self.proc.poll() is None

    def check_running(self):
        if self.proc.poll() is not None:
            raise Abort(f"app exited with status {self.proc.returncode}\n{self.logs()}")
        return True

    def stdout(self):
        with open(self.stdout_path, errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def logs(self):
        return f"--- app stdout ---\n{self.stdout()}--- app stderr ---\n{self.stderr()}"

    def wait(self, timeout):
        return self.proc.wait(timeout)

    def stop(self, timeout=5):
        """Asks the app to quit (SIGTERM), then kills whatever is left of its group."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.proc.poll() is None:
            self.proc.wait()
        return self.proc.returncode

    # --- accessibility ---------------------------------------------------------

    def _alive(self, probe):
        def checked():
            self.check_running()
            return probe()

        return checked

    def wait_window(self, title=WINDOW_TITLE, timeout=START_TIMEOUT):
        """The app's accessible and its main window, once both are on the bus."""
        self.accessible = wait_until(
            self._alive(lambda: a11y.app_now(ACCESSIBLE_APP_NAME, self.pid)),
            timeout=timeout,
            what=f"{ACCESSIBLE_APP_NAME!r} on the accessibility bus",
        )
        self.window = wait_until(
            self._alive(lambda: a11y.window_now(self.accessible, title)), timeout=timeout, what=f"window {title!r}"
        )
        return self.window

    def _document_now(self):
        return a11y.find_now(self.window, role="document web")

    def document(self, timeout=START_TIMEOUT):
        """The embedded page's document (look it up again after navigations)."""
        if self.window is None:
            self.wait_window(timeout=timeout)
        return wait_until(self._alive(self._document_now), timeout=timeout, what="the page's document")

    def find(self, timeout=a11y.DEFAULT_TIMEOUT, **criteria):
        """An element of the page (role, name, id, predicate), looked up afresh."""
        if self.window is None:
            self.wait_window()

        def probe():
            document = self._document_now()
            return document is not None and a11y.find_now(document, **criteria)

        return wait_until(self._alive(probe), timeout=timeout, what=f"page element {criteria}")

    def press(self, timeout=a11y.DEFAULT_TIMEOUT, **criteria):
        """Finds an element afresh and presses it; one the page replaced between
        the lookup and the press is looked up again (the failed press did nothing)."""
        a11y.fresh(lambda: a11y.press(self.find(timeout=timeout, **criteria)))

    def gone(self, timeout=a11y.DEFAULT_TIMEOUT, **criteria):
        """Waits until no element of the page matches."""

        def probe():
            document = self._document_now()
            return document is not None and a11y.find_now(document, **criteria) is None

        wait_until(self._alive(probe), timeout=timeout, what=f"page element {criteria} to go")

    # --- X side ----------------------------------------------------------------

    def x_window(self, title=WINDOW_TITLE, timeout=START_TIMEOUT):
        """X id of the visible top-level with this title."""
        found = wait_until(
            self._alive(lambda: xdo.find_windows(self.display, title)), timeout=timeout, what=f"X window {title!r}"
        )
        assert len(found) == 1, f"expected one X window titled {title!r}, found {found}"
        return found[0]

    def focus(self, element):
        """Gives an element keyboard focus: the X window first (without a window
        manager nothing else does), then the element itself."""
        xdo.focus(self.display, self.x_window())
        a11y.grab_focus(element)
        wait_until(lambda: "focused" in a11y.states(element), timeout=5, what="the element to take focus")

    def type_text(self, text, delay=0.04):
        """Types into whatever has focus (WebKit offers no EditableText)."""
        xdo.type_text(self.display, self.x_window(), text, delay)

    def type_into(self, element, text, delay=0.04):
        self.focus(element)
        self.type_text(text, delay)

    def key(self, *keys):
        xdo.key(self.display, self.x_window(), *keys)
