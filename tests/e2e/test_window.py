import subprocess
import time
from urllib.parse import urlparse

from harness import a11y, frames, xdo
from harness.app import WINDOW_TITLE as TITLE, binary_path
from harness.poll import wait_until


def test_window_shows_the_embedded_page(app):
    window = app.window
    assert a11y.role_name(window) == "frame"
    wait_until(
        lambda: {"visible", "showing", "resizable", "active"} <= a11y.states(window),
        timeout=10,
        what=lambda: f"a visible, resizable, focused window (states: {a11y.states(window)})",
    )

    wid = app.x_window()
    assert xdo.window_name(app.display, wid) == TITLE
    assert xdo.window_geometry(app.display, wid)[2:] == (800, 600)
    assert a11y.extents(window)[2:] == (800, 600)
    wait_until(lambda: xdo.focused_window(app.display) == wid, timeout=10, what="X input focus")

    document = app.document()
    attrs = a11y.document_attributes(document)
    assert attrs["Title"] == TITLE
    # Served from the binary itself, not a dev server or the file system.
    assert urlparse(attrs["URI"]).scheme not in ("http", "https", "file", "")
    # The web view fills the window.
    view = a11y.find(window, role="scroll pane")
    assert a11y.extents(view)[2:] == (800, 600)

    main = app.find(role="landmark", name=TITLE)
    assert a11y.attributes(main)["tag"] == "main"
    heading = a11y.find(main, role="heading")
    assert a11y.attributes(heading)["tag"] == "h1"
    assert a11y.text(heading) == TITLE


def test_without_a_display_exits_with_101(user, tmp_path):
    env = user.env()
    assert "DISPLAY" not in env and "WAYLAND_DISPLAY" not in env
    result = subprocess.run(
        [binary_path()], env=env, cwd=tmp_path, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 101, result.stderr
    assert "display" in result.stderr.lower(), result.stderr


def test_start_up_paints_the_theme_at_once_and_the_layout_stays_put(launch_app):
    """From the window's first frame: the theme's dark background, never a white
    window; the layout appears where it stays (the download prompt, shown on a
    first run, is there from the start instead of pushing the layout down)."""
    app = launch_app(wait=False)
    wid = wait_until(
        lambda: app.check_running() and xdo.find_windows(app.display, TITLE), timeout=30, what="the X window"
    )[0]
    x, y, width, height = xdo.window_geometry(app.display, wid)
    # The sidebar's column only: small enough to grab every few milliseconds,
    # and it holds the active category's teal, which the prompt would push down.
    column = min(width, 190)
    shots, content_at = [], None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        frame = frames.grab(x, y, column, height)
        if frame is None:
            continue
        teal = frames.teal_rows(frame)
        shots.append((frames.light_share(frame), int(teal[0]) if len(teal) else None))
        if content_at is None and len(teal):
            content_at = time.monotonic()
        if content_at is not None and time.monotonic() - content_at > 2.0:
            break
    assert content_at is not None, f"the page never showed (last light share {shots[-1][0]:.2f})"
    app.wait_window()
    assert max(light for light, _ in shots) < 0.05, [round(light, 2) for light, _ in shots]
    tops = [top for _, top in shots if top is not None]
    # The first place the active category is drawn is where it stays.
    assert len(set(tops)) == 1, tops
    app.find(role="push button", name="下载音频资源")
