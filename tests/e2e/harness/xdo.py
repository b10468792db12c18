"""Keyboard and window facts from the X side, for what AT-SPI cannot do
(WebKit has no EditableText) or should not be trusted for (real window size)."""

import os
import re
import subprocess
import time


def _xdotool(display, *args, check=True):
    return subprocess.run(
        ["xdotool", *args],
        env=dict(os.environ, DISPLAY=display),
        check=check,
        capture_output=True,
        text=True,
        timeout=30,
    )


def find_windows(display, title):
    out = _xdotool(display, "search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
    return [int(w) for w in out.stdout.split()]


def window_name(display, wid):
    return _xdotool(display, "getwindowname", str(wid)).stdout.rstrip("\n")


def window_geometry(display, wid):
    """(x, y, width, height) of the X window, via xwininfo."""
    out = subprocess.run(
        ["xwininfo", "-id", str(wid)],
        env=dict(os.environ, DISPLAY=display),
        check=True,
        capture_output=True,
        text=True,
        timeout=30,
    ).stdout
    fields = {}
    for line in out.splitlines():
        key, _, val = line.strip().partition(":")
        fields[key] = val.strip()
    return (
        int(fields["Absolute upper-left X"]),
        int(fields["Absolute upper-left Y"]),
        int(fields["Width"]),
        int(fields["Height"]),
    )


def focused_window(display):
    out = _xdotool(display, "getwindowfocus", check=False).stdout.strip()
    return int(out) if out.isdigit() else None


def focus(display, wid):
    # No window manager: focus would otherwise follow the pointer.
    _xdotool(display, "windowfocus", "--sync", str(wid))


def type_text(display, wid, text, delay=0.04):
    """Types into the focused widget. One xdotool process for the whole text:
    per-character processes lose CJK characters (the temporary keymap entry is
    reverted before the app reads it); faster than ~40 ms a key garbles them."""
    focus(display, wid)
    _xdotool(display, "type", "--delay", str(int(delay * 1000)), "--", text)


def key(display, wid, *keys, delay=0.04):
    """Key names as xdotool knows them: Return, Tab, ctrl+a, space, Escape…"""
    focus(display, wid)
    for k in keys:
        _xdotool(display, "key", "--delay", "0", "--", k)
        time.sleep(delay)
