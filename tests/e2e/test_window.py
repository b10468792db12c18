import subprocess
from urllib.parse import urlparse

from harness import a11y, xdo
from harness.app import WINDOW_TITLE as TITLE, binary_path
from harness.poll import wait_until


def test_window_shows_the_embedded_page(app):
    window = app.window
    assert a11y.role_name(window) == "frame"
    wait_until(lambda: {"visible", "showing", "resizable", "active"} <= a11y.states(window),
               timeout=10, what=lambda: f"a visible, resizable, focused window (states: {a11y.states(window)})")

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
    result = subprocess.run([binary_path()], env=env, cwd=tmp_path, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 101, result.stderr
    assert "display" in result.stderr.lower(), result.stderr
