"""The main window as the AppStream metainfo and the README show it: a mix and
saved presets, taken from the real app. SONAVEL_UPDATE_SCREENSHOTS=1 writes it
to desktop/screenshots/main.png (committed); otherwise it stays in the test's
temporary directory and is only checked."""

import os
import shutil

from harness.poll import wait_until
from harness.screenshot import grab
from test_screen import seed_store

SHOT = os.path.join(os.path.dirname(__file__), "..", "..", "desktop", "screenshots", "main.png")


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def test_main_window_screenshot(user, launch_app, tmp_path):
    seed_store(
        user,
        {
            "version": 1,
            "globalVolume": 0.6,
            "presets": [
                {
                    "id": "p-focus",
                    "name": "专注",
                    "tracks": [{"soundId": "noise_brown", "volume": 0.4}],
                    "createdAt": 3000,
                    "updatedAt": 3000,
                },
                {
                    "id": "p-sleep",
                    "name": "助眠",
                    "tracks": [{"soundId": "noise_pink", "volume": 0.3}],
                    "createdAt": 2000,
                    "updatedAt": 2000,
                },
            ],
            "mix": [
                {"trackId": "t-brown", "soundId": "noise_brown", "volume": 0.45},
                {"trackId": "t-pink", "soundId": "noise_pink", "volume": 0.3},
                {"trackId": "t-432", "soundId": "tone_432", "volume": 0.2},
            ],
        },
    )
    # An installed library (its marker file) keeps the download banner out of the picture.
    os.makedirs(os.path.join(user.data_dir, "sounds"), exist_ok=True)
    open(os.path.join(user.data_dir, "sounds", "silence.wav"), "wb").close()
    # Taken from the X server alone: the picture does not wait on the accessibility bus.
    app = launch_app(wait=False)
    xid = app.x_window(timeout=60)
    path = str(tmp_path / "main.png")
    grabs = []

    def settled():
        # Drawn once two grabs a second apart agree and hold a full page (a blank
        # or half-laid-out window compresses to a few kilobytes).
        grab(app.display, xid, path)
        with open(path, "rb") as f:
            grabs.append(f.read())
        return len(grabs) > 1 and grabs[-1] == grabs[-2] and len(grabs[-1]) > 40 * 1024

    wait_until(
        settled, timeout=60, interval=1.0, what=lambda: f"a settled picture (sizes {[len(g) for g in grabs[-5:]]})"
    )
    width, height = png_size(path)
    assert (width, height) == (800, 600)
    assert os.path.getsize(path) < 256 * 1024
    if os.environ.get("SONAVEL_UPDATE_SCREENSHOTS"):
        shutil.copyfile(path, SHOT)
