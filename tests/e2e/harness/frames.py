"""Screen captures of a window on the private X server, as numpy arrays (rows, columns, RGB)."""

import os

import gi

gi.require_version("Gdk", "3.0")
import numpy  # noqa: E402
from gi.repository import Gdk  # noqa: E402

_display = []


def _root():
    if not _display:
        # The private server of this session (the fixture sets DISPLAY), opened once.
        _display.append(Gdk.Display.open(os.environ["DISPLAY"]))
    return _display[0].get_default_screen().get_root_window()


def grab(x, y, width, height):
    """What the X server shows in that rectangle of the screen now (no compositor: the windows' own pixels)."""
    pixbuf = Gdk.pixbuf_get_from_window(_root(), x, y, width, height)
    if pixbuf is None:
        return None
    channels = pixbuf.get_n_channels()
    rows = numpy.frombuffer(pixbuf.get_pixels(), dtype=numpy.uint8)
    rows = rows[: pixbuf.get_rowstride() * (height - 1) + width * channels]
    frame = numpy.lib.stride_tricks.as_strided(
        rows, shape=(height, width, channels), strides=(pixbuf.get_rowstride(), channels, 1)
    )
    return numpy.array(frame[:, :, :3])


def light_share(frame):
    """Share of pixels that are near white: a window not yet painted in the theme."""
    return float((frame.min(axis=2) > 200).mean())


def teal_rows(frame):
    """Rows holding the theme's teal (active and filled elements)."""
    r, g, b = (frame[:, :, i].astype(int) for i in range(3))
    teal = (r < 130) & (g > 150) & (b > 130) & (g - r > 60)
    return numpy.nonzero(teal.any(axis=1))[0]
