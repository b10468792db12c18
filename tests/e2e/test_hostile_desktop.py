"""A hostile desktop: a drop on the window, a second instance without a bus, kill -9."""

import json
import os
import signal
import subprocess
import sys

from harness import a11y, xdo
from harness.poll import wait_until

HERE = os.path.dirname(__file__)
STORE = "sonavel.v1.json"
RECORD = {
    "version": 1,
    "globalVolume": 0.6,
    "presets": [],
    "mix": [{"trackId": "t-528", "soundId": "tone_528", "volume": 0.5}],
}


def seed(user, files):
    for relative, data in files.items():
        path = os.path.join(user.data_dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def saved_mix(user):
    with open(os.path.join(user.data_dir, STORE)) as f:
        return [(t["soundId"], round(t["volume"], 3)) for t in json.load(f)["state"]["mix"]]


def snapshot(root):
    """Every entry below root with its kind, size and modification time."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            seen[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return seen


def drag(display, source_xy, target_xy):
    """Presses the first button at source_xy and releases it at target_xy, moving in steps as a hand would."""
    env = dict(os.environ, DISPLAY=display)

    def xdotool(*args):
        subprocess.run(["xdotool", *args], env=env, check=True, timeout=30)

    xdotool("mousemove", "--sync", *map(str, source_xy))
    xdotool("mousedown", "1")
    (x0, y0), (x1, y1) = source_xy, target_xy
    for step in range(1, 21):
        xdotool("mousemove", str(x0 + (x1 - x0) * step // 20), str(y0 + (y1 - y0) * step // 20), "sleep", "0.05")
    xdotool("sleep", "0.3", "mouseup", "1")


def test_a_link_dropped_on_the_window_leaves_the_page_in_place(user, launch_app, tmp_path):
    seed(user, {STORE: json.dumps({"state": RECORD}).encode()})
    foreign = tmp_path / "foreign.html"
    foreign.write_text("<!doctype html><title>foreign page</title><h1>foreign</h1>")
    app = launch_app()
    app.find(role="slider", name="纯音 528Hz 音量")
    x, y, width, height = xdo.window_geometry(app.display, app.x_window())

    source = subprocess.Popen(
        [
            sys.executable,
            os.path.join(HERE, "harness", "drag_source.py"),
            foreign.as_uri(),
            str(x + width + 40),
            str(y + 40),
        ],
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert source.stdout.readline().strip() == "ready"
        drag(app.display, (x + width + 100, y + 80), (x + width // 2, y + height // 2))
        assert source.stdout.readline().strip() == "drop", "the window did not take the drop"
    finally:
        source.kill()
        source.wait()

    # The page still runs and still reaches the host: a change is saved.
    a11y.set_value(app.find(role="slider", name="纯音 528Hz 音量"), 0.2)
    wait_until(lambda: saved_mix(user) == [("tone_528", 0.2)], timeout=15, what="the change in the store")
    assert a11y.document_attributes(app.document())["URI"].startswith("sonavel://")
    app.find(role="heading", name="Sonavel 环境音")


def test_a_second_instance_without_a_bus_leaves_and_touches_nothing(user, launch_app):
    seed(user, {STORE: json.dumps({"state": RECORD}).encode()})
    seeded = os.stat(os.path.join(user.data_dir, STORE)).st_mtime_ns
    first = launch_app()
    first.find(role="slider", name="纯音 528Hz 音量")
    # The page's first save, half a second after it read the record, has happened.
    wait_until(
        lambda: os.stat(os.path.join(user.data_dir, STORE)).st_mtime_ns != seeded, timeout=15, what="the first save"
    )
    before = snapshot(user.data_dir)

    # No session bus: nothing to hand over to.
    second = launch_app(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}, wait=False)
    status = second.wait(60)
    assert status != 0
    assert "Sonavel is already running" in second.stderr(), second.logs()
    assert snapshot(user.data_dir) == before
    assert first.running()


def test_after_kill_9_the_next_launch_clears_what_was_left(user, launch_app):
    left = {
        ".sonavel-0123456789ab.tmp": b'{"state": ',  # a save cut short
        "sounds/nature/.sonavel-ba9876543210.tmp": bytes(1 << 20),  # an install cut short
    }
    seed(user, {STORE: json.dumps({"state": RECORD}).encode(), "sounds/silence.wav": b"RIFF", **left})
    killed = launch_app()
    killed.find(role="slider", name="纯音 528Hz 音量")
    os.killpg(killed.pid, signal.SIGKILL)
    killed.wait(10)

    app = launch_app()
    app.find(role="slider", name="纯音 528Hz 音量")
    for relative in left:
        wait_until(
            lambda: not os.path.exists(os.path.join(user.data_dir, relative)), timeout=15, what=f"{relative} to go"
        )
    assert os.path.exists(os.path.join(user.data_dir, "sounds", "silence.wav"))
    assert saved_mix(user) == [("tone_528", 0.5)]
