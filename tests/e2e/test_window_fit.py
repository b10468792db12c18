"""The first window fits the screen's work area at any scale: at GDK_SCALE=2
the design size (800 × 600 application pixels) is 1600 × 1200 device pixels,
taller than a 1080p screen."""

import pytest
from harness import app as app_mod, xdo
from harness.app import WINDOW_TITLE
from harness.poll import wait_until
from harness.xvfb import Xvfb


@pytest.mark.parametrize(
    "screen, scale, expected",
    [
        # 960 × 540 application pixels: the height shrinks, leaving room for a title bar.
        ("1920x1080x24", "2", (1600, 1000)),
        # Room enough: the design size, doubled.
        ("2560x1440x24", "2", (1600, 1200)),
        # Smaller than the window's minimum (360 × 480): the minimum wins.
        ("1280x800x24", "2", (1280, 960)),
    ],
)
def test_the_first_window_fits_the_work_area(tmp_path, pulse, user, screen, scale, expected):
    server = Xvfb(str(tmp_path / "xvfb.log"), size=screen)
    app = None
    try:
        env = user.env(display=server.display, extra=dict(pulse.env(), GDK_SCALE=scale))
        app = app_mod.App(user, env, display=server.display)
        wid = wait_until(
            lambda: app.check_running() and xdo.find_windows(server.display, WINDOW_TITLE),
            timeout=30,
            what="the X window",
        )[0]
        # Device pixels, as the screen counts them.
        assert tuple(xdo.window_geometry(server.display, wid)[2:]) == expected
    finally:
        if app is not None:
            print(f"=== app (status {app.stop()}) ===\n{app.logs()}")
        server.stop()
