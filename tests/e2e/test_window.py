import os
import subprocess

from harness import a11y, xdo
from harness.app import WINDOW_TITLE, binary_path

TITLE = WINDOW_TITLE


def test_window_shows_the_embedded_page(app):
    window = app.window
    assert window.name == TITLE

    wid = app.x_window()
    assert xdo.window_name(app.display, wid) == TITLE
    _, _, width, height = xdo.window_geometry(app.display, wid)
    assert (width, height) == (800, 600)
    assert a11y.extents(window)[2:] == (800, 600)

    document = app.document()
    assert document.name == TITLE
    main = app.find(role="landmark", name=TITLE)
    heading = a11y.find(main, role="heading")
    assert a11y.text(heading) == TITLE
    # The page fills the window's client area.
    assert a11y.extents(document)[2:] == (800, 600)


def test_without_a_display_exits_with_101(user, tmp_path):
    env = user.env()  # no DISPLAY, no WAYLAND_DISPLAY
    assert "DISPLAY" not in env and "WAYLAND_DISPLAY" not in env
    result = subprocess.run([binary_path()], env=env, cwd=tmp_path, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 101, result.stderr
    assert "display" in result.stderr.lower(), result.stderr
