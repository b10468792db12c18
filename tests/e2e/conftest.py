"""Fixtures for desktop end-to-end tests of the real binary.

Run through tests/e2e/run.sh: the whole session lives inside its own
dbus-run-session, with a private X server, PulseAudio and per-test user dirs.

    app            the production binary (or $SONAVEL_BIN), window up:
                   app.find(role="push button", name="播放"), app.document(),
                   app.type_into(element, "文字"), app.key("Return"), app.data_dir
    launch_app     launch_app(args=..., env=..., wait=False) for relaunches,
                   second instances or G_DEBUG=fatal-criticals
    user           the private dirs; seed user.data_dir before launching
    record, pulse  with record() as rec: ...; Recording.load(rec.path)
    sni_watcher    a tray host; request it before the app, then
                   TrayItem(sni_watcher.wait_item()).menu().click("x-app-id value")
"""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from harness import app as app_mod  # noqa: E402
from harness.pulse import PulseServer, Recorder  # noqa: E402
from harness.tray import WatcherProcess  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402


def pytest_configure(config):
    if os.environ.get("SONAVEL_E2E_BUS") != "private":
        raise pytest.UsageError("run the desktop tests through tests/e2e/run.sh (they need a private D-Bus session)")


@pytest.fixture(scope="session")
def e2e_tmp(tmp_path_factory):
    return tmp_path_factory.mktemp("e2e")


@pytest.fixture(scope="session")
def xvfb(e2e_tmp):
    server = Xvfb(str(e2e_tmp / "xvfb.log"))
    # Helpers (xdotool, AT-SPI's bus lookup) use the private display too.
    os.environ["DISPLAY"] = server.display
    yield server
    server.stop()


@pytest.fixture(scope="session")
def pulse(e2e_tmp):
    root = e2e_tmp / "pulse"
    root.mkdir()
    server = PulseServer(str(root))
    # Anything this session starts (the app, paplay, parec) plays into the null sink.
    os.environ["PULSE_SERVER"] = server.server
    yield server
    server.stop()


@pytest.fixture
def record(pulse, tmp_path):
    """record("name") → a Recorder of the null sink; use it as a context manager."""

    def make(name="sink"):
        return Recorder(pulse, str(tmp_path / f"recording-{name}.wav"))

    return make


@pytest.fixture
def user(tmp_path):
    """Private HOME, XDG dirs and runtime dir; seed user.data_dir before launching."""
    return app_mod.UserDirs(tmp_path / "user")


@pytest.fixture
def launch_app(xvfb, pulse, user):
    """launch_app(args=(), env=None, wait=True, binary=None, wrapper=()) → a started App.

    Every launch in a test shares the same user dirs (a relaunch is the same
    user coming back). All launched apps are stopped at teardown and their
    output is printed, so a failing test shows it.
    """
    started = []

    def launch(args=(), env=None, wait=True, binary=None, wrapper=()):
        extra = dict(pulse.env(), **(env or {}))
        app = app_mod.App(
            user,
            user.env(display=xvfb.display, extra=extra),
            args=args,
            binary=binary,
            display=xvfb.display,
            wrapper=wrapper,
        )
        started.append(app)
        if wait:
            app.wait_window()
        return app

    yield launch
    for app in started:
        status = app.stop()
        print(f"=== app pid {app.pid} (status {status}) ===\n{app.logs()}")


@pytest.fixture
def app(launch_app):
    """The production app, started with its window on the accessibility bus."""
    return launch_app()


@pytest.fixture
def sni_watcher(tmp_path):
    """A tray host on the session bus; request it before the app starts."""
    watcher = WatcherProcess(str(tmp_path / "sni-watcher.log"))
    yield watcher
    watcher.stop()
